/*
 * Passes the output of JsLiteral to a real Qt WebEngine page and compares what the script engine
 * reads with the text that went in. Both sides are turned into lists of UTF-16 codes, on the C++
 * side by codesOf and in the page by the function in kCodes. Each text is tried twice, as an
 * argument in a script that is run and as part of a script element in a loaded page. A last test
 * looks at the literal itself without a page.
 */
#include "JsLiteral.h"

#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct LiteralCase
{
    const char *label;
    QString text;
};

// Gives the units as decimal numbers, so "a\n" becomes "97,10". Comparing numbers also works for
// lone surrogates, which might not survive the way back from the page as text.
QString codesOf(const QString &s)
{
    QStringList parts;
    for (const QChar c : s)
        parts << QString::number(c.unicode());
    return parts.join(u',');
}

// The real page engine decides: the literal must evaluate to the very same UTF-16 units, also
// when it stands inside a <script> element of a page.
class PageEngine : public testing::TestWithParam<LiteralCase>
{
protected:
    // One profile and one page serve every case of the suite, so a value that a page sets on
    // window stays until the next load.
    static void SetUpTestSuite()
    {
        s_profile = new QWebEngineProfile();
        s_page = new QWebEnginePage(s_profile);
    }
    static void TearDownTestSuite()
    {
        // The page has to go before its profile, because Qt requires a profile to outlive the
        // pages that use it.
        delete s_page;
        delete s_profile;
        s_page = nullptr;
        s_profile = nullptr;
    }

    // Makes the asynchronous call look synchronous: the callback stores the value and ends the
    // local event loop that exec() is waiting in.
    static QVariant evaluate(const QString &script)
    {
        QVariant result;
        QEventLoop loop;
        s_page->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            loop.quit();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        return result;
    }

    static bool load(const QString &html)
    {
        bool ok = false;
        QEventLoop loop;
        // Connected before setHtml, so the signal cannot be missed.
        auto c = QObject::connect(s_page, &QWebEnginePage::loadFinished, [&](bool r) {
            ok = r;
            loop.quit();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        s_page->setHtml(html);
        loop.exec();
        // The page lives on after this call, while the lambda refers to local variables. Without
        // this line the next load would call it again with those variables gone.
        QObject::disconnect(c);
        return ok;
    }

    static inline QWebEngineProfile *s_profile = nullptr;
    static inline QWebEnginePage *s_page = nullptr;
};

// The page's counterpart of codesOf, with the same comma-separated format. It is an expression, so
// a bracketed argument can follow it directly.
const char *const kCodes =
    "(function(s){var a=[];for(var i=0;i<s.length;i++)a.push(s.charCodeAt(i));return a.join(',');})";

TEST_P(PageEngine, EvaluatesToSameText)
{
    const QString literal = JsLiteral(GetParam().text);
    EXPECT_EQ(evaluate(QString::fromLatin1(kCodes) + u'(' + literal + u')').toString(),
              codesOf(GetParam().text));
}

TEST_P(PageEngine, SurvivesInsideScriptElement)
{
    const QString literal = JsLiteral(GetParam().text);
    // The second assignment stands behind the literal in the same script element. If the literal
    // closed the element or broke the syntax, window.after would not become 1. The "scriptClose"
    // text would even set it to 2.
    ASSERT_TRUE(load(QStringLiteral("<html><body><script>window.v = ") + literal +
                     QStringLiteral(";window.after = 1;</script></body></html>")));
    EXPECT_EQ(evaluate(QStringLiteral("window.after")).toInt(), 1) << "script element ended early";
    EXPECT_EQ(evaluate(QString::fromLatin1(kCodes) + QStringLiteral("(window.v)")).toString(),
              codesOf(GetParam().text));
}

// The "nul" text is written in two pieces because "\01" would be read as one octal escape. Its
// length of 4 is passed, since the zero character would otherwise end it. The surrogate rows hold
// halves without a partner or in the wrong order, which are valid in a JavaScript string but not
// in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageEngine,
    testing::Values(LiteralCase{"plain", "Olá, tudo bem?"}, LiteralCase{"empty", ""},
                    LiteralCase{"quotes", "\"'`${x}\""}, LiteralCase{"backslashes", "\\\\n\\"},
                    LiteralCase{"lineBreaks", "a\r\nb\nc\rd\te"},
                    LiteralCase{"lineSeparators", QString::fromUtf8("a\xE2\x80\xA8"
                                                                    "b\xE2\x80\xA9"
                                                                    "c")},
                    LiteralCase{"scriptClose", "</script><script>window.after=2</script><!--"},
                    LiteralCase{"nul", QString::fromLatin1("a\0"
                                                           "1b",
                                                           4)},
                    LiteralCase{"controls", QString::fromLatin1("\x01\x1b\x7f\x08\x0c\x0b", 6)},
                    LiteralCase{"emojiPair", QString::fromUtf8("\xF0\x9F\x98\x80")},
                    LiteralCase{"loneHigh", QString(QChar(0xD83D)) + u'x'},
                    LiteralCase{"loneLow", QString(u'x') + QChar(0xDE00)},
                    LiteralCase{"reversedPair", QString(QChar(0xDE00)) + QChar(0xD83D)},
                    LiteralCase{"codeLooking", "\");alert(1);(\""}),
    [](const testing::TestParamInfo<LiteralCase> &info) { return std::string(info.param.label); });

TEST(JsLiteral, OutputIsQuotedAndFreeOfRawBreaks)
{
    const QString out = JsLiteral(QString::fromUtf8("a\"\n\xE2\x80\xA8</script>") + QChar(0xD800));
    EXPECT_TRUE(out.startsWith(u'"'));
    EXPECT_TRUE(out.endsWith(u'"'));
    EXPECT_FALSE(out.contains(u'\n'));
    EXPECT_FALSE(out.contains(QChar(0x2028)));
    // With no "<" in the literal, neither a closing script tag nor an opening HTML comment can
    // occur in it, whatever the text contains.
    EXPECT_FALSE(out.contains(u'<'));
    // A lone surrogate has to be written as an escape, because it cannot be encoded when the
    // script is turned into UTF-8.
    EXPECT_FALSE(out.contains(QChar(0xD800)));
}

} // namespace
