#pragma once

#include "TClassPadrao.h"

#include <QStringList>

// Records of the page's single answers (one per kind) and of the group lists. Each is built from
// the text its kind hands over; the default constructor makes the empty record the mapping fills.

class TResponseBattery : public TClassPadrao
{
public:
    TResponseBattery() = default;
    explicit TResponseBattery(const QString &pAJsonString);
    QString Result; // the level as the page writes it
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

/// The own number: the part of `result` before its first "@" (empty when there is none).
class TResponseMyNumber : public TClassPadraoString
{
public:
    TResponseMyNumber() = default;
    explicit TResponseMyNumber(const QString &pAJsonString);
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

class TResponseIsDelivered : public TClassPadraoString
{
public:
    TResponseIsDelivered() = default;
    explicit TResponseIsDelivered(const QString &pAJsonString);
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

class TResponseCheckIsValidNumber : public TClassPadrao
{
public:
    TResponseCheckIsValidNumber() = default;
    explicit TResponseCheckIsValidNumber(const QString &pAJsonString);
    bool Result = false;
    QString Number;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

class TResponseCheckIsConnected : public TClassPadrao
{
public:
    TResponseCheckIsConnected() = default;
    explicit TResponseCheckIsConnected(const QString &pAJsonString);
    bool Result = false;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

/// True while connected; False means the page lost its connection.
class TOnChangeConnect : public TClassPadrao
{
public:
    TOnChangeConnect() = default;
    explicit TOnChangeConnect(const QString &pAJsonString);
    bool Result = false;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

/// The picture as Base64: what follows the first "," of the data URI in `result`, whatever the
/// image type. Built without the common steps (nothing kept, logged or pumped).
class TResponseGetProfilePicThumb : public TClassPadrao
{
public:
    TResponseGetProfilePicThumb() = default;
    explicit TResponseGetProfilePicThumb(const QString &pAJsonString);
    QString Base64;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

class TResponseStatusMessage : public TClassPadrao
{
public:
    TResponseStatusMessage() = default;
    explicit TResponseStatusMessage(const QString &pAJsonString);
    QString id;
    QString status;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

class TReturnCheckNumber : public TClassPadrao
{
public:
    TReturnCheckNumber() = default;
    explicit TReturnCheckNumber(const QString &pAJsonString);
    QString id;
    bool valid = false;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

/// The caller: the top-level `result` as text. Built without the common steps.
class TReturnIncomingCall : public TClassPadrao
{
public:
    TReturnIncomingCall() = default;
    explicit TReturnIncomingCall(const QString &pAJsonString);
    QString contact;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

class TPhoneClass : public TClassPadrao
{
public:
    TPhoneClass() = default;
    explicit TPhoneClass(const QString &pAJsonString);
    QString device_manufacturer;
    QString device_model;
    QString os_build_number;
    QString os_version;
    QString mnc;
    QString mcc;
    QString wa_version;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

/// The own account. Built directly, `phone` and `status` always hold a record.
class TGetMeClass : public TClassPadrao
{
public:
    TGetMeClass();
    explicit TGetMeClass(const QString &pAJsonString);
    ~TGetMeClass() override;
    int battery = 0;
    QString locate;
    QString lc;
    QString serverToken;
    bool plugged = false;
    QString pushname;
    QString lg;
    QString me;
    std::unique_ptr<TPhoneClass> phone;
    std::unique_ptr<TResponseStatusMessage> status;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

/// The contacts of a group as the page writes them. Not a TClassPadrao: no text, name or kind.
class TClassAllGroupContacts : public TJsonRecord
{
public:
    TClassAllGroupContacts() = default;
    explicit TClassAllGroupContacts(const QString &pAJsonString);
    QString result;

    QString ToJsonString() const;
    /// The mapping alone (no wait, no log). An empty text or null gives no record; any other text
    /// that is not a JSON object throws std::runtime_error("The input value is not a valid Object").
    static std::unique_ptr<TClassAllGroupContacts> FromJsonString(const QString &AJsonString);
    static const FieldTable &Fields();
};

/// Group identifiers, one per line: the string leaves of `result` in order.
class TRetornoAllGroups : public TClassPadrao
{
public:
    TRetornoAllGroups() = default;
    explicit TRetornoAllGroups(const QString &pAJsonString);
    const QStringList &Numbers() const { return m_numbers; }
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }

protected:
    QStringList m_numbers;
};

/// Group administrators, one per line; identifiers nested in inner arrays are flattened in order.
class TRetornoAllGroupAdmins : public TRetornoAllGroups
{
public:
    TRetornoAllGroupAdmins() = default;
    explicit TRetornoAllGroupAdmins(const QString &pAJsonString);
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};
