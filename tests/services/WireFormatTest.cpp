// What the peer sees of each call, and how the clients take broken answers. The expected fragments are
// written from the services' documented wire form (SOAP 1.1, RPC/encoded, xsi:type on every parameter).
#include "IBusinessAPI.h"
#include "Ismswebservice.h"
#include "QuickSoapOptions.h"
#include "RawHttpPeer.h"
#include "ServiceUrl.h"
#include "SoapCallError.h"

#include <QByteArray>
#include <functional>
#include <gtest/gtest.h>

using services::SoapCallError;
using Kind = services::SoapCallError::Kind;

namespace {

// The two namespaces have a double use: they are bound to the prefixes biz and sms in the
// envelope, and they form the part before '#' in the SOAP action, as in
// "urn:BusinessApiIntf-IBusinessAPI#Ol_login".
const std::string kBusinessNs = "urn:BusinessApiIntf-IBusinessAPI";
const std::string kSmsNs = "urn:smswebserviceIntf-Ismswebservice";

// Cuts out the Envelope start tag up to, but without, its closing '>', so that a namespace
// declared further down in the message cannot satisfy the checks on the envelope.
std::string envelopeHead(const std::string &request)
{
    // A request without an Envelope tag makes substr throw std::out_of_range, which gtest reports
    // as a failed test.
    const size_t start = request.find("<SOAP-ENV:Envelope");
    return request.substr(start, request.find('>', start) - start);
}

// One row pairs a client call with the request it must produce. PrintTo lets gtest show the name
// in its output, where it would otherwise dump the bytes of the struct.
struct GoldenCase
{
    std::string name;
    std::string path;      // after the base URL
    std::string operation; // for the SOAP action and the response
    // Has to fit the operation: it goes into the expected SOAP action and also into the peer's
    // answer, which the client must be able to read for the call to return.
    std::string ns;
    std::function<void(const std::string &baseUrl)> call;
    // Compared as plain text, so the order of the parameters, the attribute spelling and the
    // absence of whitespace all count.
    std::string operationXml; // the whole operation element, exactly
    friend void PrintTo(const GoldenCase &c, std::ostream *os) { *os << c.name; }
};

class GoldenRequest : public ::testing::TestWithParam<GoldenCase>
{
};

// The call runs first against a peer that answers "OK", then the recorded request is taken apart:
// request line, headers, envelope declarations and finally the body. The value the call returns is
// not looked at here.
TEST_P(GoldenRequest, PinsMethodPathActionEnvelopeAndParameters)
{
    const GoldenCase &c = GetParam();
    RawHttpPeer peer(RawHttpPeer::returnResponse(c.operation, "OK", c.ns));
    c.call(peer.baseUrl());
    const auto requests = peer.requests();
    // Stops the test before requests[0] is read from an empty list, and also catches a client that
    // sends a call twice or probes the server first.
    ASSERT_EQ(requests.size(), 1u);
    const std::string &r = requests[0];

    // rfind with position 0 can match at the very start only, which makes this a "starts with"
    // check. The blank before HTTP/1.1 also pins the end of the path, so an added query string
    // fails.
    EXPECT_EQ(r.rfind("POST " + c.path + " HTTP/1.1\r\n", 0), 0u) << r.substr(0, 80);
    // The line breaks on both sides pin the whole header line: a longer header name that ends in
    // "Host", or extra text after the port, does not match.
    EXPECT_NE(r.find("\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n"), std::string::npos);
    EXPECT_NE(r.find("\r\nContent-Type: text/xml; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(r.find("\r\nSOAPAction: \"" + c.ns + "#" + c.operation + "\"\r\n"), std::string::npos);

    const std::string head = envelopeHead(r);
    // Both service prefixes are expected whichever service is called, so a business call declares
    // sms too. Each declaration is searched for by itself, which leaves their order in the tag
    // free.
    for (const std::string &declaration : std::vector<std::string>{
             "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"",
             "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"",
             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
             "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"", "xmlns:cws=\"urn:CommonWSTypes\"",
             "xmlns:biz=\"" + kBusinessNs + "\"", "xmlns:sms=\"" + kSmsNs + "\""})
        EXPECT_NE(head.find(declaration), std::string::npos) << declaration;

    // The Body tags on both sides leave no room for siblings of the operation element. A
    // serializer that moved strings or arrays into separate elements with references to them would
    // fail here.
    const std::string body =
        "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">" +
        c.operationXml + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    EXPECT_NE(r.find(body), std::string::npos) << r.substr(r.find("<SOAP-ENV:Body"));
}

// Builds one expected string parameter. The value is inserted as it stands, so callers pass it
// already escaped, for example "a&lt;b" for the text a<b.
std::string text(const char *name, const std::string &value)
{
    // Empty strings are still sent, as a self-closing element with its type: text("IP", "") gives
    // <IP xsi:type="xsd:string"/>.
    if (value.empty())
        return std::string("<") + name + " xsi:type=\"xsd:string\"/>";
    return std::string("<") + name + " xsi:type=\"xsd:string\">" + value + "</" + name + ">";
}

// The sign is kept in the number: integer("item", -8) gives <item xsi:type="xsd:int">-8</item>.
std::string integer(const char *name, int value)
{
    return std::string("<") + name + " xsi:type=\"xsd:int\">" + std::to_string(value) + "</" + name + ">";
}

// The three parameters that open the Outgoing_* operations, in wire order. The values must equal
// the ones passed in the calls of the table. Ol_login names its parameters differently and
// therefore spells them out.
std::string credentials()
{
    return integer("ol_EntityID", 1000) + text("ol_Username", "ana") + text("ol_Password", "s3cret");
}

// Makes a new client for the business service below the given base URL. In api(base)->Call(...)
// the temporary owner lives until the end of the full expression, so the client outlasts the call.
std::unique_ptr<services::IBusinessAPI> api(const std::string &base)
{
    return services::BindBusinessAPI(services::ServiceUrl::businessEndpoint(base), quickSoapOptions(2));
}

// Used for the argument and for the expected XML alike. It holds no markup characters, so it reads
// the same in both places.
const std::string kNotConnected = "Not connected to WhatsApp service server";

// The last argument turns the row's name into the test's name, so names must be unique and made of
// letters, digits or underscores. In the first row, an array without items is still sent with its
// type and the size [0], and with separate start and end tags, unlike an empty string.
INSTANTIATE_TEST_SUITE_P(
    Operations, GoldenRequest,
    ::testing::Values(
        GoldenCase{"OlLoginWithEmptySystemInfo", "/soap/IBusinessAPI", "Ol_login", kBusinessNs,
                   [](const std::string &base) { api(base)->Ol_login("ana", "s3cret", "", "", 4, {}, ""); },
                   "<biz:Ol_login>" + text("UserName", "ana") + text("Password", "s3cret") + text("IP", "") +
                       text("Language", "") + integer("DeviceKind", 4) +
                       "<SystemInfo xsi:type=\"cws:ArrayOfString\" SOAP-ENC:arrayType=\"xsd:string[0]\">"
                       "</SystemInfo>" +
                       text("Token", "") + "</biz:Ol_login>"},
        GoldenCase{"OlLoginWithSystemInfoItems", "/soap/IBusinessAPI", "Ol_login", kBusinessNs,
                   [](const std::string &base) {
                       // The size in arrayType follows the number of items: two strings give
                       // xsd:string[2] and two elements named item, in the order passed.
                       api(base)->Ol_login("ana", "s3cret", "", "", 4, {"os", "v2"}, "");
                   },
                   "<biz:Ol_login>" + text("UserName", "ana") + text("Password", "s3cret") + text("IP", "") +
                       text("Language", "") + integer("DeviceKind", 4) +
                       "<SystemInfo xsi:type=\"cws:ArrayOfString\" SOAP-ENC:arrayType=\"xsd:string[2]\">" +
                       text("item", "os") + text("item", "v2") + "</SystemInfo>" + text("Token", "") +
                       "</biz:Ol_login>"},
        GoldenCase{"OutgoingGetFirstPage", "/soap/IBusinessAPI", "Outgoing_get", kBusinessNs,
                   [](const std::string &base) {
                       // -2147483647 is one above the smallest 32-bit int. It must arrive with its
                       // sign and all ten digits, neither clamped nor turned into an unsigned
                       // number.
                       api(base)->Outgoing_get(1000, "ana", "s3cret", 6, 0, 0, "0", -2147483647, 20);
                   },
                   "<biz:Outgoing_get>" + credentials() + integer("MessageType", 6) +
                       integer("MessageID", 0) + integer("EntityID", 0) + text("Status", "0") +
                       integer("LimitFrom", -2147483647) + integer("LimitCount", 20) + "</biz:Outgoing_get>"},
        GoldenCase{"OutgoingGetFollowingPage", "/soap/IBusinessAPI", "Outgoing_get", kBusinessNs,
                   [](const std::string &base) {
                       // A count of -1 is passed on as given; the client neither leaves the
                       // parameter out nor replaces it.
                       api(base)->Outgoing_get(1000, "ana", "s3cret", 6, 0, 0, "0", 21, -1);
                   },
                   "<biz:Outgoing_get>" + credentials() + integer("MessageType", 6) +
                       integer("MessageID", 0) + integer("EntityID", 0) + text("Status", "0") +
                       integer("LimitFrom", 21) + integer("LimitCount", -1) + "</biz:Outgoing_get>"},
        GoldenCase{"OutgoingSetSent", "/soap/IBusinessAPI", "Outgoing_set", kBusinessNs,
                   [](const std::string &base) {
                       // The state travels as the integer Status and the text goes into
                       // ErrorMessage even when it is "Sent", so that element is not reserved for
                       // failures.
                       api(base)->Outgoing_set(1000, "ana", "s3cret", 77, -1, "Sent", "5511987654321");
                   },
                   "<biz:Outgoing_set>" + credentials() + integer("OutgoingId", 77) + integer("Status", -1) +
                       text("ErrorMessage", "Sent") + text("Destination", "5511987654321") +
                       "</biz:Outgoing_set>"},
        GoldenCase{"OutgoingSetNotSent", "/soap/IBusinessAPI", "Outgoing_set", kBusinessNs,
                   [](const std::string &base) {
                       // The plus sign and the blanks in the destination go out unchanged: the
                       // client does not reduce the number to digits.
                       api(base)->Outgoing_set(1000, "ana", "s3cret", 78, 0, kNotConnected, "+55 11 9876");
                   },
                   "<biz:Outgoing_set>" + credentials() + integer("OutgoingId", 78) + integer("Status", 0) +
                       text("ErrorMessage", kNotConnected) + text("Destination", "+55 11 9876") +
                       "</biz:Outgoing_set>"},
        GoldenCase{"OutgoingSetFailedEscapesMarkup", "/soap/IBusinessAPI", "Outgoing_set", kBusinessNs,
                   [](const std::string &base) {
                       // Only <, & and > become entities. Double quotes stay as they are, since
                       // they need no escape in element text.
                       api(base)->Outgoing_set(1000, "ana", "s3cret", 79, 1, "a<b & \"c\" > d", "551199");
                   },
                   "<biz:Outgoing_set>" + credentials() + integer("OutgoingId", 79) + integer("Status", 1) +
                       text("ErrorMessage", "a&lt;b &amp; \"c\" &gt; d") + text("Destination", "551199") +
                       "</biz:Outgoing_set>"},
        GoldenCase{"OutgoingAddWithIntArray", "/soap/IBusinessAPI", "Outgoing_add", kBusinessNs,
                   [](const std::string &base) {
                       // The int array has its own type names, cws:ArrayOfInt and xsd:int[2],
                       // while its elements are called item just as in the string array. The
                       // negative item shows that the sign survives inside an array too.
                       api(base)->Outgoing_add(1000, "ana", "s3cret", 6, 0, 1, {7, -8}, "shop", "", 0,
                                               "551199", "Hi");
                   },
                   "<biz:Outgoing_add>" + credentials() + integer("MessageType", 6) +
                       integer("MessageID", 0) + integer("Priority", 1) +
                       "<EntityIds xsi:type=\"cws:ArrayOfInt\" SOAP-ENC:arrayType=\"xsd:int[2]\">" +
                       integer("item", 7) + integer("item", -8) + "</EntityIds>" + text("From", "shop") +
                       text("ScheduleTo", "") + integer("Order_DocumentID", 0) +
                       text("Destination", "551199") + text("Body", "Hi") + "</biz:Outgoing_add>"},
        GoldenCase{"TrailingSlashIsSentDoubled", "//soap/IBusinessAPI", "Outgoing_get", kBusinessNs,
                   [](const std::string &base) {
                       api(base + "/")->Outgoing_get(1000, "ana", "s3cret", 6, 0, 0, "0", 20, -1);
                   },
                   "<biz:Outgoing_get>" + credentials() + integer("MessageType", 6) +
                       integer("MessageID", 0) + integer("EntityID", 0) + text("Status", "0") +
                       integer("LimitFrom", 20) + integer("LimitCount", -1) + "</biz:Outgoing_get>"},
        GoldenCase{"ReplaceShortLinkOnBuiltInPath",
                   "/isapi/talvesco/sendsmswebservice.dll/soap/Ismswebservice", "ReplaceShortLink", kSmsNs,
                   [](const std::string &base) {
                       services::SoapOptions options = quickSoapOptions(2);
                       options.shortLinkHost = base.substr(7); // "127.0.0.1:port"
                       // With an empty first argument the client uses its own path, the long one
                       // this row expects, and takes just the host from the options.
                       services::BindShortLinkService({}, options)->ReplaceShortLink("Hi <SHORTURL x>");
                   },
                   "<sms:ReplaceShortLink>" + text("link", "Hi &lt;SHORTURL x&gt;") +
                       "</sms:ReplaceShortLink>"},
        GoldenCase{
            "TextsGoOutAsUtf8WithoutXmlForbiddenControls", "/soap/IBusinessAPI", "Outgoing_set", kBusinessNs,
            [](const std::string &base) {
                // The UTF-8 sequences of two and four bytes pass unchanged. Of the control
                // characters, 0x01, 0x08, 0x1F and 0x0B vanish because XML 1.0 forbids them, the
                // tab stays, and 0x7F is sent as a character reference. The second literal is
                // split after \x0B because the compiler would otherwise read the digits 11 as part
                // of the hex escape; the destination thus arrives as "5511".
                api(base)->Outgoing_set(1000, "ana", "s3cret", 80, 1,
                                        "Ol\xC3\xA1 \xF0\x9F\x98\x80 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"
                                        "\x01\x08\x1F\x7F|\t|",
                                        "55\x0B"
                                        "11");
            },
            "<biz:Outgoing_set>" + credentials() + integer("OutgoingId", 80) + integer("Status", 1) +
                text("ErrorMessage",
                     "Ol\xC3\xA1 \xF0\x9F\x98\x80 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D&#x7F;|\t|") +
                text("Destination", "5511") + "</biz:Outgoing_set>"}),
    [](const ::testing::TestParamInfo<GoldenCase> &info) { return info.param.name; });

// Only the CR turns into a reference while the LF stays raw, so "line1\r\nline2" is sent as
// line1&#xD; followed by a plain line break.
TEST(GoldenRequestText, CarriageReturnsSurviveAsCharacterReferences)
{
    RawHttpPeer peer(RawHttpPeer::returnResponse("Outgoing_set", "OK"));
    api(peer.baseUrl())->Outgoing_set(1, "u", "p", 1, 1, "line1\r\nline2", "1");
    const std::string r = peer.requests().at(0);
    // An XML parser turns a raw CR LF into LF; the reference keeps the CR.
    EXPECT_NE(r.find("line1&#xD;\nline2"), std::string::npos) << r.substr(r.find("<ErrorMessage"), 80);
}

// Answers that are not what the client expects end as failures of the documented kinds or as the answer's
// text, never as a crash or a hang.
struct AnswerCase
{
    std::string name;
    // The raw bytes of the HTTP answer with status line and headers, so a row can also describe
    // answers that are not SOAP. It is empty in the rows whose peer sends nothing.
    std::string response;
    RawHttpPeer::Mode mode;
    // Selects the branch of the test. When it is false, kind is ignored and the rows fill it with
    // Kind::Transport merely to complete the initializer.
    bool fails;
    Kind kind;
    // A failure's text needs to contain this part, whereas a successful answer must equal it
    // exactly. An empty part is found in every text, so such a failing row checks the kind alone.
    std::string textPart; // part of the failure's text, or the whole answer
    friend void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }
};

