#include "CommandLine.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "ProgramArguments.h"
#include "SecretStore.h"
#include "SimulatorProcess.h"
#include "TCEFConfig.h"
#include "TempDir.h"
#include "WindowOverCore.h"
#include "Tfrminifile.h"
#include "Tfrmmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

class SettingsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("DOVRELAY_KEY_FILE", dir.file("secret.key").toLocal8Bit());
        GlobalCEFApp = std::make_unique<TCEFConfig>(dir.path());
        m_oldHandler = Dialogs::setHandler([this](const Dialogs::Request &r) {
            messages << r.text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        Dialogs::setHandler(m_oldHandler);
        GlobalCEFApp.reset();
        ProgramArguments::set({});
    }
    std::unique_ptr<Tfrmmain> mainWith(const QStringList &args)
    {
        ProgramArguments::set(args);
        return windowOverNewCore();
    }
    platform::IniFile settings() const { return platform::IniFile(dir.file("Settings.ini").toStdString()); }
    std::string stored(const char *key) const { return settings().readString("Settings", key, "<none>"); }
    std::optional<std::string> storedPassword() const
    {
        return platform::SecretStore(dir.file("secret.key").toStdString()).unprotect(stored("Password"));
    }

    TempDir dir;
    QStringList messages;

private:
    Dialogs::Handler m_oldHandler;
};

TEST_F(SettingsFixture, NoFileAndNoArgumentsWritesNothing)
{
    auto main = mainWith({});
    inside(*main->Core()).ReadCommandLine();
    EXPECT_TRUE(inside(*main->Core()).isNoIniFile());
    EXPECT_FALSE(inside(*main->Core()).AutoAdjustNumber());
    EXPECT_EQ(inside(*main->Core()).delayBetweenMessagesInSeconds(), 0);
    EXPECT_FALSE(QFile::exists(dir.file("Settings.ini")));
    EXPECT_TRUE(messages.isEmpty());
}

// One Settings.ini content and what the core must hold after the constructor has read it; name
// becomes the test's suffix.
struct FileCase
{
    const char *name;
    QByteArray file;
    bool autoAdjust;
    int delay;
};

class IniFileReadRows : public SettingsFixture, public ::testing::WithParamInterface<FileCase>
{
};

TEST_P(IniFileReadRows, ReadsAsDocumented)
{
    dir.write("Settings.ini", GetParam().file);
    auto main = mainWith({});
    EXPECT_FALSE(inside(*main->Core()).isNoIniFile());
    EXPECT_EQ(inside(*main->Core()).AutoAdjustNumber(), GetParam().autoAdjust);
    EXPECT_EQ(inside(*main->Core()).delayBetweenMessagesInSeconds(), GetParam().delay);
    EXPECT_TRUE(settings().valueExists("Settings", "delayBetweenMessagesInSeconds"));
}

