// One message handed to the bridge: whatever way the bridge answers (its flag, a refusal, a warning,
// an outcome it could not learn) comes out as one outcome value.
#include "FakeBridge.h"
#include "SendStep.h"

#include <gtest/gtest.h>

namespace {

struct StepCase
{
    const char *name;
    std::function<void(FakeBridge &, const QString &, bool &)> answer;
    SendStep::Outcome::Kind kind;
    RelayRow::State state;
    QString status;
    int reportStatus;
    QString reportText;
};

class SendStepAnswers : public ::testing::TestWithParam<StepCase>
{
};

TEST_P(SendStepAnswers, BecomeOneOutcome)
{
    TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
    const StepCase &c = GetParam();
    FakeBridge bridge;
    bridge.messageId = "wamid-1";
    bridge.onSend = [&](const QString &number, bool &sent) { c.answer(bridge, number, sent); };
    SendStep step;
    const SendStep::Outcome o = step.run(&bridge, "5511900000001", "hello\r\n", {});
    EXPECT_EQ(bridge.sentTo, QStringList {"5511900000001@c.us"});
    EXPECT_EQ(bridge.sentTexts, QStringList {"hello\r\n"});
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.state, c.state);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.reportStatus, c.reportStatus);
    EXPECT_EQ(o.reportText, c.reportText);
    EXPECT_EQ(o.messageId, c.kind == SendStep::Outcome::Kind::Sent ? "wamid-1" : "");
    EXPECT_EQ(o.ticket, c.kind == SendStep::Outcome::Kind::Unknown ? bridge.ticket : "");
    emit bridge.OnErroAndWarning(&bridge, "late", "");
    EXPECT_EQ(step.run(&bridge, "5511900000001", "again", {}).kind, c.kind) << "no warning of an earlier step counts";
}

const QString kNotConnected = QStringLiteral("Not connected to WhatsApp service server");
const QString kUnknown = QStringLiteral("Outcome unknown: no answer");

INSTANTIATE_TEST_SUITE_P(
    Rows, SendStepAnswers,
    ::testing::Values(
        StepCase {"sent", [](FakeBridge &, const QString &, bool &sent) { sent = true; }, SendStep::Outcome::Kind::Sent,
                  RelayRow::State::Sent, "Send", -1, "Sent"},
        StepCase {"notSent", [](FakeBridge &, const QString &, bool &) {}, SendStep::Outcome::Kind::NotSent,
                  RelayRow::State::Waiting, "Not Send", 0, kNotConnected},
        // The bridge's own not-connected text is the one a later SEND takes again.
        StepCase {"bridgeNotConnected",
                  [](FakeBridge &, const QString &, bool &) {
                      throw std::runtime_error(Txt(TTextKey::TxtNotConnected).toStdString());
                  },
                  SendStep::Outcome::Kind::Failed, RelayRow::State::NotConnected, kNotConnected, 0, kNotConnected},
        StepCase {"refused", [](FakeBridge &, const QString &, bool &) { throw std::runtime_error("Number is blocked"); },
                  SendStep::Outcome::Kind::Failed, RelayRow::State::Failed, "Number is blocked", 1, "Number is blocked"},
        StepCase {"argumentWarning",
                  [](FakeBridge &b, const QString &, bool &) { emit b.OnErroAndWarning(&b, "Invalid number", "5511"); },
                  SendStep::Outcome::Kind::Failed, RelayRow::State::Failed, "Invalid number: 5511", 1,
                  "Invalid number: 5511"},
        StepCase {"unknown", [](FakeBridge &, const QString &, bool &) { throw SendOutcomeUnknown(kUnknown.toStdString()); },
                  SendStep::Outcome::Kind::Unknown, RelayRow::State::Unknown, kUnknown, 1, kUnknown}),
    [](const ::testing::TestParamInfo<StepCase> &info) { return std::string(info.param.name); });

TEST(SendStep, ABridgeNotReadyOrARefusedJournalWriteAsksNoPage)
{
    TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
    FakeBridge bridge;
    SendStep step;
    bridge.status = TStatusType::Server_Disconnected;
    SendStep::Outcome o = step.run(&bridge, "5511900000001", "x", {});
    EXPECT_EQ(o.state, RelayRow::State::NotConnected) << o.status.toStdString();
    EXPECT_EQ(o.reportStatus, 0);

    bridge.status = TStatusType::Inject_Initialized;
    o = step.run(&bridge, "5511900000001", "x", [] { return QStringLiteral("disk full"); });
    EXPECT_EQ(o.state, RelayRow::State::Failed);
    EXPECT_EQ(o.reportText, "disk full");
    EXPECT_TRUE(bridge.sentTo.isEmpty());

    EXPECT_EQ(step.run(nullptr, "5511900000001", "x", {}).status, kNotConnected);
}

} // namespace