class BrokenAnswer : public ::testing::TestWithParam<AnswerCase>
{
};

// Every row is answered to the same Outgoing_get call, so the SOAP answers in the table must carry
// Outgoing_getResponse.
TEST_P(BrokenAnswer, EndsAsFailureOrValue)
{
    const AnswerCase &c = GetParam();
    RawHttpPeer peer(c.response, c.mode);
    const auto client = api(peer.baseUrl());
    // An exception in this branch is not caught, and gtest then reports the row as failed.
    if (!c.fails) {
        EXPECT_EQ(client->Outgoing_get(1, "u", "p", 6, 0, 0, "0", 0, -1), c.textPart);
        return;
    }
    try {
        client->Outgoing_get(1, "u", "p", 6, 0, 0, "0", 0, -1);
        // Reached if the call returns although the row expects a failure. FAIL leaves the
        // function, and an exception of another type would pass the catch below and fail the test
        // as well.
        FAIL() << "the call succeeded";
    } catch (const SoapCallError &error) {
        EXPECT_EQ(error.kind(), c.kind) << error.what();
        EXPECT_NE(std::string(error.what()).find(c.textPart), std::string::npos) << error.what();
    }
}

// Sent with status 500, the same status as the row with an HTML page. The client must look into
// the body to tell them apart: a Fault element gives Kind::Fault with the faultstring, anything
// else Kind::Http.
const std::string kFault = "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
                           "<faultstring>Database offline</faultstring></SOAP-ENV:Fault>";

