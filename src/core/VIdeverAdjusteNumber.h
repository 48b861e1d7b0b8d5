#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

class QObject;

/// Kind of the last adjusted number.
enum class TTypeNumber : std::uint8_t
{
    TypUndefined,
    TypContact,
    TypGroup,
    TypList
};

/// The characters '0'..'9' of `Text`, in order (other digits, such as Arabic-Indic ones, are dropped).
QString OnlyDigits(const QString &Text);

/// Turns the numbers users write into chat ids ("<digits>@c.us") before every number-taking bridge
/// operation, and numbers the page reports into their display form.
class VIdeverAdjusteNumber
{
public:
    explicit VIdeverAdjusteNumber(QObject *AOwner = nullptr);

    /// The chat id of `PNum`: a national number gets the default country code and "@c.us"; a
    /// written chat id ("@c.us") goes out as its digits + "@c.us"; group and other ids ("@g.us",
    /// any other "@" form) and numbers too long to understand pass unchanged. Throws
    /// std::runtime_error("Invalid Number", localized) when too few digits are left.
    QString FormatIn(const QString &PNum);
    /// "+DD (AA) NNNN-NNNN" or "+DD (AA) N.NNNN-NNNN" of a full number.
    QString FormatOut(const QString &PNum) const;

    bool AutoAdjust() const { return FAutoAdjust; }
    void SetAutoAdjust(bool value) { FAutoAdjust = value; }
    int LengthDDI() const { return FLengthDDI; }
    void SetLengthDDI(int value) { FLengthDDI = value; }
    int LengthDDD() const { return FLengthDDD; }
    void SetLengthDDD(int value) { FLengthDDD = value; }
    int LengthPhone() const { return FLengthPhone; }
    void SetLengthPhone(int value) { FLengthPhone = value; }
    bool AllowOneDigitMore() const { return FAllowOneDigit; }
    void SetAllowOneDigitMore(bool value) { FAllowOneDigit = value; }
    int DDIDefault() const { return FDDIDefault; }
    void SetDDIDefault(int value) { FDDIDefault = value; }

    TTypeNumber LastType() const { return FLastType; }
    QString LastAdjuste() const { return FLastAdjuste; }
    QString LastDDI() const { return FLastDDI; }
    QString LastDDD() const { return FLastDDD; }
    QString LastNumber() const { return FLastNumber; }
    QString LastNumberFormat() const { return FLastNumberFormat; }
    QDateTime LastAdjustDt() const { return FLastAdjustDt; }
    QObject *Owner() const { return m_owner; }

private:
    void RecordResult(const QString &result);

    QDateTime FLastAdjustDt;
    QString FLastAdjuste;
    QString FLastDDI;
    QString FLastDDD;
    QString FLastNumber;
    bool FAutoAdjust = true;
    int FDDIDefault = 55;
    int FLengthDDI = 2;
    int FLengthDDD = 2;
    int FLengthPhone = 8;
    QString FLastNumberFormat;
    TTypeNumber FLastType = TTypeNumber::TypUndefined;
    bool FAllowOneDigit = true;
    QObject *m_owner = nullptr;
};

/// The bridge's name for its number adjuster.
using TAjustNumber = VIdeverAdjusteNumber;
