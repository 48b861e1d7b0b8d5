/*
 * Checks the table of user-visible texts in its four languages against a fixture file, and the
 * filling of "%s" markers in them. The table, the language and the two addresses are state of the
 * whole process: SetTranslator and SetTextAddresses change them, and Txt and StatusTypeText read
 * them at each call. Tests therefore choose their language themselves, and those that change the
 * addresses put the defaults back. The test of the build-time texts needs a table to which no
 * language has been applied yet.
 */
#include "BridgeConstants.h"
#include "LocalizedTexts.h"

#include <QFile>
#include <QHash>
#include <gtest/gtest.h>

namespace {

// Indexed by the number of the TTextKey, so the order must follow the enum. The names are also the
// keys of the fixture file and the first part of the test names. A name left out would leave a
// null pointer at the end.
const char *const kKeyNames[kTextKeyCount] = {
    "TxtNotAfterInitialized",
    "TxtErrorConnectComponent",
    "TxtErrorCreateBrowser",
    "TxtNotConnected",
    "TxtConsoleNoScript",
    "TxtCefVersion",
    "TxtBatteryRange",
    "TxtNotAfterInitialized2",
    "TxtScriptVersion",
    "TxtScriptServerError",
    "TxtRepeatedCommand",
    "TxtUnknownScriptAnswer",
    "TxtNoQrCodeHandler",
    "TxtTerminatingCaption",
    "TxtTerminatingThreads",
    "TxtAskClose",
    "TxtLoadingQrCode",
    "TxtPointPhone",
    "TxtCancelServer",
    "TxtInvalidNumber",
    "TxtNotInDesigner",
    "TxtNoContactsExport",
    "TxtSaveContactsFailed",
    "TxtMethodAfterInit",
    "TxtFormNotFound",
    "TxtInvalidPath",
    "TxtGlobalCefMissing",
    "TxtClosingApp",
    "TxtUnknownError",
    "TxtComponentCaption",
    "TxtInitializing",
    "TxtUnknownClass",
    "TxtSslMissing",
    "TxtExportedFrom",
    "TxtContactSilenced",
    "TxtCapturedIn",
    "TxtPreviousSession",
    "TxtStatusInitialized",
    "TxtStatusInitializing",
    "TxtStatusDisconnected",
    "TxtStatusDisconnecting",
    "TxtStatusConnected",
    "TxtStatusConnectedDown",
    "TxtStatusConnecting",
    "TxtStatusNoPhone",
    "TxtStatusReaderCode",
    "TxtStatusTimeOut",
    "TxtStatusDestroying",
    "TxtStatusDestroy",
    "TxtNoContent",
    "TxtFileError",
    "TxtObjectType",
    "TxtDataSetNoConnection",
    "TxtUnlinkedConnection",
    "TxtInvalidAttribution",
    "TxtDeveloperNotice",
    "TxtAttachmentFolder",
    "TxtCreateDirError",
    "TxtSaveAttachmentError",
    "TxtGlobalCefNotInitialized",
    "TxtMemoryUsed",
    "TxtMemoryTotal",
    "TxtMemoryAvailable",
    "TxtMemoryLoad",
    "TxtLanConfig",
    "TxtType",
    "TxtServer",
    "TxtPort",
    "TxtUsername",
    "TxtPassword",
    "TxtAutoConfigScript",
    "TxtNoProxyFor",
    "TxtMaxConnections",
    "TxtCustomHeader",
    "TxtHeaderName",
    "TxtHeaderValue",
    "TxtSave",
    "TxtCancel",
    "TxtApplySettings",
    "TxtProtocol",
};

// Gives the code used in the fixture file and at the end of the test names.
const char *languageCode(TLanguageInject l)
{
    switch (l) {
    case TLanguageInject::TL_Portugues_BR:
        return "pt";
    case TLanguageInject::TL_English:
        return "en";
    case TLanguageInject::TL_Espanol:
        return "es";
    case TLanguageInject::TL_Farsi:
        return "fa";
    }
    return "";
}

// Contains "%s" and "%25" on purpose. An address put into a text before its markers are filled
// would lose its own "%s" to the first value.
const QString kUrl = QStringLiteral("https://addr.test/dl?x=%s%25");

// "<key>/<lang>" -> documented text, read from the fixture written from the documented texts.
const QHash<QString, QString> &fixture()
{
    // A static local, so the file is read and parsed once, at the first call.
    static const QHash<QString, QString> texts = [] {
        QHash<QString, QString> t;
        QFile f(QStringLiteral(TEXTS_FIXTURE));
        // A file that cannot be opened gives an empty table. The row tests would then skip their
        // comparison without a word, which is why FixtureLoaded checks the size.
        if (!f.open(QIODevice::ReadOnly))
            return t;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            if (raw.isEmpty() || raw.startsWith('#'))
                continue;
            const QList<QByteArray> cols = raw.split('\t');
            // A row has exactly three columns separated by tabs: key, language and text. Anything
            // else is ignored.
            if (cols.size() != 3)
                continue;
            QString text = QString::fromUtf8(cols[2]);
            // A text has to fit on one line of the file, so its line breaks are written there as a
            // backslash and a letter and are turned back here.
            text.replace(QLatin1String("\\r"), QLatin1String("\r"))
                .replace(QLatin1String("\\n"), QLatin1String("\n"));
            // Uses the address that the row tests set in SetUp, so texts with an address compare
            // equal.
            text.replace(QLatin1String("{url}"), kUrl);
            t.insert(QString::fromUtf8(cols[0]) + u'/' + QString::fromUtf8(cols[1]), text);
        }
        return t;
    }();
    return texts;
}