// Some rows mark a border. An empty return element is a valid empty answer, but a missing one is
// Kind::NoResult. The redirect points to port 1, so a client that followed it would most likely
// end with a refused connection and Kind::Transport in place of Kind::Http and "302".
INSTANTIATE_TEST_SUITE_P(
    Answers, BrokenAnswer,
    ::testing::Values(
        AnswerCase{"NotJsonIsStillTheText", RawHttpPeer::returnResponse("Outgoing_get", "&lt;html&gt;"),
                   RawHttpPeer::Mode::Answer, false, Kind::Transport, "<html>"},
        AnswerCase{
            "CharacterReferencesArriveAsUtf8",
            RawHttpPeer::returnResponse("Outgoing_get", "Ol&#225; &#x20AC; \xF0\x9F\x98\x80 \xD7\xA9&amp;"),
            RawHttpPeer::Mode::Answer, false, Kind::Transport,
            "Ol\xC3\xA1 \xE2\x82\xAC \xF0\x9F\x98\x80 \xD7\xA9&"},
        AnswerCase{"EmptyReturnIsEmptyText",
                   RawHttpPeer::soapResponse(
                       "<NS1:Outgoing_getResponse xmlns:NS1=\"urn:BusinessApiIntf-IBusinessAPI\">"
                       "<return xsi:type=\"xsd:string\"></return></NS1:Outgoing_getResponse>"),
                   RawHttpPeer::Mode::Answer, false, Kind::Transport, ""},
        AnswerCase{"MissingReturnFails",
                   RawHttpPeer::soapResponse(
                       "<NS1:Outgoing_getResponse xmlns:NS1=\"urn:BusinessApiIntf-IBusinessAPI\">"
                       "</NS1:Outgoing_getResponse>"),
                   RawHttpPeer::Mode::Answer, true, Kind::NoResult, "no return value"},
        AnswerCase{"SoapFaultCarriesFaultString", RawHttpPeer::soapResponse(kFault, 500),
                   RawHttpPeer::Mode::Answer, true, Kind::Fault, "Database offline"},
        AnswerCase{"Http500WithHtml",
                   "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nContent-Length: 11\r\n"
                   "Connection: close\r\n\r\n<html></html>",
                   RawHttpPeer::Mode::Answer, true, Kind::Http, "500"},
        AnswerCase{"RedirectIsNotFollowed",
                   "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n"
                   "Connection: close\r\n\r\n",
                   RawHttpPeer::Mode::Answer, true, Kind::Http, "302"},
        AnswerCase{"NotXml", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello",
                   RawHttpPeer::Mode::Answer, true, Kind::Transport, "not a complete SOAP message"},
        AnswerCase{"NoContent", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n",
                   RawHttpPeer::Mode::Answer, true, Kind::Transport, "HTTP 204"},
        AnswerCase{"TruncatedEnvelope",
                   [] {
                       const std::string full = RawHttpPeer::returnResponse("Outgoing_get", "[]");
                       // The added 4 steps over the blank line, so the headers stay complete and
                       // only the body is halved: of a body of 400 bytes, 200 would be sent.
                       const size_t headEnd = full.find("\r\n\r\n") + 4;
                       // Content-Length still promises the whole body; the peer closes early.
                       return full.substr(0, headEnd + (full.size() - headEnd) / 2);
                   }(),
                   RawHttpPeer::Mode::Answer, true, Kind::Transport, ""},
        AnswerCase{"NeverAnswers", "", RawHttpPeer::Mode::Hang, true, Kind::Transport,
                   "did not answer in time"},
        AnswerCase{"ClosesWithoutReading", "", RawHttpPeer::Mode::CloseAtOnce, true, Kind::Transport, ""}),
    [](const ::testing::TestParamInfo<AnswerCase> &info) { return info.param.name; });

