// The clients against the business simulator on loopback: the whole road of login, paging, reports and
// short links, and each fault knob.
#include "IBusinessAPI.h"
#include "Ismswebservice.h"
#include "JsonAnswer.h"
#include "ProcessRunner.h"
#include "QuickSoapOptions.h"
#include "ServiceUrl.h"
#include "SimProcess.h"
#include "SoapCallError.h"
#include "TempDir.h"

#include <QProcess>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using services::JsonAnswer;
using services::SoapCallError;
using Kind = services::SoapCallError::Kind;

namespace {

// Builds a JSON queue whose ids run from 101 to 100 + count. Tests rely on these numbers to check
// order and to report on single messages.
QByteArray queueOf(int count)
{
    QByteArray json = "[";
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            json += ",";
        // Ids alternate between number and text, as the service may write them.
        const QByteArray id = QByteArray::number(100 + i);
        // Odd positions write the id as a number, even ones as text. For i = 2 the element has the
        // OutgoingID "102" in quotes, the body "Message 2" and the destination 5511910000002.
        json += "{\"OutgoingID\":" + (i % 2 ? id : "\"" + id + "\"") + ",\"MessageBody\":\"Message " +
                QByteArray::number(i) + "\",\"Destination\":\"55119" + QByteArray::number(10000000 + i) +
                "\"}";
    }
    return json + "]";
}

// Member `name` of the "params" of a record line.
std::string param(const std::string &record, const char *name)
{
    // member() returns a nested object as JSON text, so that text is parsed a second time to reach
    // the inner member. The two placeholder texts tell a missing parameter from a missing "params"
    // in a failure message.
    const auto params = JsonAnswer(record).member("params");
    return params ? JsonAnswer(*params).member(name).value_or("<missing>") : "<no params>";
}

std::string operation(const std::string &record)
{
    return JsonAnswer(record).member("operation").value_or("");
}

// Starts nothing by itself, because the queue and the fault knobs differ between tests. Each test
// calls start() first; until then m_sim and m_api are null.
class SimulatorTest : public ::testing::Test
{
protected:
    // Changes to m_options must be made before this call, which hands them to the bound client. An
    // empty `queue` starts the simulator without a queue file.
    void start(const QByteArray &queue, const QStringList &arguments = {})
    {
        const QString queueFile = queue.isEmpty() ? QString() : m_dir.write("queue.json", queue);
        m_sim = std::make_unique<SimProcess>(queueFile, m_dir.file("record.jsonl"), arguments);
        ASSERT_TRUE(m_sim->started());
        m_api =
            services::BindBusinessAPI(services::ServiceUrl::businessEndpoint(m_sim->baseUrl()), m_options);
    }

    // The first request of a paging run sends its position negated, so 20 would go out as -20.
    // Zero has no negative form, so -2147483647 is sent for it.
    std::string firstPage(int position)
    {
        return m_api->Outgoing_get(1000, "demo", "demo", 6, 0, 0, "0",
                                   position == 0 ? -2147483647 : -position, 20);
    }

    // Declared first, so it is destroyed last and the simulator's files stay in place while the
    // process runs.
    TempDir m_dir;
    services::SoapOptions m_options = quickSoapOptions(5);
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<services::IBusinessAPI> m_api;
};

TEST_F(SimulatorTest, LoginAcceptedAndRefused)
{
    start({});
    const auto accepted = services::readLoginAnswer(m_api->Ol_login("demo", "demo", "", "", 4, {}, ""));
    // The sign decides: zero or more accepts the login, a negative code refuses it.
    EXPECT_GE(accepted.ResultCode, 0);
    EXPECT_EQ(accepted.EntityId, 1000);

    const auto refused = services::readLoginAnswer(m_api->Ol_login("demo", "wrong", "", "", 4, {}, ""));
    EXPECT_LT(refused.ResultCode, 0);
    EXPECT_FALSE(refused.ResultMessage.empty());

    const auto records = m_sim->records();
    // The refused login is recorded too, so the simulator writes down what it received whatever
    // the outcome.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(param(records[0], "DeviceKind"), "4");
    // The empty list passed as the sixth argument still arrives as a typed array of length 0; it
    // is not left out of the request.
    EXPECT_EQ(param(records[0], "SystemInfo"), R"({"arrayType":"xsd:string[0]","items":[]})");
}

TEST_F(SimulatorTest, RefuseLoginKnobRefusesGoodCredentials)
{
    // The same credentials are accepted without the knob, so the refusal comes from the knob
    // alone.
    start({}, {"--refuse-login"});
    EXPECT_LT(services::readLoginAnswer(m_api->Ol_login("demo", "demo", "", "", 4, {}, "")).ResultCode, 0);
}