qsizetype markers(const QString &s)
{
    return s.count(QLatin1String("%s"));
}

// Runs first: the process-wide table before any language is applied.
TEST(TextTable, BuildTimeTextsBeforeAnyLanguage)
{
    EXPECT_EQ(Txt(TTextKey::TxtComponentCaption), QStringLiteral("VIdever component"));
    EXPECT_EQ(Txt(TTextKey::TxtPointPhone), QStringLiteral("Gerando QRCode..."));
    int empty = 0;
    for (int k = 0; k < kTextKeyCount; ++k)
        empty += Txt(TTextKey(k)).isEmpty() ? 1 : 0;
    // Of the 80 keys only the two checked above have a text at this point. The number holds only
    // while no SetTranslator call has run in the process, since that fills every key.
    EXPECT_EQ(empty, 78);
}

TEST(TextTable, FixtureLoaded)
{
    EXPECT_GE(fixture().size(), 110);
}

using KeyLang = std::tuple<int, TLanguageInject>;

class TextRows : public testing::TestWithParam<KeyLang>
{
protected:
    // Both addresses get the same value, so one replacement in the fixture covers them both.
    void SetUp() override { SetTextAddresses(kUrl, kUrl); }
    void TearDown() override { SetTextAddresses(DefaultComponentUrl(), DefaultFrameworkUrl()); }
};

TEST_P(TextRows, MatchesDocumentedText)
{
    const auto [k, lang] = GetParam();
    const auto key = TTextKey(k);
    const QString name = QString::fromLatin1(kKeyNames[k]);

    // The language under test is applied last, after two others, so a text left over from one of
    // those would show up as a difference. Each result is copied before the next switch.
    TTranslatorInject::SetTranslator(TLanguageInject::TL_Portugues_BR);
    const QString pt = Txt(key);
    TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
    const QString en = Txt(key);
    TTranslatorInject::SetTranslator(lang);
    const QString text = Txt(key);

    ASSERT_FALSE(text.isEmpty());
    const QString code = QString::fromLatin1(languageCode(lang));
    // Farsi is compared with the Portuguese text and not with the fixture. For the other languages
    // a key without a row in the fixture gets only the checks on emptiness, markers and addresses.
    if (lang == TLanguageInject::TL_Farsi) {
        EXPECT_EQ(text, pt) << "Farsi falls back to Portuguese";
    } else if (const auto it = fixture().constFind(name + u'/' + code); it != fixture().cend()) {
        EXPECT_EQ(text, *it);
    }
    // Each address in a text brings one "%s" of its own, which must not count. A text with one
    // address and two real markers has 3 in all, and 3 - 1 * 1 leaves 2. A translation with fewer
    // markers than the English text would drop a value.
    EXPECT_EQ(markers(text) - markers(kUrl) * text.count(kUrl), markers(en) - markers(kUrl) * en.count(kUrl))
        << "every language has the markers of the English text";
    EXPECT_EQ(text.count(kUrl), en.count(kUrl));
}

// Combines 80 keys with 4 languages into 320 cases, named like TxtSave_pt.
INSTANTIATE_TEST_SUITE_P(
    AllKeys, TextRows,
    testing::Combine(testing::Range(0, kTextKeyCount),
                     testing::Values(TLanguageInject::TL_Portugues_BR, TLanguageInject::TL_English,
                                     TLanguageInject::TL_Espanol, TLanguageInject::TL_Farsi)),
    [](const testing::TestParamInfo<KeyLang> &info) {
        return std::string(kKeyNames[std::get<0>(info.param)]) + "_" + languageCode(std::get<1>(info.param));
    });