// The answer is 10,485,760 characters long. Comparing sizes detects a cut and keeps a failing test
// from printing both texts.
TEST(BrokenAnswerSize, TenMegabyteAnswerArrivesWhole)
{
    const std::string big(10 * 1024 * 1024, 'x');
    RawHttpPeer peer(RawHttpPeer::returnResponse("Outgoing_get", big));
    EXPECT_EQ(api(peer.baseUrl())->Outgoing_get(1, "u", "p", 6, 0, 0, "0", 0, -1).size(), big.size());
}

TEST(BrokenAnswerSize, LargeRequestToAClosingPeerFailsWithoutKillingTheProcess)
{
    // Without MSG_NOSIGNAL or an ignored SIGPIPE the write into the reset connection ends the process.
    RawHttpPeer peer({}, RawHttpPeer::Mode::CloseAtOnce);
    // Well above what socket buffers usually hold, so the client is still writing when the peer
    // has closed. A short request could fit into the buffer and miss that moment.
    const std::string huge(8 * 1024 * 1024, 'y');
    EXPECT_THROW(api(peer.baseUrl())->Outgoing_set(1, "u", "p", 1, 1, huge, "1"), SoapCallError);
}

// The proxy address points to port 1, where normally nothing listens. A client that obeyed the
// variables could not reach the peer, so receiving "direct" shows that it connected by itself.
TEST(Proxy, SystemProxySettingsAreNotUsed)
{
    RawHttpPeer peer(RawHttpPeer::returnResponse("Outgoing_get", "direct"));
    // Both spellings are set because HTTP libraries differ in which one they read.
    qputenv("http_proxy", "http://127.0.0.1:1");
    qputenv("HTTP_PROXY", "http://127.0.0.1:1");
    // Has to run between setting and removing the variables; the client is also created here, so
    // settings read at creation would be noticed too.
    const std::string answer = api(peer.baseUrl())->Outgoing_get(1, "u", "p", 6, 0, 0, "0", 0, -1);
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    EXPECT_EQ(answer, "direct");
}

