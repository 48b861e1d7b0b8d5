#pragma once

#include "SoapOptions.h"

#include <memory>
#include <string>
#include <vector>

namespace services {

/// Client of the business system's SOAP interface "urn:BusinessApiIntf-IBusinessAPI" (RPC/encoded).
/// Operations answer the return text, or fail with SoapCallError (fault, HTTP error, transport failure,
/// missing return value). Every call opens its own gSOAP context, so one object may serve several
/// threads. Texts are UTF-8; characters XML 1.0 cannot carry are dropped from what is sent.
class IBusinessAPI
{
public:
    IBusinessAPI(std::string endpoint, SoapOptions options);

    const std::string &endpoint() const { return m_endpoint; }

    std::string Ol_login(const std::string &UserName, const std::string &Password, const std::string &IP,
                         const std::string &Language, int DeviceKind,
                         const std::vector<std::string> &SystemInfo, const std::string &Token) const;

    std::string Outgoing_get(int ol_EntityID, const std::string &ol_Username, const std::string &ol_Password,
                             int MessageType, int MessageID, int EntityID, const std::string &Status,
                             int LimitFrom, int LimitCount) const;

    std::string Outgoing_set(int ol_EntityID, const std::string &ol_Username, const std::string &ol_Password,
                             int OutgoingId, int Status, const std::string &ErrorMessage,
                             const std::string &Destination) const;

    /// The queue's companion; the program does not call it (the demo and the tests fill a queue with it).
    std::string Outgoing_add(int ol_EntityID, const std::string &ol_Username, const std::string &ol_Password,
                             int MessageType, int MessageID, int Priority, const std::vector<int> &EntityIds,
                             const std::string &From, const std::string &ScheduleTo, int Order_DocumentID,
                             const std::string &Destination, const std::string &Body) const;

private:
    std::string m_endpoint;
    SoapOptions m_options;
};

/// Binds a client to `Addr`, the full endpoint (base URL + "/soap/IBusinessAPI", see ServiceUrl). Always
/// endpoint mode: no WSDL is fetched. An unusable address fails at the first call, before any byte is sent.
std::unique_ptr<IBusinessAPI> BindBusinessAPI(const std::string &Addr, const SoapOptions &options = {});

} // namespace services