TEST_F(SimulatorTest, QueueOf45ReadPageByPageInBothPagingForms)
{
    start(queueOf(45));
    // The loader's paging: one first request of 20 from the negated position, then position and -1
    // while each answer holds exactly one message.
    std::vector<std::string> ids;
    JsonAnswer page(firstPage(0));
    ASSERT_EQ(page.shape(), JsonAnswer::Shape::Array);
    ASSERT_EQ(page.size(), 20u);
    // The ids are written both as numbers and as text, but member text looks the same for both, so
    // one comparison fits all of them.
    for (size_t i = 0; i < page.size(); ++i)
        ids.push_back(*page.memberAt(i, "OutgoingID"));
    // Equals the number of messages read so far, which is also the zero-based index of the next
    // one.
    int position = 20;
    // The limit of 100 ends the test if the simulator should go on answering one message for ever;
    // 26 rounds are enough here.
    for (int guard = 0; guard < 100; ++guard) {
        JsonAnswer next(m_api->Outgoing_get(1000, "demo", "demo", 6, 0, 0, "0", position, -1));
        ASSERT_EQ(next.shape(), JsonAnswer::Shape::Array);
        // Position 45 lies past the end of the queue, so its answer does not hold one message and
        // the run stops.
        if (next.size() != 1)
            break;
        ids.push_back(*next.memberAt(0, "OutgoingID"));
        ++position;
    }
    // Must be an ASSERT, because the loop below indexes `ids` up to 44.
    ASSERT_EQ(ids.size(), 45u);
    // Checking each id in order also covers the seam between the two forms: no message is repeated
    // or skipped after the twentieth.
    for (int i = 0; i < 45; ++i)
        EXPECT_EQ(ids[i], std::to_string(101 + i));

    const auto records = m_sim->records();
    // One page of 20, then 25 single requests for positions 20 to 44, then the last one at 45 that
    // finds nothing: 27 in all.
    ASSERT_EQ(records.size(), 1u + 25u + 1u);
    EXPECT_EQ(param(records[0], "LimitFrom"), "-2147483647");
    EXPECT_EQ(param(records[0], "LimitCount"), "20");
    EXPECT_EQ(param(records[1], "LimitFrom"), "20");
    EXPECT_EQ(param(records[1], "LimitCount"), "-1");
    EXPECT_EQ(param(records.back(), "LimitFrom"), "45");
    // Record 5 is one of the single requests, at position 24; the message type and status must be
    // sent in that form as well.
    EXPECT_EQ(param(records[5], "MessageType"), "6");
    EXPECT_EQ(param(records[5], "Status"), "0");
}