TEST(TextTable, SpanishKeepsPortugueseWhereItHasNoText)
{
    TTranslatorInject::SetTranslator(TLanguageInject::TL_Espanol);
    EXPECT_EQ(Txt(TTextKey::TxtAttachmentFolder), QStringLiteral("VIdeverAnexos"));
    EXPECT_EQ(Txt(TTextKey::TxtStatusConnected), QStringLiteral("Servidor de servicio conectado"));
    for (TTextKey k : {TTextKey::TxtAttachmentFolder, TTextKey::TxtCreateDirError,
                       TTextKey::TxtSaveAttachmentError, TTextKey::TxtGlobalCefNotInitialized}) {
        // Copied before the switch to Portuguese, which replaces the text in the table. The end of
        // the loop goes back to Spanish for the next key.
        const QString es = Txt(k);
        TTranslatorInject::SetTranslator(TLanguageInject::TL_Portugues_BR);
        EXPECT_EQ(es, Txt(k));
        TTranslatorInject::SetTranslator(TLanguageInject::TL_Espanol);
    }
}

TEST(TextTable, LanguageChangeLeavesNothingBehind)
{
    TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
    QStringList english;
    for (int k = 0; k < kTextKeyCount; ++k)
        english << Txt(TTextKey(k));
    // Passes through two other languages before English returns. A key that one of them fills and
    // English does not replace would differ from the first list.
    TTranslatorInject::SetTranslator(TLanguageInject::TL_Espanol);
    TTranslatorInject::SetTranslator(TLanguageInject::TL_Portugues_BR);
    TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
    for (int k = 0; k < kTextKeyCount; ++k)
        EXPECT_EQ(Txt(TTextKey(k)), english[k]) << kKeyNames[k];
}

TEST(TextTable, StatusTextFollowsLanguageAtCall)
{
    TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
    EXPECT_EQ(StatusTypeText(TStatusType::Server_TimeOut), QStringLiteral("Unabke to connect (TimeOut)"));
    // The expected text is compared character by character, including the blank at its end.
    EXPECT_EQ(StatusTypeText(TStatusType::Server_Disconnecting),
              QStringLiteral("Disconnected from service server and VIdever "));
    EXPECT_EQ(StatusTypeText(TStatusType::Inject_Initialized),
              QStringLiteral("VIdever connected successfully to the service server"));
    TTranslatorInject::SetTranslator(TLanguageInject::TL_Portugues_BR);
    EXPECT_EQ(StatusTypeText(TStatusType::Server_ConnectingReaderCode),
              QStringLiteral("Aguardando leitura QR Code"));
    // Leaves English as the current language, because the setting outlasts the test.
    TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
}

// Markers are filled literally: a "%" in an address or a value is never read as a marker.
TEST(TextTable, MarkersFilledLiterally)
{
    TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
    // Both addresses contain markers, which must come through unchanged when the values are filled
    // in.
    SetTextAddresses(QStringLiteral("https://c.test/%s"), QStringLiteral("https://f.test/a%sb%d"));
    // The two values belong to the two version lines. If the address were searched for markers
    // too, its "%s" would take the first value and the second line would get none.
    EXPECT_EQ(Txt(TTextKey::TxtCefVersion, {QStringLiteral("%s1"), QStringLiteral("2%n")}),
              QStringLiteral(
                  "Your CEF4 version is not compatible, please update your library at https://f.test/a%sb%d"
                  "\r\nRequired version: %s1\r\nIdentified version: 2%n"));
    // The last 17 characters are just the address, so the text has to end with it.
    EXPECT_EQ(Txt(TTextKey::TxtScriptVersion).right(17), QStringLiteral("at https://c.test/%s").right(17));
    EXPECT_EQ(Txt(TTextKey::TxtInvalidPath, {QStringLiteral("/a/%s/b")}),
              QStringLiteral("The path /a/%s/b is invalid"));
    // With no value given, the marker stays visible in the text.
    EXPECT_EQ(Txt(TTextKey::TxtInvalidPath, {}), QStringLiteral("The path %s is invalid"));
    // The search goes on behind each inserted value. Starting again from the front would find the
    // "%s" just put in and give "x and %s".
    EXPECT_EQ(FillMarkers(QStringLiteral("%s and %s"), {QStringLiteral("%s"), QStringLiteral("x")}),
              QStringLiteral("%s and x"));
    SetTextAddresses(DefaultComponentUrl(), DefaultFrameworkUrl());
}

} // namespace
