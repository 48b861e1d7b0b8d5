/*
 * Answers the SOAP operations of a business service on loopback from a JSON queue held in memory,
 * and misbehaves on request. After start() has succeeded, run() takes one connection at a time and
 * passes it to serveOne(), which decides whether the fault knobs act and may answer or withhold
 * the answer itself. Otherwise gSOAP calls one of the free functions at the end: each finds the
 * simulator through soap->user, records its parameters, lets misbehave() delay or fail, and
 * returns text made by a member function. A single thread does all this, so the queue needs no
 * lock.
 */
#include "BusinessSimulator.h"

#include "soapH.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iostream>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The simulator holds this through a unique_ptr, so its destructor has to be defined where this
// type is complete. The document's allocator owns the memory of all messages, including those
// added later.
struct BusinessSimulator::Queue
{
    rapidjson::Document document; // an array of messages, or any other JSON answered as it stands
};

namespace {

// gSOAP passes a null pointer for an element the request lacks. It becomes an empty string here,
// so a missing and an empty credential are treated alike.
std::string str(const char *s)
{
    return s ? std::string(s) : std::string();
}

// The copy belongs to the gSOAP context, so the caller's temporary may go at once. It lasts until
// soap_end() in run(), which comes after the answer has been sent.
char *answer(struct soap *soap, const std::string &text)
{
    return soap_strdup(soap, text.c_str());
}

std::string toJson(const rapidjson::Value &value)
{
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Parameters of a recorded request, written as a JSON object.
class Params
{
public:
    // The constructor opens the object and json() closes it, so json() has to be the last call and
    // be made once. The setters return the object itself to allow chaining within one expression.
    Params() : m_writer(m_buffer) { m_writer.StartObject(); }
    // An absent element is recorded as JSON null, which keeps it apart from an empty string in the
    // record.
    Params &text(const char *name, const char *value)
    {
        m_writer.Key(name);
        if (value)
            m_writer.String(value);
        else
            m_writer.Null();
        return *this;
    }
    Params &number(const char *name, int value)
    {
        m_writer.Key(name);
        m_writer.Int(value);
        return *this;
    }
    // Written as an object with "arrayType" and "items", or as null when the whole array is
    // absent. A null entry inside the array becomes an empty string, so the number of items is
    // kept.
    Params &strings(const char *name, const cws__ArrayOfString *array)
    {
        m_writer.Key(name);
        if (!array) {
            m_writer.Null();
            return *this;
        }
        m_writer.StartObject();
        m_writer.Key("arrayType");
        if (array->SOAP_ENC__arrayType)
            m_writer.String(array->SOAP_ENC__arrayType);
        else
            m_writer.Null();
        m_writer.Key("items");
        m_writer.StartArray();
        for (int i = 0; i < array->__size && array->item; ++i)
            m_writer.String(array->item[i] ? array->item[i] : "");
        m_writer.EndArray();
        m_writer.EndObject();
        return *this;
    }
    std::string json()
    {
        m_writer.EndObject();
        return std::string(m_buffer.GetString(), m_buffer.GetSize());
    }

private:
    // Declared before the writer, because members are built in this order and the writer is
    // constructed on the buffer.
    rapidjson::StringBuffer m_buffer;
    Writer m_writer;
};

// start() stores the simulator in the context's user field, the one link from gSOAP's free
// functions back to the object.
BusinessSimulator *simulator(struct soap *soap)
{
    return static_cast<BusinessSimulator *>(soap->user);
}

// Keeps what follows the last '#': an action ending in "#Outgoing_get" gives "Outgoing_get".
// Without a '#' the whole text is the name, and a missing action gives an empty one.
std::string operationOf(const char *action)
{
    const std::string text = str(action);
    const size_t hash = text.rfind('#');
    return hash == std::string::npos ? text : text.substr(hash + 1);
}

// An id may stand in the queue file as 1001 or as "1001"; both give the same text, so callers
// compare text. Anything else, such as a fraction, a missing member or a message that is not an
// object, gives an empty string.
std::string idText(const rapidjson::Value &message)
{
    if (!message.IsObject())
        return {};
    const auto it = message.FindMember("OutgoingID");
    if (it == message.MemberEnd())
        return {};
    if (it->value.IsString())
        return it->value.GetString();
    if (it->value.IsInt64())
        return std::to_string(it->value.GetInt64());
    return {};
}

// Deterministic stand-in for a shortened link: the same tag always gives the same link.
std::string shortLinkFor(const std::string &tag)
{
    // This is the 32-bit FNV-1a hash, which relies on unsigned arithmetic wrapping round. Reading
    // the bytes as unsigned char keeps those above 127 from being sign-extended, and the fixed
    // format makes eight hex digits.
    uint32_t hash = 2166136261u;
    for (unsigned char c : tag) {
        hash ^= c;
        hash *= 16777619u;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08x", hash);
    return std::string("https://sl.test/") + text;
}

// Bytes outside gSOAP's own HTTP answer, through its transport (plain or TLS).
void sendRaw(struct soap *soap, const std::string &bytes)
{
    soap->fsend(soap, bytes.data(), bytes.size());
}

} // namespace

BusinessSimulator::BusinessSimulator(Config config)
    : m_config(std::move(config)), m_queue(std::make_unique<Queue>())
{
}

// Held sockets were taken away from the gSOAP context in serveOne(), so they have to be closed
// here. The context is released in gSOAP's order: managed objects, then other managed data, then
// the context itself. After an early failure in start() it is still null.
BusinessSimulator::~BusinessSimulator()
{
    for (int fd : m_heldSockets)
        ::close(fd);
    if (m_soap) {
        soap_destroy(m_soap);
        soap_end(m_soap);
        soap_free(m_soap);
    }
    if (m_record)
        std::fclose(m_record);
}

bool BusinessSimulator::start()
{
    // Without a queue file the queue is an empty list, to which messages can still be added.
    m_queue->document.SetArray();
    if (!m_config.queueFile.empty()) {
        std::ifstream in(m_config.queueFile, std::ios::binary);
        if (!in) {
            std::cerr << "cannot read queue file " << m_config.queueFile << '\n';
            return false;
        }
        std::stringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        // Full precision keeps decimal numbers exact when the messages are written out again. The
        // parse copies its strings into the document, so the file's text may go afterwards. The
        // top level need not be a list; outgoingGet() then answers it whole.
        m_queue->document.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
        if (m_queue->document.HasParseError()) {
            std::cerr << "queue file is not JSON: "
                      << rapidjson::GetParseError_En(m_queue->document.GetParseError()) << '\n';
            return false;
        }
    }
    if (!m_config.recordFile.empty()) {
        // Opened for appending, so the records of earlier runs stay in the file.
        m_record = std::fopen(m_config.recordFile.c_str(), "ab");
        if (!m_record) {
            std::cerr << "cannot write record file " << m_config.recordFile << '\n';
            return false;
        }
    }

    // The first mode is for input and the second for output. The UTF-8 flag makes char * strings
    // UTF-8 both ways, and the tree flag writes repeated data in place instead of as references.
    m_soap = soap_new2(SOAP_C_UTFSTRING, SOAP_C_UTFSTRING | SOAP_XML_TREE);
    soap_set_namespaces(m_soap, namespaces);
    m_soap->user = this;
    m_soap->bind_flags = SO_REUSEADDR;
    m_soap->accept_timeout = -200000; // 200 ms, so a stop request is seen soon
    // Positive timeouts are in seconds, unlike the negative microseconds above. As connections are
    // served one after another, these limits also bound how long a silent client can block the
    // others at each wait.
    m_soap->recv_timeout = 10;
    m_soap->send_timeout = 10;
    // Without this flag, writing to a client that has already hung up would raise SIGPIPE and end
    // the process.
    m_soap->socket_flags = MSG_NOSIGNAL;
    // Without a key file the first test ends the condition and the server speaks plain HTTP. The
    // call returns non-zero on failure.
    if (!m_config.tlsKeyFile.empty() &&
        soap_ssl_server_context(m_soap, SOAP_SSL_NO_AUTHENTICATION, m_config.tlsKeyFile.c_str(), nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr)) {
        soap_print_fault(m_soap, stderr);
        return false;
    }
    if (!soap_valid_socket(soap_bind(m_soap, "127.0.0.1", m_config.port, 100))) {
        soap_print_fault(m_soap, stderr);
        return false;
    }
    // With port 0 the system chooses a free one, so the real number is read back from the bound
    // socket and converted from network byte order.
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_soap->master, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    return true;
}

// The flag has a type that a signal handler may set. Its address is kept so that misbehave() can
// cut a long delay short. The result is 0 after a stop request and 1 when accepting fails.
int BusinessSimulator::run(const volatile std::sig_atomic_t &stop)
{
    m_stop = &stop;
    while (!stop) {
        const SOAP_SOCKET client = soap_accept(m_soap);
        if (!soap_valid_socket(client)) {
            // An accept that merely timed out leaves errnum at 0 and one broken off by a signal
            // sets EINTR; both go round again to look at the flag.
            if (m_soap->errnum && !stop && m_soap->errnum != EINTR) {
                soap_print_fault(m_soap, stderr);
                return 1;
            }
            continue;
        }
        // A client that refuses the certificate ends the handshake; that connection is simply over.
        if (m_config.tlsKeyFile.empty() || soap_ssl_accept(m_soap) == SOAP_OK)
            serveOne();
        else
            soap_closesock(m_soap);
        // Frees everything allocated for this request, including the text from answer(), so memory
        // does not grow with the number of requests.
        soap_destroy(m_soap);
        soap_end(m_soap);
    }
    return 0;
}

// soap_begin_serve() reads the request as far as needed to know its action, before the parameters
// are parsed. That is why the knobs can be chosen by operation here, and why a request ended here
// has no parameters to record.
void BusinessSimulator::serveOne()
{
    if (soap_begin_serve(m_soap)) {
        // Error codes from SOAP_STOP upwards tell that no fault message is to be sent.
        if (m_soap->error < SOAP_STOP)
            soap_send_fault(m_soap);
        return;
    }
    const std::string operation = operationOf(m_soap->action);
    // Whether the fault knobs act on this request: its operation matches and the count is not used up.
    m_faultThisRequest = (m_config.faultOn.empty() || m_config.faultOn == operation) &&
                         (m_config.faultTimes < 0 || m_faultsDone < m_config.faultTimes);
    // Adds 1 or 0. With faultTimes 2, the first two matching requests see counts 0 and 1 and are
    // affected, while the third sees 2 and is served normally; a negative value sets no limit. The
    // decision is made once per request, so knobApplies() can be asked repeatedly without using up
    // the count.
    m_faultsDone += m_faultThisRequest;
    if (knobApplies(operation) && (m_config.hang || m_config.http500)) {
        record(m_soap, operation, "null");
        // When both knobs are set, hanging wins over the HTTP error.
        if (m_config.hang) {
            // Keep the connection open and never answer.
            m_heldSockets.push_back(m_soap->socket);
            // With the socket taken out of the context, gSOAP's cleanup cannot close it. The
            // client keeps waiting until the destructor closes the descriptor or the client gives
            // up.
            m_soap->socket = SOAP_INVALID_SOCKET;
            return;
        }
        const std::string body = "<html><body><h1>Internal Server Error</h1></body></html>";
        sendRaw(m_soap, "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        soap_closesock(m_soap);
        return;
    }
    // Parses the parameters and calls the matching function at the end of this file. A non-zero
    // result from it, such as the fault from misbehave(), is turned into a SOAP fault here.
    if (soap_serve_request(m_soap) && m_soap->error && m_soap->error < SOAP_STOP)
        soap_send_fault(m_soap);
}

// The first half was decided from the action header and the second tests the name the caller
// gives. If the header named Outgoing_get but the body called Ol_login, a knob set on Outgoing_get
// would not act.
bool BusinessSimulator::knobApplies(const std::string &operation) const
{
    return m_faultThisRequest && (m_config.faultOn.empty() || m_config.faultOn == operation);
}

// Returns SOAP_OK to go on, or the fault code that the operation has to return at once. The delay
// comes first, so slowness and a fault can be combined.
int BusinessSimulator::misbehave(struct soap *soap, const std::string &operation)
{
    if (!knobApplies(operation))
        return SOAP_OK;
    // Sleeps in steps of 10 ms to notice a stop request. The delay is rounded up to whole steps:
    // 25 ms takes three of them. Other clients wait meanwhile.
    for (int waited = 0; waited < m_config.slowMs && !(m_stop && *m_stop); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!m_config.soapFault.empty())
        return soap_receiver_fault(soap, m_config.soapFault.c_str(), nullptr);
    return SOAP_OK;
}

// Where this holds, the operation returns a cut-off text in place of calling its member function,
// so a broken Outgoing_set leaves the queue unchanged. Outgoing_add and ReplaceShortLink do not
// ask.
bool BusinessSimulator::brokenJsonFor(const std::string &operation) const
{
    return m_config.brokenJson && knobApplies(operation);
}

// Writes one JSON object per line, or nothing when no record file is set.
void BusinessSimulator::record(struct soap *soap, const std::string &operation, const std::string &paramsJson)
{
    if (!m_record)
        return;
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("operation");
    writer.String(operation.c_str());
    writer.Key("action");
    writer.String(str(soap->action).c_str());
    writer.Key("path");
    writer.String(str(soap->path).c_str());
    writer.Key("params");
    // The text goes in unchecked, so it must already be valid JSON: the object from Params, or
    // "null" from serveOne().
    writer.RawValue(paramsJson.c_str(), paramsJson.size(), rapidjson::kObjectType);
    writer.Key("t"); // when it arrived, in ms since the epoch
    writer.Int64(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count());
    writer.EndObject();
    std::fwrite(buffer.GetString(), 1, buffer.GetSize(), m_record);
    std::fputc('\n', m_record);
    // Flushed after each line, so another process can read a request while the simulator is still
    // running.
    std::fflush(m_record);
}

bool BusinessSimulator::credentialsMatch(int entityId, const std::string &userName,
                                         const std::string &password) const
{
    return entityId == m_config.entityId && userName == m_config.userName && password == m_config.password;
}

// Refusal comes first, so a configured login answer replaces the success text but does not let
// wrong credentials through.
std::string BusinessSimulator::login(const std::string &userName, const std::string &password, struct soap *)
{
    if (m_config.refuseLogin || userName != m_config.userName || password != m_config.password)
        return R"({"ResultCode":-3,"ResultMessage":"Invalid user name or password","EntityId":0})";
    if (!m_config.loginAnswer.empty())
        return m_config.loginAnswer;
    return R"({"ResultCode":0,"ResultMessage":"OK","EntityId":)" + std::to_string(m_config.entityId) + "}";
}

std::string BusinessSimulator::outgoingGet(int entityId, const std::string &userName,
                                           const std::string &password, int limitFrom, int limitCount)
{
    if (!credentialsMatch(entityId, userName, password))
        return R"({"ResultCode":-1,"ResultMessage":"Invalid credentials"})";
    const rapidjson::Value &queue = m_queue->document;
    // A queue that is not a list is answered as it stands, whatever position and count were asked
    // for.
    if (!queue.IsArray())
        return toJson(queue);
    // First request of a load: the position negated (INT_MIN + 1 for position 0), a page of LimitCount;
    // the following ones: the position as it stands and -1, answered with one message.
    long long position = limitFrom;
    // So -2147483647 gives position 0, -20 gives 20 and 5 stays 5. Widening before the negation
    // matters for the lowest int, whose negative does not fit in an int.
    if (limitFrom == -2147483647)
        position = 0;
    else if (limitFrom < 0)
        position = -static_cast<long long>(limitFrom);
    // The -1 of a follow-up request becomes one message, and so does 0.
    const long long count = limitCount > 0 ? limitCount : 1;

    rapidjson::Document page;
    page.SetArray();
    // A window shows only the oldest messages, as a business system that queues more as others go out.
    long long visible = static_cast<long long>(queue.Size());
    // A window of 0 or less, or one larger than the queue, changes nothing, so visible never
    // exceeds the queue's size.
    if (m_config.queueWindow > 0 && m_config.queueWindow < visible)
        visible = m_config.queueWindow;
    // For 25 messages, position 20 and count 20, this yields the last five; with a window of 22 it
    // yields two, and past the end an empty list. Each message is copied with the page's
    // allocator, since PushBack() moves its argument and would otherwise empty the queue's own
    // entry.
    for (long long i = position; i < position + count && i < visible; ++i)
        page.PushBack(rapidjson::Value(queue[static_cast<rapidjson::SizeType>(i)], page.GetAllocator()),
                      page.GetAllocator());
    return toJson(page);
}

// A reported message leaves the queue unless a knob keeps it: keepReported keeps all of them,
// keepNotSent those with a status other than -1. The answer is OK even when no message has the id.
std::string BusinessSimulator::outgoingSet(int entityId, const std::string &userName,
                                           const std::string &password, int outgoingId, int status)
{
    if (!credentialsMatch(entityId, userName, password))
        return R"({"ResultCode":-1,"ResultMessage":"Invalid credentials"})";
    rapidjson::Value &queue = m_queue->document;
    if (queue.IsArray() && !m_config.keepReported && (status == -1 || !m_config.keepNotSent)) {
        const std::string id = std::to_string(outgoingId);
        for (auto it = queue.Begin(); it != queue.End(); ++it) {
            if (idText(*it) == id) {
                // Closes the gap and keeps the order, so later messages move down one position,
                // which shifts what a following outgoingGet() finds there. The loop has to end
                // here because the erase invalidates its iterators.
                queue.Erase(it);
                break;
            }
        }
    }
    return R"({"ResultCode":0,"ResultMessage":"OK"})";
}

std::string BusinessSimulator::outgoingAdd(int entityId, const std::string &userName,
                                           const std::string &password, const std::string &destination,
                                           const std::string &body)
{
    if (!credentialsMatch(entityId, userName, password))
        return R"({"ResultCode":-1,"ResultMessage":"Invalid credentials"})";
    rapidjson::Document &queue = m_queue->document;
    if (!queue.IsArray())
        return R"({"ResultCode":-1,"ResultMessage":"The queue is not a list"})";
    // One above the highest id present: 1001 and "1005" give 1006, and an empty queue gives 1.
    // Text that is not a number counts as 0. An id freed by removing the highest message can be
    // given again.
    long long next = 1;
    for (const auto &message : queue.GetArray()) {
        const std::string id = idText(message);
        if (!id.empty())
            next = std::max(next, std::atoll(id.c_str()) + 1);
    }
    // Strings are copied with the queue's own allocator, because body and destination end with the
    // request while the message stays in the queue.
    auto &allocator = queue.GetAllocator();
    rapidjson::Value message(rapidjson::kObjectType);
    message.AddMember("OutgoingID", rapidjson::Value(static_cast<int64_t>(next)), allocator);
    message.AddMember("MessageBody", rapidjson::Value(body.c_str(), allocator), allocator);
    message.AddMember("Destination", rapidjson::Value(destination.c_str(), allocator), allocator);
    queue.PushBack(message, allocator);
    return R"({"ResultCode":0,"ResultMessage":"OK","OutgoingID":)" + std::to_string(next) + "}";
}

// Tags are found in an upper-case copy, so their case does not matter. The copy changes bytes one
// for one, so its positions also hold in the original, from which all output is cut. In "See
// <shorturl id=1> now" the tag spans 4 to 18, pos becomes 19, and "See " and " now" survive around
// the link.
std::string BusinessSimulator::replaceShortLink(const std::string &link)
{
    static const std::string tag = "<SHORTURL";
    std::string upper = link;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string out;
    size_t pos = 0;
    while (true) {
        const size_t start = upper.find(tag, pos);
        if (start == std::string::npos) {
            out += link.substr(pos);
            break;
        }
        out += link.substr(pos, start - pos);
        size_t end = link.find('>', start);
        // A tag that is not closed runs to the end of the text. Either way end lies beyond start,
        // so the loop advances.
        end = end == std::string::npos ? link.size() : end + 1;
        // The hash covers the tag as written, so two tags that differ only in case get different
        // links.
        out += shortLinkFor(link.substr(start, end - start));
        pos = end;
    }
    return out;
}

// Operations of the generated skeleton.

int biz__Ol_USCORElogin(struct soap *soap, char *UserName, char *Password, char *IP, char *Language,
                        int DeviceKind, cws__ArrayOfString *SystemInfo, char *Token, char **return_)
{
    BusinessSimulator *sim = simulator(soap);
    // Recorded before misbehave() runs, here and in the other operations, so requests that end in
    // a delay or a fault leave their parameters in the record too.
    sim->record(soap, "Ol_login",
                Params()
                    .text("UserName", UserName)
                    .text("Password", Password)
                    .text("IP", IP)
                    .text("Language", Language)
                    .number("DeviceKind", DeviceKind)
                    .strings("SystemInfo", SystemInfo)
                    .text("Token", Token)
                    .json());
    // A non-zero code goes back to gSOAP, and serveOne() sends the fault. The return parameter
    // stays unset in that case.
    if (const int rc = sim->misbehave(soap, "Ol_login"))
        return rc;
    *return_ = answer(soap, sim->brokenJsonFor("Ol_login") ? R"({"ResultCode":0,"Entity)"
                                                           : sim->login(str(UserName), str(Password), soap));
    return SOAP_OK;
}

int biz__Outgoing_USCOREget(struct soap *soap, int ol_USCOREEntityID, char *ol_USCOREUsername,
                            char *ol_USCOREPassword, int MessageType, int MessageID, int EntityID,
                            char *Status, int LimitFrom, int LimitCount, char **return_)
{
    BusinessSimulator *sim = simulator(soap);
    // gSOAP writes an underscore in a name as _USCORE; the record uses the names as they appear in
    // the request. The message type, ids and status are recorded but do not filter the answer.
    sim->record(soap, "Outgoing_get",
                Params()
                    .number("ol_EntityID", ol_USCOREEntityID)
                    .text("ol_Username", ol_USCOREUsername)
                    .text("ol_Password", ol_USCOREPassword)
                    .number("MessageType", MessageType)
                    .number("MessageID", MessageID)
                    .number("EntityID", EntityID)
                    .text("Status", Status)
                    .number("LimitFrom", LimitFrom)
                    .number("LimitCount", LimitCount)
                    .json());
    if (const int rc = sim->misbehave(soap, "Outgoing_get"))
        return rc;
    *return_ = answer(soap, sim->brokenJsonFor("Outgoing_get")
                                ? R"([{"OutgoingID":1,"MessageBody":"trunc)"
                                : sim->outgoingGet(ol_USCOREEntityID, str(ol_USCOREUsername),
                                                   str(ol_USCOREPassword), LimitFrom, LimitCount));
    return SOAP_OK;
}

int biz__Outgoing_USCOREset(struct soap *soap, int ol_USCOREEntityID, char *ol_USCOREUsername,
                            char *ol_USCOREPassword, int OutgoingId, int Status, char *ErrorMessage,
                            char *Destination, char **return_)
{
    BusinessSimulator *sim = simulator(soap);
    // The error message and destination go only into the record; the queue is changed by id and
    // status alone.
    sim->record(soap, "Outgoing_set",
                Params()
                    .number("ol_EntityID", ol_USCOREEntityID)
                    .text("ol_Username", ol_USCOREUsername)
                    .text("ol_Password", ol_USCOREPassword)
                    .number("OutgoingId", OutgoingId)
                    .number("Status", Status)
                    .text("ErrorMessage", ErrorMessage)
                    .text("Destination", Destination)
                    .json());
    if (const int rc = sim->misbehave(soap, "Outgoing_set"))
        return rc;
    *return_ = answer(soap, sim->brokenJsonFor("Outgoing_set")
                                ? R"({"ResultCode":0,)"
                                : sim->outgoingSet(ol_USCOREEntityID, str(ol_USCOREUsername),
                                                   str(ol_USCOREPassword), OutgoingId, Status));
    return SOAP_OK;
}

int biz__Outgoing_USCOREadd(struct soap *soap, int ol_USCOREEntityID, char *ol_USCOREUsername,
                            char *ol_USCOREPassword, int MessageType, int MessageID, int Priority,
                            cws__ArrayOfInt *, char *From, char *ScheduleTo, int Order_USCOREDocumentID,
                            char *Destination, char *Body, char **return_)
{
    BusinessSimulator *sim = simulator(soap);
    // The integer array is neither named nor recorded. Of the recorded values, only the
    // destination and body reach the new message; priority, sender and schedule have no effect on
    // the queue.
    sim->record(soap, "Outgoing_add",
                Params()
                    .number("ol_EntityID", ol_USCOREEntityID)
                    .text("ol_Username", ol_USCOREUsername)
                    .text("ol_Password", ol_USCOREPassword)
                    .number("MessageType", MessageType)
                    .number("MessageID", MessageID)
                    .number("Priority", Priority)
                    .text("From", From)
                    .text("ScheduleTo", ScheduleTo)
                    .number("Order_DocumentID", Order_USCOREDocumentID)
                    .text("Destination", Destination)
                    .text("Body", Body)
                    .json());
    if (const int rc = sim->misbehave(soap, "Outgoing_add"))
        return rc;
    *return_ = answer(soap, sim->outgoingAdd(ol_USCOREEntityID, str(ol_USCOREUsername),
                                             str(ol_USCOREPassword), str(Destination), str(Body)));
    return SOAP_OK;
}

int sms__ReplaceShortLink(struct soap *soap, char *link, char **return_)
{
    BusinessSimulator *sim = simulator(soap);
    // This operation carries no credentials, so none are checked, and it answers with plain text
    // instead of JSON.
    sim->record(soap, "ReplaceShortLink", Params().text("link", link).json());
    if (const int rc = sim->misbehave(soap, "ReplaceShortLink"))
        return rc;
    *return_ = answer(soap, sim->replaceShortLink(str(link)));
    return SOAP_OK;
}