TEST_F(SimulatorTest, ReportsAreRecordedAndTakeMessagesOffTheQueue)
{
    start(queueOf(3), {"--keep-not-sent"});
    // The three reports use the statuses -1, 0 and 1. Of these only -1, with the text "Sent",
    // takes its message off the queue when --keep-not-sent is given.
    m_api->Outgoing_set(1000, "demo", "demo", 101, -1, "Sent", "5511910000001");
    m_api->Outgoing_set(1000, "demo", "demo", 102, 0, "Not connected to WhatsApp service server",
                        "5511910000002");
    // The text mixes two-byte and four-byte UTF-8 sequences, which must come through the SOAP call
    // and the record file byte for byte.
    m_api->Outgoing_set(1000, "demo", "demo", 103, 1,
                        "Ol\xC3\xA1 \xF0\x9F\x98\x80 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "5511910000003");

    const auto records = m_sim->records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(operation(records[0]), "Outgoing_set");
    EXPECT_EQ(param(records[0], "Status"), "-1");
    EXPECT_EQ(param(records[0], "ErrorMessage"), "Sent");
    EXPECT_EQ(param(records[1], "Status"), "0");
    EXPECT_EQ(param(records[2], "Status"), "1");
    EXPECT_EQ(param(records[2], "ErrorMessage"),
              "Ol\xC3\xA1 \xF0\x9F\x98\x80 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
    EXPECT_EQ(param(records[2], "Destination"), "5511910000003");

    // The sent one left; with --keep-not-sent the others stay.
    JsonAnswer rest(firstPage(0));
    // Three messages less the one reported as sent. The first left is 102, so the order of the
    // rest is kept.
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(*rest.memberAt(0, "OutgoingID"), "102");
}

TEST_F(SimulatorTest, OutgoingAddAppendsToTheQueue)
{
    start(queueOf(1));
    const JsonAnswer added(m_api->Outgoing_add(1000, "demo", "demo", 6, 0, 0, {}, "", "", 0, "5511900000009",
                                               "Added <SHORTURL x>"));
    // The queue held only 101, so the added message gets the next id. Comparing the optional
    // directly also fails cleanly when the member is absent.
    EXPECT_EQ(added.member("OutgoingID"), "102");
    JsonAnswer page(firstPage(0));
    ASSERT_EQ(page.size(), 2u);
    // The short-link tag is stored as it was sent; adding a message does not expand it.
    EXPECT_EQ(page.memberAt(1, "MessageBody"), "Added <SHORTURL x>");
    EXPECT_EQ(page.memberAt(1, "Destination"), "5511900000009");
}

TEST_F(SimulatorTest, WrongCredentialsGetAnObjectWithResultMessage)
{
    start(queueOf(2));
    // Only the password is wrong. A refusal arrives as a normal answer and not as an exception, so
    // a caller has to look at the shape before it reads the answer as a page.
    JsonAnswer answer(m_api->Outgoing_get(1000, "demo", "other", 6, 0, 0, "0", -2147483647, 20));
    EXPECT_EQ(answer.shape(), JsonAnswer::Shape::Object);
    EXPECT_TRUE(answer.member("ResultMessage").has_value());
}

TEST_F(SimulatorTest, NumbersArriveAsWritten)
{
    // The destination has 13 digits and does not fit 32 bits, so it is compared as text. The id is
    // small enough to be converted.
    start(R"([{"OutgoingID":7,"MessageBody":"x","Destination":5511987654321}])");
    JsonAnswer page(firstPage(0));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page.memberAt(0, "Destination"), "5511987654321");
    EXPECT_EQ(JsonAnswer::toInt32(*page.memberAt(0, "OutgoingID")), 7);
}

TEST_F(SimulatorTest, ShortLinksExpandedOnTheShortLinkEndpoint)
{
    start({});
    // A copy, so that the short-link host does not change the fixture's own options.
    services::SoapOptions options = m_options;
    options.shortLinkHost = m_sim->host();
    const auto service = services::BindShortLinkService({}, options);
    // The tag is in mixed case here and has text on both sides. It must be recognised all the
    // same, and the surrounding text must stay, including the accented letter before it.
    const std::string body = "Ol\xC3\xA1 <ShortUrl https://example.com/a> fim";
    const std::string expanded = service->ReplaceShortLink(body);
    EXPECT_EQ(expanded.rfind("Ol\xC3\xA1 https://sl.test/", 0), 0u) << expanded;
    EXPECT_EQ(expanded.substr(expanded.size() - 4), " fim");
    // This second call is also the reason why two records are expected below.
    EXPECT_EQ(service->ReplaceShortLink(body), expanded); // deterministic

    const auto records = m_sim->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(operation(records[0]), "ReplaceShortLink");
    EXPECT_EQ(param(records[0], "link"), body); // sent unchanged, not upper-cased
    EXPECT_EQ(JsonAnswer(records[0]).member("path"),
              "/isapi/talvesco/sendsmswebservice.dll/soap/Ismswebservice");
}

TEST_F(SimulatorTest, ThreadsCallingAtOnceEachUseTheirOwnContext)
{
    // Twenty messages fill a page exactly, so a size of 20 shows that a thread received a complete
    // answer.
    start(queueOf(20));
    constexpr int kThreads = 4, kCalls = 15;
    // Atomic because all the threads add to it. They only count, and the checks are made on the
    // main thread after the joins.
    std::atomic<int> pages{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i)
                if (JsonAnswer(firstPage(0)).size() == 20)
                    ++pages;
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(pages, kThreads * kCalls);
    // 4 threads with 15 calls each make 60 requests. A lost or repeated request would change this
    // number even if each page looked right.
    EXPECT_EQ(m_sim->records().size(), static_cast<size_t>(kThreads * kCalls));
}

TEST_F(SimulatorTest, CommandLineToolPrintsTheAnswerOrTheFailure)
{
    start(queueOf(1));
    const QString tool = ProcessRunner::binaryDir() + "/src/services/dovrelay-call";
    // Runs the tool once and returns its exit code. `out` and `err` are overwritten by each run,
    // so they have to be checked before the next one.
    const auto run = [&](const QStringList &args, QByteArray &out, QByteArray &err) {
        QProcess process;
        process.start(tool, args);
        EXPECT_TRUE(process.waitForFinished(30000));
        out = process.readAllStandardOutput();
        err = process.readAllStandardError();
        return process.exitCode();
    };
    QByteArray out, err;
    const QString base = QString::fromStdString(m_sim->baseUrl());
    EXPECT_EQ(run({"Ol_login", base, "demo", "demo"}, out, err), 0);
    // The tool's output is trimmed so that a line end after the answer does not become part of the
    // text to parse.
    EXPECT_EQ(services::readLoginAnswer(out.trimmed().toStdString()).EntityId, 1000);

    EXPECT_EQ(run({"Outgoing_get", base, "1000", "demo", "demo", "-2147483647", "20"}, out, err), 0);
    EXPECT_EQ(JsonAnswer(out.trimmed().toStdString()).size(), 1u);

    EXPECT_EQ(run({"ReplaceShortLink", QString::fromStdString(m_sim->host()), "a <SHORTURL b>"}, out, err),
              0);
    EXPECT_TRUE(out.startsWith("a https://sl.test/")) << out.toStdString();

    // The blank in the host makes the address invalid. The tool must report that on its error
    // output with exit code 1.
    EXPECT_EQ(run({"Outgoing_set", "http://a b", "1", "u", "p", "1", "-1", "Sent", "1"}, out, err), 1);
    EXPECT_TRUE(err.contains("Invalid service address")) << err.toStdString();

    EXPECT_EQ(run({"--help"}, out, err), 0);
    EXPECT_TRUE(out.contains("Outgoing_set")) << out.toStdString();

    const auto records = m_sim->records();
    // The login, the page and the short link. The help run sends nothing either.
    ASSERT_EQ(records.size(), 3u); // the refused address sent nothing
    EXPECT_EQ(param(records[0], "DeviceKind"), "4");
}

TEST_F(SimulatorTest, StopsCleanlyOnSigterm)
{
    start({});
    // stop() gives 0 only when the child ends by itself with code 0. A child that is ended by the
    // signal, or that has to be killed, gives -1.
    EXPECT_EQ(m_sim->stop(), 0);
}

// Each fault knob reaches the caller as a failure of its kind (or, for broken JSON, as text that is not
// JSON).
struct KnobCase
{
    const char *name;
    QStringList arguments;
    // In seconds. It is 1 for the rows that must run into the timeout, which keeps the test short,
    // and 5 for the others.
    int receiveTimeout;
    // When false, the call must return text that is not JSON, and `kind` and `textPart` are not
    // looked at.
    bool fails;
    Kind kind;
    const char *textPart;
};

// Takes the parameter through WithParamInterface, because SimulatorTest already derives from Test
// and TestWithParam would bring in a second Test base.
class FaultKnob : public SimulatorTest, public ::testing::WithParamInterface<KnobCase>
{
};

TEST_P(FaultKnob, ReachesTheCaller)
{
    const KnobCase &c = GetParam();
    // Set before start(), which passes the options to the client; a later change would come after
    // the binding.
    m_options.receiveTimeoutSeconds = c.receiveTimeout;
    start(queueOf(2), c.arguments);
    if (!c.fails) {
        EXPECT_EQ(JsonAnswer(firstPage(0)).shape(), JsonAnswer::Shape::NotJson);
        return;
    }
    try {
        firstPage(0);
        // FAIL() records the failure and leaves the test without throwing, so the handler below
        // does not see it.
        FAIL() << "the call succeeded";
    } catch (const SoapCallError &error) {
        EXPECT_EQ(error.kind(), c.kind) << error.what();
        EXPECT_NE(std::string(error.what()).find(c.textPart), std::string::npos) << error.what();
    }
    // The knob names one operation: the others still work.
    if (c.arguments.contains("--fault-on")) {
        // Run with the same client after its failed call, so this also shows that the client can
        // still be used.
        EXPECT_GE(services::readLoginAnswer(m_api->Ol_login("demo", "demo", "", "", 4, {}, "")).ResultCode,
                  0);
    }
}

// The slow row delays by 3000 ms against a limit of one second, so the client gives up first and
// reports the same kind of failure as for no answer at all. The Transport kind in the broken JSON
// row only fills the field.
INSTANTIATE_TEST_SUITE_P(
    Knobs, FaultKnob,
    ::testing::Values(
        KnobCase{"SlowBeyondTheReceiveTimeout", {"--slow", "3000"}, 1, true, Kind::Transport, "in time"},
        KnobCase{"NeverAnswers", {"--hang"}, 1, true, Kind::Transport, "in time"},
        KnobCase{"SoapFault", {"--soap-fault", "Queue locked"}, 5, true, Kind::Fault, "Queue locked"},
        KnobCase{"Http500", {"--http500"}, 5, true, Kind::Http, "500"},
        KnobCase{
            "OnlyTheNamedOperation", {"--fault-on", "Outgoing_get", "--http500"}, 5, true, Kind::Http, "500"},
        KnobCase{"BrokenJson", {"--broken-json"}, 5, false, Kind::Transport, ""}),
    [](const ::testing::TestParamInfo<KnobCase> &info) { return std::string(info.param.name); });

TEST_F(SimulatorTest, SlowWithinTheTimeoutStillAnswers)
{
    // A delay of 300 ms, a tenth of the one in the failing row, must not be taken for a failure.
    start(queueOf(1), {"--slow", "300"});
    EXPECT_EQ(JsonAnswer(firstPage(0)).size(), 1u);
}

} // namespace