TEST(DeadPort, RefusedConnectionIsATransportFailure)
{
    int port;
    {
        // The peer exists just to obtain a port number that was free. It is destroyed at the end
        // of this block, before the call, so that nobody listens on the port any more.
        RawHttpPeer peer;
        port = peer.port();
    }
    try {
        api("http://127.0.0.1:" + std::to_string(port))->Ol_login("u", "p", "", "", 4, {}, "");
        FAIL();
    } catch (const SoapCallError &error) {
        EXPECT_EQ(error.kind(), Kind::Transport);
        // The kind alone would not do, since a timeout is Kind::Transport as well; the word
        // "refused" shows that the failure was recognized at once for what it was.
        EXPECT_NE(std::string(error.what()).find("refused"), std::string::npos) << error.what();
    }
}

// Unlike Outgoing_get, where an empty return counts as an empty text, this service treats an empty
// result like a missing one. The caller gets an exception instead of a message text that has been
// lost.
TEST(ShortLinkAnswer, EmptyOrMissingResultIsAFailure)
{
    // The first answer has a return element without content, the second has no return element;
    // both must end as Kind::NoResult.
    for (const std::string &inner : {std::string("<return xsi:type=\"xsd:string\"/>"), std::string()}) {
        RawHttpPeer peer(RawHttpPeer::soapResponse("<NS1:ReplaceShortLinkResponse xmlns:NS1=\"" + kSmsNs +
                                                   "\">" + inner + "</NS1:ReplaceShortLinkResponse>"));
        services::SoapOptions options = quickSoapOptions(2);
        options.shortLinkHost = "127.0.0.1:" + std::to_string(peer.port());
        try {
            services::BindShortLinkService({}, options)->ReplaceShortLink("<SHORTURL a>");
            FAIL() << inner;
        } catch (const SoapCallError &error) {
            EXPECT_EQ(error.kind(), Kind::NoResult);
        }
    }
}

