// "Dovrelay -testsend" against the web client simulator: one message to the account's own number,
// the outcome and WhatsApp's message id on stdout, exit 0 only when WhatsApp accepted it; the
// business queue is never touched.
#include "ProgramRun.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

// One scenario: what the simulated page and the settings are given, and the exit code, output text
// and number of send calls that must follow.
struct TestSendRow
{
    const char *name;
    QStringList pageArguments;
    QStringList settings;
    int exitCode;
    const char *printed;
    int sends; // calls of the page's send function
};

class TestSend : public testing::TestWithParam<TestSendRow>
{
};

TEST_P(TestSend, SendsToTheOwnNumberAndExitsWithTheOutcome)
{
    const TestSendRow &row = GetParam();
    ProgramRun::Options options;
    // Two messages wait in the business queue, so the empty business record checked at the end
    // means they were left alone, not that there was nothing to fetch.
    options.messages = 2;
    options.arguments = QStringList {"-testsend"};
    options.pageArguments = row.pageArguments;
    options.extraSettings = row.settings;
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(120000)) << run.programOutput().right(3000).toStdString();
    const QString output = run.programOutput();
    EXPECT_EQ(run.process().exitCode(), row.exitCode) << output.right(3000).toStdString();
    EXPECT_TRUE(output.contains(QLatin1String(row.printed))) << output.right(3000).toStdString();
    const QList<QJsonObject> sends = run.pageCalls("WAPI.sendMessageToID");
    // A refused message still counts as a call: the Refused row expects one send together with
    // exit code 5. With no login the count is 0 and the loop below has nothing to check.
    ASSERT_EQ(sends.size(), row.sends);
    for (const QJsonObject &call : sends)
        EXPECT_EQ(call.value("args").toArray().at(0).toString(), "5511987654321@c.us");
    EXPECT_TRUE(run.businessRecord().isEmpty()) << "the queue is not loaded";
    EXPECT_TRUE(run.reports().isEmpty());
}

// The last argument names each case after its row, so a name must be unique and made of letters,
// digits or underscores, as GoogleTest requires. In the NeverLoggedIn row the 5 of
// TestSendLoginSeconds comes back in the expected text "within 5 s", so the two must be changed
// together.
INSTANTIATE_TEST_SUITE_P(
    Rows, TestSend,
    testing::Values(
        TestSendRow {"Accepted",
                     {"--knob", "scan=300"},
                     {},
                     0,
                     "Sent: WhatsApp accepted the test message, message id true_5511987654321@c.us_3EB0",
                     1},
        TestSendRow {"Refused",
                     {"--knob", "scan=300", "--knob", "refuse=[\"5511987654321\"]"},
                     {},
                     5,
                     "Not sent: refused",
                     1},
        TestSendRow {"NeverLoggedIn",
                     {"--knob", "scan=-1"},
                     {"TestSendLoginSeconds=5"},
                     4,
                     "Not sent: WhatsApp was not logged in and ready within 5 s",
                     0}),
    [](const testing::TestParamInfo<TestSendRow> &info) { return std::string(info.param.name); });

} // namespace
