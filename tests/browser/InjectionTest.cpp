/*
 * Sends texts made of quotes, backslashes, line breaks and script fragments through JsLiteral into
 * a script that runs in the console's page. Each row then checks two things: the page's function
 * received the identical string, and no code inside the text ran. The suite logs in one session
 * that all rows share, so a row measures calls against the count the earlier rows left behind.
 */
#include "ConsoleSession.h"
#include "JsLiteral.h"
#include "TFrmConsole.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

struct Hostile
{
    const char *name;
    QString text;
};

class HostileText : public ::testing::TestWithParam<Hostile>
{
protected:
    static void SetUpTestSuite()
    {
        session = new ConsoleSession;
        session->connect();
        // Kept in a flag so that every row can assert it at its own start and stop there when the
        // login failed.
        loggedIn = session->login();
    }
    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
    }
    static ConsoleSession *session;
    static bool loggedIn;
};
ConsoleSession *HostileText::session = nullptr;
bool HostileText::loggedIn = false;

TEST_P(HostileText, ReachesThePageAsTheSameText)
{
    ASSERT_TRUE(loggedIn);
    ConsoleSession &s = *session;
    const QString id = QStringLiteral("5511999999999@c.us");
    const QString text = GetParam().text;
    const qsizetype before = s.calls("WAPI.sendMessageToID").size();
    s.console->ExecuteJS(QStringLiteral("window.WAPI.sendMessageToID(") + JsLiteral(id) +
                             QStringLiteral(", ") + JsLiteral(text) + QStringLiteral(");"),
                         true);
    // A literal that broke the script's syntax would record no call, so such a row ends here
    // instead of reading an older row's arguments below.
    ASSERT_TRUE(
        waitUntil([&] { return s.calls("WAPI.sendMessageToID").size() == before + 1; }));
    const QJsonArray args = s.calls("WAPI.sendMessageToID").last().value("args").toArray();
    EXPECT_EQ(args.at(0).toString(), id);
    EXPECT_EQ(args.at(1).toString(), text);
    // Nothing here resets the flag, so a row that sets it also fails the rows after it in the
    // shared page.
    EXPECT_FALSE(s.eval("window.__pwned === true").toBool());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileText,
    ::testing::Values(Hostile{"DoubleQuotes", R"(say "hi")"},
                      Hostile{"SingleQuoteBreakout", R"('); window.__pwned = true; (')"},
                      Hostile{"DoubleQuoteBreakout", R"("); window.__pwned = true; (")"},
                      Hostile{"Backslashes", R"(C:\path\to\"file"\ \\)"},
                      Hostile{"TrailingBackslash", "ends with \\"},
                      Hostile{"LineBreaks", "one\r\ntwo\nthree\rfour"},
                      Hostile{"LineAndParagraphSeparators", QString::fromUtf16(u"a\u2028b\u2029c")},
                      Hostile{"ScriptEnd", "</script><script>window.__pwned = true</script>"},
                      Hostile{"TemplateAndComment", "${window.__pwned = true} `x` /* */ // end"},
                      Hostile{"ControlsAndNul", QString::fromUtf16(u"tab\tnul\u0000bell\u0007")},
                      Hostile{"Emoji", QString::fromUtf16(u"ol\u00e1 \U0001F600 \u4f60\u597d")}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