// No peer is started, as the call has to fail on the configuration itself. The error shares
// Kind::InvalidUrl with unusable base URLs, so its text must name the setting to be filled in.
TEST(ShortLinkHost, UnsetHostFailsNamingTheSetting)
{
    try {
        services::BindShortLinkService({}, quickSoapOptions(2))->ReplaceShortLink("<SHORTURL a>");
        FAIL();
    } catch (const SoapCallError &error) {
        EXPECT_EQ(error.kind(), Kind::InvalidUrl);
        EXPECT_NE(std::string(error.what()).find("ShortLinkHost"), std::string::npos) << error.what();
    }
}

// Base URLs are checked before anything is sent.
class InvalidAddress : public ::testing::TestWithParam<std::pair<const char *, std::string>>
{
};

TEST_P(InvalidAddress, FailsBeforeSending)
{
    // Building the endpoint, binding the client and calling are all inside the try, so the test
    // accepts the exception from whichever step checks the address.
    try {
        services::BindBusinessAPI(services::ServiceUrl::businessEndpoint(GetParam().second), quickSoapOptions(2))
            ->Ol_login("u", "p", "", "", 4, {}, "");
        FAIL();
    } catch (const SoapCallError &error) {
        // The kind is what proves the early check: an address that got as far as a connection
        // attempt would end as Kind::Transport.
        EXPECT_EQ(error.kind(), Kind::InvalidUrl) << error.what();
    }
}

