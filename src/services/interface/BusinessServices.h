// gSOAP interface of the two business system services, input of soapcpp2 (not a C++ header).
// The wire form is fixed by the deployed services: SOAP 1.1, RPC style, section 5 encoding, xsi:type on
// every parameter. In gSOAP names "_USCORE" stands for "_" and a trailing "_" is dropped.

//gsoap biz service name: IBusinessAPI
//gsoap biz service namespace: urn:BusinessApiIntf-IBusinessAPI
//gsoap biz service style: rpc
//gsoap biz service encoding: encoded
//gsoap biz service method-action: Ol_USCORElogin "urn:BusinessApiIntf-IBusinessAPI#Ol_login"
//gsoap biz service method-action: Outgoing_USCOREget "urn:BusinessApiIntf-IBusinessAPI#Outgoing_get"
//gsoap biz service method-action: Outgoing_USCOREset "urn:BusinessApiIntf-IBusinessAPI#Outgoing_set"
//gsoap biz service method-action: Outgoing_USCOREadd "urn:BusinessApiIntf-IBusinessAPI#Outgoing_add"

//gsoap sms service name: Ismswebservice
//gsoap sms service namespace: urn:smswebserviceIntf-Ismswebservice
//gsoap sms service style: rpc
//gsoap sms service encoding: encoded
//gsoap sms service method-action: ReplaceShortLink "urn:smswebserviceIntf-Ismswebservice#ReplaceShortLink"

//gsoap cws schema namespace: urn:CommonWSTypes
//gsoap esig schema namespace: urn:eSignatureIntf

/// SOAP-encoded arrays of the business API. gSOAP writes SOAP-ENC:arrayType only on arrays whose type has
/// no namespace, and never on an empty one; the peer expects the documented xsi:type in its namespace and
/// the array type even when empty, so the attribute is a member the binding fills ("xsd:string[0]").
/// soapcpp2 warns that RPC encoding has no attributes: this one is part of the encoding itself.
class cws__ArrayOfString
{
public:
    @char *SOAP_ENC__arrayType;
    int __size;
    char **item;
};

class cws__ArrayOfInt
{
public:
    @char *SOAP_ENC__arrayType;
    int __size;
    int *item;
};

class cws__ArrayOfFloat
{
public:
    @char *SOAP_ENC__arrayType;
    int __size;
    double *item;
};

class esig__ArrayOfByte
{
public:
    @char *SOAP_ENC__arrayType;
    int __size;
    unsigned char *item;
};

/// Answers the account's entity id as JSON text.
int biz__Ol_USCORElogin(char *UserName, char *Password, char *IP, char *Language, int DeviceKind,
                        cws__ArrayOfString *SystemInfo, char *Token, char **return_);

/// Answers one page of the outgoing queue as JSON text.
int biz__Outgoing_USCOREget(int ol_USCOREEntityID, char *ol_USCOREUsername, char *ol_USCOREPassword,
                            int MessageType, int MessageID, int EntityID, char *Status, int LimitFrom,
                            int LimitCount, char **return_);

/// Takes one message's outcome.
int biz__Outgoing_USCOREset(int ol_USCOREEntityID, char *ol_USCOREUsername, char *ol_USCOREPassword,
                            int OutgoingId, int Status, char *ErrorMessage, char *Destination,
                            char **return_);

/// The queue's companion; the program never calls it, the simulator takes it.
int biz__Outgoing_USCOREadd(int ol_USCOREEntityID, char *ol_USCOREUsername, char *ol_USCOREPassword,
                            int MessageType, int MessageID, int Priority, cws__ArrayOfInt *EntityIds,
                            char *From, char *ScheduleTo, int Order_USCOREDocumentID, char *Destination,
                            char *Body, char **return_);

/// Answers the whole body with its short-link tags replaced.
int sms__ReplaceShortLink(char *link, char **return_);
