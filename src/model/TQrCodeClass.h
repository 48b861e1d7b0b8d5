#pragma once

#include "TClassPadrao.h"

#include <QByteArray>
#include <QImage>
#include <bit>
#include <cstdint>
#include <memory>

enum class TQrCodeRet : std::uint8_t
{
    TQR_Http,
    TQR_Img,
    TQR_Data
};

/// A set of TQrCodeRet.
class TQrCodeRets
{
public:
    TQrCodeRets() = default;
    TQrCodeRets(std::initializer_list<TQrCodeRet> tags)
    {
        for (TQrCodeRet t : tags)
            insert(t);
    }
    void insert(TQrCodeRet t) { m_bits |= std::uint8_t(1u << unsigned(t)); }
    bool contains(TQrCodeRet t) const { return m_bits & (1u << unsigned(t)); }
    bool isEmpty() const { return m_bits == 0; }
    int count() const { return std::popcount(m_bits); }
    bool operator==(const TQrCodeRets &) const = default;

private:
    std::uint8_t m_bits = 0;
};

/// The QR code itself: the page's PNG data URI and its decoded picture.
class TResultQRCodeClass : public TClassPadrao
{
public:
    TResultQRCodeClass();
    /// Direct construction (used to report an empty QR code): empty picture and stream, flags False.
    explicit TResultQRCodeClass(const QString &pAJsonString);
    ~TResultQRCodeClass() override;

    QString AQrCode;
    const QImage *AQrCodeImage() const { return m_image.get(); }
    const QByteArray *AQrCodeImageStream() const { return m_stream.get(); }
    bool AQrCodeSucess() const { return m_sucess; }
    bool AImageDif() const { return m_imageDif; }
    /// A new QR code was decoded successfully.
    bool AQrCodeQuestion() const { return m_sucess && m_imageDif; }

    /// Decodes AQrCode unless it is the text decoded last in this process.
    void Decode();

    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }

private:
    std::unique_ptr<QImage> m_image;
    std::unique_ptr<QByteArray> m_stream;
    bool m_sucess = false;
    bool m_imageDif = false;
};

/// The QR code answer, built from the whole envelope line.
class TQrCodeClass : public TClassPadrao
{
public:
    TQrCodeClass();
    ~TQrCodeClass() override;

    /// Builds the record, or none when `PTagRequired` names one tag that the text does not carry
    /// (or more than one tag).
    static std::unique_ptr<TQrCodeClass> Create(const QString &pAJsonString, TQrCodeRets PTagRequired = {});

    std::unique_ptr<TResultQRCodeClass> Result;
    TQrCodeRets Tags() const { return m_tags; }

    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }

private:
    TQrCodeRets m_tags;
};

/// Forgets the last decoded QR text, so the same code is decoded again.
void ClearLastQrCode();