// Several rows sit just past a limit: 65536 is one more than the highest port, and "8o" ends in a
// letter, which a parser that stops at the first non-digit would accept as port 8. The trailing
// newline must be rejected, not trimmed. The first member of each pair becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    Addresses, InvalidAddress,
    ::testing::Values(std::pair{"Empty", std::string()}, std::pair{"NoScheme", std::string("127.0.0.1:8080")},
                      std::pair{"OtherScheme", std::string("ftp://127.0.0.1")},
                      std::pair{"NoHost", std::string("http://")},
                      std::pair{"OnlyPort", std::string("http://:80")},
                      std::pair{"Space", std::string("http://exa mple.com")},
                      std::pair{"TrailingNewline", std::string("http://example.com\n")},
                      std::pair{"ControlCharacter", std::string("http://exa\x01mple.com")},
                      std::pair{"PortZero", std::string("http://example.com:0")},
                      std::pair{"PortTooLarge", std::string("http://example.com:65536")},
                      std::pair{"PortNotNumeric", std::string("http://example.com:8o")},
                      std::pair{"UserInfo", std::string("http://user@example.com")},
                      std::pair{"UnclosedIpv6", std::string("http://[::1")},
                      std::pair{"NonAscii", std::string("http://ex\xC3\xA1mple.com")}),
    [](const auto &info) { return std::string(info.param.first); });

// The counterpart of the rejected addresses, which keeps the check from becoming too strict. The
// addresses go to the check directly, without binding a client.
TEST(ValidAddress, SchemeInAnyCaseHostsAndPortsPass)
{
    // Covers an upper-case scheme, a bracketed IPv6 host, the highest port 65535, a hyphen in the
    // host, and a base with a path or query.
    for (const char *url : {"http://example.com", "HTTPS://example.com:443/base", "http://[::1]:8080",
                            "http://10.0.0.1:65535/", "https://a-b.example.com/x?y=1"})
        EXPECT_EQ(services::ServiceUrl::problem(url), "") << url;
}

} // namespace
