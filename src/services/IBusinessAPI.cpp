/*
 * Turns each operation into one gSOAP call. A method opens its own SoapSession, makes cleaned,
 * writable copies of its texts, passes them to the generated soap_call function, and lets
 * session.result turn the return code and the answer pointer into the returned string or an error.
 * The object itself holds just the endpoint and the options, which the const methods do not
 * change.
 */
#include "IBusinessAPI.h"

#include "SoapSession.h"
#include "XmlText.h"
#include "soapH.h"

namespace services {

namespace {

// gSOAP takes char* parameters; each call keeps its cleaned copies alive until it returns.
class OutText
{
public:
    explicit OutText(const std::string &value) : m_text(xmlSafeText(value)) {}
    // The pointer leads into m_text, so it is valid only while this object lives; the methods
    // therefore keep their OutText objects as locals until the call is over.
    char *get() { return m_text.data(); }

private:
    std::string m_text;
};

} // namespace

IBusinessAPI::IBusinessAPI(std::string endpoint, SoapOptions options)
    : m_endpoint(std::move(endpoint)), m_options(std::move(options))
{
}

std::string IBusinessAPI::Ol_login(const std::string &UserName, const std::string &Password,
                                   const std::string &IP, const std::string &Language, int DeviceKind,
                                   const std::vector<std::string> &SystemInfo, const std::string &Token) const
{
    // Declared first and so destroyed last: the answer lives in memory managed by the gSOAP
    // context and has to be copied out before that goes.
    SoapSession session(m_endpoint, m_options);
    OutText userName(UserName), password(Password), ip(IP), language(Language), token(Token);

    std::vector<std::string> items;
    items.reserve(SystemInfo.size());
    for (const std::string &item : SystemInfo)
        items.push_back(xmlSafeText(item));
    // The pointers are collected only after items is complete. Adding a string later could move
    // the others and leave these pointers dangling.
    std::vector<char *> itemPointers;
    for (std::string &item : items)
        itemPointers.push_back(item.data());
    // The array type goes out even for an empty array, as the peer expects.
    std::string arrayType = "xsd:string[" + std::to_string(items.size()) + "]";
    // The struct only borrows arrayType and itemPointers, so both must outlive the call. Two items
    // give "xsd:string[2]" with __size 2; none gives "xsd:string[0]", __size 0 and a null item.
    cws__ArrayOfString systemInfo;
    systemInfo.SOAP_ENC__arrayType = arrayType.data();
    systemInfo.__size = static_cast<int>(itemPointers.size());
    systemInfo.item = itemPointers.empty() ? nullptr : itemPointers.data();

    // Starts as null, so a call that fills in nothing passes a null to session.result and not a
    // stray pointer.
    char *answer = nullptr;
    // gSOAP writes an underscore in a name as _USCORE, so this is the operation Ol_login. The null
    // argument is the SOAP action, left to the generated default.
    const int rc = soap_call_biz__Ol_USCORElogin(session.context(), session.endpoint(), nullptr,
                                                 userName.get(), password.get(), ip.get(), language.get(),
                                                 DeviceKind, &systemInfo, token.get(), &answer);
    return session.result(rc, answer);
}

// Numbers go out as given, with no range check on LimitFrom or LimitCount; only the three texts
// are cleaned first.
std::string IBusinessAPI::Outgoing_get(int ol_EntityID, const std::string &ol_Username,
                                       const std::string &ol_Password, int MessageType, int MessageID,
                                       int EntityID, const std::string &Status, int LimitFrom,
                                       int LimitCount) const
{
    SoapSession session(m_endpoint, m_options);
    OutText userName(ol_Username), password(ol_Password), status(Status);
    char *answer = nullptr;
    const int rc = soap_call_biz__Outgoing_USCOREget(
        session.context(), session.endpoint(), nullptr, ol_EntityID, userName.get(), password.get(),
        MessageType, MessageID, EntityID, status.get(), LimitFrom, LimitCount, &answer);
    return session.result(rc, answer);
}

// ErrorMessage and Destination pass through the same cleaning as the login, so the service may
// receive fewer characters than the caller gave.
std::string IBusinessAPI::Outgoing_set(int ol_EntityID, const std::string &ol_Username,
                                       const std::string &ol_Password, int OutgoingId, int Status,
                                       const std::string &ErrorMessage, const std::string &Destination) const
{
    SoapSession session(m_endpoint, m_options);
    OutText userName(ol_Username), password(ol_Password), errorMessage(ErrorMessage),
        destination(Destination);
    char *answer = nullptr;
    const int rc = soap_call_biz__Outgoing_USCOREset(session.context(), session.endpoint(), nullptr,
                                                     ol_EntityID, userName.get(), password.get(), OutgoingId,
                                                     Status, errorMessage.get(), destination.get(), &answer);
    return session.result(rc, answer);
}

std::string IBusinessAPI::Outgoing_add(int ol_EntityID, const std::string &ol_Username,
                                       const std::string &ol_Password, int MessageType, int MessageID,
                                       int Priority, const std::vector<int> &EntityIds,
                                       const std::string &From, const std::string &ScheduleTo,
                                       int Order_DocumentID, const std::string &Destination,
                                       const std::string &Body) const
{
    SoapSession session(m_endpoint, m_options);
    OutText userName(ol_Username), password(ol_Password), from(From), scheduleTo(ScheduleTo),
        destination(Destination), body(Body);
    // Copied because the gSOAP struct wants a non-const int pointer while EntityIds is const. The
    // ids 7 and 9 give "xsd:int[2]" with __size 2.
    std::vector<int> ids = EntityIds;
    std::string arrayType = "xsd:int[" + std::to_string(ids.size()) + "]";
    cws__ArrayOfInt entityIds;
    entityIds.SOAP_ENC__arrayType = arrayType.data();
    entityIds.__size = static_cast<int>(ids.size());
    entityIds.item = ids.empty() ? nullptr : ids.data();
    char *answer = nullptr;
    const int rc = soap_call_biz__Outgoing_USCOREadd(
        session.context(), session.endpoint(), nullptr, ol_EntityID, userName.get(), password.get(),
        MessageType, MessageID, Priority, &entityIds, from.get(), scheduleTo.get(), Order_DocumentID,
        destination.get(), body.get(), &answer);
    return session.result(rc, answer);
}

std::unique_ptr<IBusinessAPI> BindBusinessAPI(const std::string &Addr, const SoapOptions &options)
{
    // Addr is taken as it is: no path is appended and nothing is checked here.
    return std::make_unique<IBusinessAPI>(Addr, options);
}

} // namespace services