// Only 1 switches the adjustment on, so 2 gives false just as 0 does, but "yes" is no number and
// falls back to the default, true. A delay of -30 is read as 0. The garbage row passes its length
// of 10 explicitly, because its first byte is a null and a plain string conversion would stop
// there and yield an empty file.
INSTANTIATE_TEST_SUITE_P(
    Rows, IniFileReadRows,
    ::testing::Values(FileCase {"missingKeysMeanOnAndDelayWritten", "[Settings]\r\nURL=x\r\n", true, 0},
                      FileCase {"one", "[Settings]\r\nAutoAdjustNumber=1\r\ndelayBetweenMessagesInSeconds=7\r\n", true, 7},
                      FileCase {"twoIsOff", "[Settings]\r\nAutoAdjustNumber=2\r\n", false, 0},
                      FileCase {"zeroIsOff", "[Settings]\r\nAutoAdjustNumber=0\r\n", false, 0},
                      FileCase {"notANumberIsTheDefault", "[Settings]\r\nAutoAdjustNumber=yes\r\n", true, 0},
                      FileCase {"negativeDelayIsNone", "[Settings]\r\ndelayBetweenMessagesInSeconds=-30\r\n", true, 0},
                      FileCase {"garbage", QByteArray("\x00\x01\xff[[[\n==\n", 10), true, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// One argument list with the state expected afterwards, both in the core and, when fileWritten is
// set, in Settings.ini.
struct ArgsCase
{
    const char *name;
    QStringList args;
    QString url, user, password;
    int entityId;
    // True when the arguments are refused; the close request and the CommandLineRefused exit code
    // must then appear together.
    bool closeAsked;
    QString message; // expected single message, empty for none
    // Independent of closeAsked: a refused entity ID or address still lets the remaining values be
    // written, whereas a line break in a value stops the write altogether.
    bool fileWritten;
};

class CommandLineRows : public SettingsFixture, public ::testing::WithParamInterface<ArgsCase>
{
};

TEST_P(CommandLineRows, TakesTheArguments)
{
    const ArgsCase &c = GetParam();
    auto main = mainWith(c.args);
    QSignalSpy close(main->Core(), &RelayCore::closeRequested);
    inside(*main->Core()).ReadCommandLine();
    EXPECT_EQ(inside(*main->Core()).firstArgument(), c.args.value(0).toLower());
    EXPECT_EQ(inside(*main->Core()).Urlname(), c.url);
    EXPECT_EQ(inside(*main->Core()).UserName(), c.user);
    EXPECT_EQ(inside(*main->Core()).Password(), c.password);
    EXPECT_EQ(inside(*main->Core()).EntityID(), c.entityId);
    EXPECT_EQ(close.count() > 0, c.closeAsked);
    EXPECT_EQ(main->RunExitCode() == ExitCode::CommandLineRefused, c.closeAsked);
    EXPECT_EQ(messages.join("|"), c.message);
    ASSERT_EQ(QFile::exists(dir.file("Settings.ini")), c.fileWritten);
    if (!c.fileWritten)
        return;
    EXPECT_EQ(QString::fromStdString(stored("URL")), c.url);
    EXPECT_EQ(QString::fromStdString(stored("Username")), c.user);
    EXPECT_EQ(storedPassword(), std::optional<std::string>(c.password.toStdString()));
    EXPECT_EQ(settings().readInteger("Settings", "EntityID", -99), c.entityId);
    EXPECT_TRUE(inside(*main->Core()).AutoAdjustNumber()) << "a first run adjusts numbers like every later one";
}

// Keys match in any case and a value starts after the first equals sign, so PassWord=p=w=x yields
// p=w=x. An argument without an equals sign is skipped, while password= sets an empty value. With
// entityid=12a the ID stays 0, a message appears and closing is asked, yet the URL, user and
// password are stored. The 20-digit ID is refused as well, but -5 is taken. When address and ID
// are both bad, the address message comes first. In the line-break row the good password still
// reaches the core although no file appears.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineRows,
    ::testing::Values(
        ArgsCase {"mixedCaseKeysValuesKeepTheirCase",
                  {"-AutoSend", "SoapUrl=http://Host/Api", "EntityID=42", "UserName=Ana", "PassWord=p=w=x"},
                  "http://Host/Api", "Ana", "p=w=x", 42, false, "", true},
        ArgsCase {"autosendAloneWritesNothing", {"-autosend"}, "", "", "", 0, false, "", false},
        ArgsCase {"otherFirstArgumentIsNotUnattended", {"-manual", "username=x"}, "", "", "", 0, false, "", false},
        ArgsCase {"entityIdWithLetter",
                  {"-autosend", "soapurl=http://u", "entityid=12a", "username=n", "password=p"},
                  "http://u", "n", "p", 0, true, "Incorrect EntityId in params", true},
        ArgsCase {"entityIdOf20Digits", {"-autosend", "entityid=12345678901234567890"}, "", "", "", 0, true,
                  "Incorrect EntityId in params", true},
        ArgsCase {"negativeEntityId", {"-autosend", "entityid=-5"}, "", "", "", -5, false, "", true},
        ArgsCase {"withoutEqualsIgnoredEmptyValueTaken",
                  {"-autosend", "username", "password=", "username=José/ação"}, "", "José/ação", "", 0, false, "", true},
        // The service clients' address rules; a refused address keeps the URL the file had.
        ArgsCase {"soapurlNotAnAddress",
                  {"-autosend", "soapurl=notaurl", "entityid=7", "username=n", "password=p"}, "", "n", "p", 7, true,
                  "Invalid service address: the address must begin with http:// or https://.", true},
        ArgsCase {"soapurlEmpty", {"-autosend", "soapurl=", "entityid=7"}, "", "", "", 7, true,
                  "Invalid service address: the address must begin with http:// or https://.", true},
        ArgsCase {"soapurlPortOutOfRange", {"-autosend", "soapurl=http://h:99999"}, "", "", "", 0, true,
                  "Invalid service address: the address has an invalid port.", true},
        ArgsCase {"soapurlOutsideAscii", {"-autosend", "soapurl=http://José/ação"}, "", "", "", 0, true,
                  "Invalid service address: the address contains a character outside ASCII.", true},
        ArgsCase {"soapurlSpace", {"-autosend", "soapurl=http://h /api"}, "", "", "", 0, true,
                  "Invalid service address: the address contains a space or a control character.", true},
        ArgsCase {"soapurlIpv6PortPathTaken", {"-autosend", "SOAPURL=HTTPS://[::1]:8443/Api"}, "HTTPS://[::1]:8443/Api",
                  "", "", 0, false, "", true},
        ArgsCase {"soapurlAndEntityIdBothRefused", {"-autosend", "soapurl=ftp://h", "entityid=x"}, "", "", "", 0, true,
                  "Invalid service address: the address must begin with http:// or https://.|Incorrect EntityId in params",
                  true},
        ArgsCase {"unknownKeysIgnored", {"-autosend", "colour=red", "=x"}, "", "", "", 0, false, "", true},
        ArgsCase {"lineBreakInValueWritesNothing", {"-autosend", "username=a\r\n[Evil]", "password=p"}, "", "", "p", 0,
                  true, "Invalid value in params: username holds a line break", false}),
    [](const auto &info) { return std::string(info.param.name); });

// Identifiers and the entity id: ASCII digits with an optional sign and nothing around them, within 32 bits.
TEST(DecimalInt32, TakesOnlyPlainDigitsWithinRange)
{
    const struct
    {
        const char16_t *text;
        std::optional<qint32> value;
    } cases[] = {
        {u"0", 0},
        {u"+7", 7},
        {u"-007", -7},
        {u"2147483647", 2147483647},
        {u"-2147483648", std::numeric_limits<qint32>::min()},
        {u"2147483648", std::nullopt},
        {u"-2147483649", std::nullopt},
        {u"", std::nullopt},
        {u"+", std::nullopt},
        {u"-", std::nullopt},
        {u"+-5", std::nullopt},
        {u" 5", std::nullopt},
        {u"5 ", std::nullopt},
        {u"5\n", std::nullopt},
        {u"1e3", std::nullopt},
        {u"0x1A", std::nullopt},
        {u"\u0663", std::nullopt}, // a digit, but not an ASCII one
    };
    for (const auto &c : cases)
        EXPECT_EQ(decimalInt32(QString::fromUtf16(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}

TEST_F(SettingsFixture, RefusedAddressKeepsTheStoredUrlAndWritesTheOtherValues)
{
    dir.write("Settings.ini", "[Settings]\r\nURL=http://old.example/api\r\nEntityID=3\r\n");
    auto main = mainWith({"-autosend", "soapurl=notaurl", "username=ana"});
    inside(*main->Core()).ReadCommandLine();
    EXPECT_EQ(inside(*main->Core()).Urlname(), "http://old.example/api");
    EXPECT_EQ(stored("URL"), "http://old.example/api");
    EXPECT_EQ(stored("Username"), "ana");
    EXPECT_EQ(settings().readInteger("Settings", "EntityID", 0), 3);
}

// File content and whether it must be set aside under a new name before the program writes its own
// settings.
struct UnreadableCase
{
    const char *name;
    QByteArray bytes;
    bool copied;
};

class UnreadableFileRows : public SettingsFixture, public ::testing::WithParamInterface<UnreadableCase>
{
};

// 64 KB that no INI reader makes a key of: no "=" anywhere.
QByteArray noise()
{
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(19);
    QByteArray out(65536, '\0');
    for (char &c : out)
        do
            c = char(random() & 0xff);
        while (c == '=');
    return out;
}

TEST_P(UnreadableFileRows, FileWithoutAnyKeyIsCopiedAsideBeforeTheFirstWrite)
{
    const UnreadableCase &c = GetParam();
    QDir(dir.path()).mkdir("LogVidever");
    GlobalCEFApp->SetLogConsole(dir.file("LogVidever") + "/");
    dir.write("Settings.ini", c.bytes);
    auto main = mainWith({"-autosend", "username=ana"});
    inside(*main->Core()).ReadCommandLine();
    const QStringList copies = QDir(dir.path()).entryList({"Settings.ini.unreadable-*"});
    QString log;
    for (const QString &f : QDir(dir.file("LogVidever")).entryList({"ConsoleMessage*.log"}))
        log += QString::fromUtf8(dir.read("LogVidever/" + f));
    if (!c.copied) {
        EXPECT_TRUE(copies.isEmpty()) << copies.join(",").toStdString();
        EXPECT_FALSE(log.contains("unreadable-"));
        return;
    }
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(QRegularExpression("^Settings\\.ini\\.unreadable-\\d{8}-\\d{6}$").match(copies[0]).hasMatch())
        << copies[0].toStdString();
    EXPECT_EQ(dir.read(copies[0]), c.bytes) << "byte for byte";
    EXPECT_TRUE(log.contains(copies[0])) << log.toStdString();
    EXPECT_EQ(stored("Username"), "ana") << "the program goes on with a file of its own";
    mainWith({}).reset();
    EXPECT_EQ(QDir(dir.path()).entryList({"Settings.ini.unreadable-*"}).size(), 1) << "a file it wrote is not copied";
}

// What decides is content without any key. A file holding only a comment and a section header has
// something to lose and is copied; an empty file or one with blank lines has not. A single key is
// enough to count as readable, even when it stands outside any section.
INSTANTIATE_TEST_SUITE_P(Rows, UnreadableFileRows,
                         ::testing::Values(UnreadableCase {"randomBytes", noise(), true},
                                           UnreadableCase {"onlyAComment", "; written by hand\r\n[Settings]\r\n", true},
                                           UnreadableCase {"empty", "", false},
                                           UnreadableCase {"blankLines", "\r\n\r\n", false},
                                           UnreadableCase {"oneKey", "[Settings]\r\nURL=x\r\n", false},
                                           UnreadableCase {"keyOutsideAnySection", "URL=x\r\n", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsFixture, PasswordIsStoredProtectedAndHandWrittenOneIsUpgraded)
{
    dir.write("Settings.ini", "[Settings]\r\nURL=u\r\nPassword=typed-by-hand\r\n");
    auto main = mainWith({"-autosend", "username=ana"});
    EXPECT_EQ(inside(*main->Core()).Password(), "typed-by-hand");
    inside(*main->Core()).ReadCommandLine();
    EXPECT_FALSE(dir.read("Settings.ini").contains("typed-by-hand"));
    EXPECT_TRUE(platform::SecretStore::isProtected(stored("Password")));
    EXPECT_EQ(storedPassword(), std::optional<std::string>("typed-by-hand"));
    auto again = mainWith({});
    EXPECT_EQ(inside(*again->Core()).Password(), "typed-by-hand");
}

TEST_F(SettingsFixture, UnopenablePasswordIsKeptAndToldOnce)
{
    const QByteArray foreign = QByteArray(platform::SecretStore::kMarker) + "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    dir.write("Settings.ini", "[Settings]\r\nPassword=" + foreign + "\r\n");
    auto main = mainWith({"-autosend", "username=ana"});
    EXPECT_EQ(inside(*main->Core()).Password(), "");
    EXPECT_TRUE(main->Core()->PasswordUnreadable());
    inside(*main->Core()).ReadCommandLine();
    main->IniFileRead();
    EXPECT_EQ(messages.size(), 1) << "told once";
    EXPECT_EQ(stored("Password"), foreign.toStdString()) << "kept byte for byte";
    ProgramArguments::set({"-autosend", "password=new"});
    inside(*main->Core()).ReadCommandLine();
    EXPECT_EQ(storedPassword(), std::optional<std::string>("new"));
}

class SaveFixture : public SettingsFixture
{
protected:
    void save(Tfrmmain &main, const QString &url, const QString &user, const QString &password)
    {
        Tfrminifile *w = main.SettingsWindow();
        w->show();
        w->urlEdit->setText(url);
        w->usernameEdit->setText(user);
        w->passwordEdit->setText(password);
        w->saveButton->click();
    }
    std::unique_ptr<Tfrmmain> mainWithWindow()
    {
        auto main = mainWith({});
        main->SetSettingsWindow(new Tfrminifile(*main->Core(), main.get()));
        // One row listed, so that a reload shows by clearing it.
        main->messageList->addTopLevelItem(new QTreeWidgetItem(QStringList {"1", "text", "5511", "Not Send"}));
        return main;
    }
};

TEST_F(SaveFixture, AcceptedLoginWritesEntityIdAndReloads)
{
    SimulatorProcess sim("sim/business/dovrelay-business-sim", {"--user", "ana", "--password", "pw", "--entity-id", "4321"});
    ASSERT_TRUE(sim.started());
    auto main = mainWithWindow();
    save(*main, sim.baseUrl(), "ana", "pw");
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    EXPECT_EQ(settings().readInteger("Settings", "EntityID", 0), 4321);
    EXPECT_EQ(inside(*main->Core()).EntityID(), 4321);
    EXPECT_EQ(inside(*main->Core()).Urlname(), sim.baseUrl());
    EXPECT_EQ(storedPassword(), std::optional<std::string>("pw"));
    EXPECT_EQ(main->messageList->topLevelItemCount(), 0);
    EXPECT_TRUE(inside(*main->Core()).tmrGetMessages()->isActive());
    EXPECT_FALSE(main->SettingsWindow()->isVisible());
}

// URL, user and password are written before the login is tried, while EntityID is written only
// after it succeeds. A refusal therefore leaves the new user name beside the old ID, 77.
TEST_F(SaveFixture, RefusedLoginShowsServiceMessageThenAbortedAndKeepsEntityId)
{
    dir.write("Settings.ini", "[Settings]\r\nEntityID=77\r\n");
    SimulatorProcess sim("sim/business/dovrelay-business-sim", {"--refuse-login"});
    ASSERT_TRUE(sim.started());
    auto main = mainWithWindow();
    save(*main, sim.baseUrl(), "ana", "wrong");
    EXPECT_EQ(messages, QStringList({"Invalid user name or password", "Operation aborted"}));
    EXPECT_EQ(settings().readInteger("Settings", "EntityID", 0), 77);
    EXPECT_EQ(QString::fromStdString(stored("Username")), "ana") << "what was written stays";
}

// Covers two transport failures in turn: a connection that opens but gets no reply, and a port
// that nobody listens on any more.
TEST_F(SaveFixture, DeadOrSilentServiceFailsWithTheTransportText)
{
    QTcpServer silent; // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // The short timeouts make the silent case end soon; the 10000 ms limit below leaves generous
    // room and only catches a save that hangs.
    dir.write("Settings.ini", "[Settings]\r\nEntityID=5\r\n[Dovrelay]\r\nSoapReceiveTimeout=1\r\nSoapSendTimeout=1\r\n");
    auto main = mainWithWindow();
    QElapsedTimer clock;
    clock.start();
    save(*main, QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()), "ana", "pw");
    EXPECT_LT(clock.elapsed(), 10000);
    // Only the presence of a text is checked, because its wording comes from the transport.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_FALSE(messages[0].isEmpty());
    EXPECT_EQ(settings().readInteger("Settings", "EntityID", 0), 5);

    messages.clear();
    // Read before close(), since a closed server reports port 0.
    const quint16 deadPort = silent.serverPort();
    silent.close();
    // The password changes to pw2 because the address is the same as before, and an unchanged save
    // would just close the window without contacting the service.
    save(*main, QStringLiteral("http://127.0.0.1:%1").arg(deadPort), "ana", "pw2");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(settings().readInteger("Settings", "EntityID", 0), 5);
}

// Each parameter pairs a row name with the raw body that the simulator returns for the login.
class LoginAnswers : public SaveFixture, public ::testing::WithParamInterface<std::pair<const char *, const char *>>
{
};

// The credentials are right, so only the answer's content can make the save fail. One message must
// appear and the stored 77 must not be overwritten by a zero or an empty value.
TEST_P(LoginAnswers, AcceptedLoginWithoutUsableEntityIdKeepsTheStoredOne)
{
    dir.write("Settings.ini", "[Settings]\r\nEntityID=77\r\n");
    SimulatorProcess sim("sim/business/dovrelay-business-sim",
                         {"--user", "ana", "--password", "pw", "--login-answer", GetParam().second});
    ASSERT_TRUE(sim.started());
    auto main = mainWithWindow();
    save(*main, sim.baseUrl(), "ana", "pw");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_FALSE(messages[0].isEmpty());
    EXPECT_EQ(settings().readInteger("Settings", "EntityID", 0), 77);
}

// The first four answers report success but carry an ID that is null, empty, made of letters or
// absent. The fifth is not JSON, and the last is valid JSON but an array where an object is
// needed.
INSTANTIATE_TEST_SUITE_P(Rows, LoginAnswers,
                         ::testing::Values(std::pair {"nullId", R"({"ResultCode":0,"ResultMessage":"OK","EntityId":null})"},
                                           std::pair {"emptyId", R"({"ResultCode":0,"ResultMessage":"OK","EntityId":""})"},
                                           std::pair {"lettersId", R"({"ResultCode":0,"ResultMessage":"OK","EntityId":"abc"})"},
                                           std::pair {"noId", R"({"ResultCode":0,"ResultMessage":"OK"})"},
                                           std::pair {"notJson", "<html>maintenance</html>"},
                                           std::pair {"array", "[1,2]"}),
                         [](const auto &info) { return std::string(info.param.first); });

TEST_F(SaveFixture, UnchangedSaveOnlyCloses)
{
    auto main = mainWithWindow();
    Tfrminifile *w = main->SettingsWindow();
    w->show();
    w->saveButton->click();
    EXPECT_EQ(main->messageList->topLevelItemCount(), 1);
    EXPECT_FALSE(inside(*main->Core()).tmrGetMessages()->isActive());
    EXPECT_FALSE(QFile::exists(dir.file("Settings.ini")));
}

// Only the URL holds a line break, yet the valid user and password are not written either: the
// values are checked before the first write, so a save is never half done for this reason.
TEST_F(SaveFixture, LineBreakInFieldSavesNothing)
{
    auto main = mainWithWindow();
    save(*main, "http://x\n", "ana", "pw");
    EXPECT_EQ(messages, QStringList {"The settings were not saved: a value holds a line break."});
    EXPECT_FALSE(QFile::exists(dir.file("Settings.ini")));
}

} // namespace
