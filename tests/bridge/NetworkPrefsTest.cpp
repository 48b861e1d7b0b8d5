// The network preferences window: filled from the settings in force, the scheme and clamping
// rules, SAVE records the 11 keys with the password protected, and a bad port stores nothing.
#include "Dialogs.h"
#include "IniFile.h"
#include "LocalizedTexts.h"
#include "SecretStore.h"
#include "TCEFConfig.h"
#include "TFrmConfigNetWork.h"
#include "TempDir.h"
#include "IniFile.h"
#include "ProxySettings.h"

#include <QLabel>
#include <QUrl>

#include <QComboBox>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

// The full set of keys a save must write; the save test checks that none of them is absent from
// the file.
const char *const kKeys[] = {
    "ProxyType",      "ProxyServer",     "ProxyPort",        "ProxyUsername",     "ProxyPassword",
    "ProxyScriptURL", "ProxyByPassList", "CustomHeaderName", "CustomHeaderValue", "MaxConnectionsPerProxy",
    "ProxyScheme"};

class NetworkPrefsFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("DOVRELAY_KEY_FILE", m_dir.file("secret.key").toLocal8Bit());
        TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
        GlobalCEFApp = std::make_unique<TCEFConfig>(m_dir.path());
        GlobalCEFApp->SetStartWaitForTesting(0);
        ASSERT_TRUE(GlobalCEFApp->StartMainProcess());
        NetworkPrefs::Current() = NetworkPrefs();
        m_old = Dialogs::setHandler([this](const Dialogs::Request &r) {
            boxes << r.text;
            return answer;
        });
    }
    void TearDown() override
    {
        Dialogs::setHandler(m_old);
        NetworkPrefs::UpdatePreferences(NetworkPrefs());
        GlobalCEFApp.reset();
        qunsetenv("DOVRELAY_KEY_FILE");
    }
    std::string stored(const char *key) const
    {
        platform::IniFile ini(m_dir.file("ConfVIdever.ini").toStdString());
        return ini.readString("Config NetWork", key, "<none>");
    }
    TempDir m_dir;
    Dialogs::Handler m_old;
    QStringList boxes;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

// scheme and connections go into the preferences; the two shown values are expected both in the
// window and in the file after saving.
struct FillRow
{
    const char *name;
    int scheme;
    int connections;
    int shownScheme;
    int shownConnections;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class FillRules : public NetworkPrefsFixture, public testing::WithParamInterface<FillRow>
{
};

TEST_P(FillRules, ShowsTheCurrentSettingsWithinTheDialogsRules)
{
    NetworkPrefs p;
    p.ProxyType = NetworkPrefs::FixedServers;
    p.ProxyScheme = GetParam().scheme;
    p.ProxyServer = "proxy.test";
    p.ProxyPort = 3128;
    p.MaxConnectionsPerProxy = GetParam().connections;
    p.CustomHeaderName = "X-Id";
    NetworkPrefs::Current() = p;
    // -1 matches none of the expected values, so the checks fail if the callback never runs.
    int shownScheme = -1, shownConnections = -1;
    QString port, server;
    NetworkPrefs saved;
    // The callback receives the filled window and plays the user, and its return value stands for
    // the window's result. Values are copied out here because the window is only handed to the
    // callback.
    const bool ok = ConfigureNetWork(nullptr, [&](TFrmConfigNetWork &d) {
        shownScheme = d.ProxySchemeCb->currentIndex();
        shownConnections = d.MaxConnectionsPerProxyEdt->value();
        port = d.ProxyPortEdt->text();
        server = d.ProxyServerEdt->text();
        // Index 3 of the type box is FixedServers, the type set above; the later tests select it
        // by this number.
        EXPECT_EQ(d.ProxyTypeCbx->currentIndex(), 3);
        EXPECT_EQ(d.HeaderNameEdt->text(), "X-Id");
        // The fixture answers Yes to the confirmation, so this click saves and accepts.
        d.BntOkClick();
        return d.result();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(shownScheme, GetParam().shownScheme);
    EXPECT_EQ(shownConnections, GetParam().shownConnections);
    EXPECT_EQ(port, "3128");
    EXPECT_EQ(server, "proxy.test");
    // Saved back as shown.
    EXPECT_EQ(stored("ProxyScheme"), std::to_string(GetParam().shownScheme));
    EXPECT_EQ(stored("MaxConnectionsPerProxy"), std::to_string(GetParam().shownConnections));
}

// Connections are held between 7 and 99: 3 is raised to 7, 150 is lowered to 99, and 50 passes
// unchanged. A scheme the box does not know, such as 7, falls back to index 0. The adjusted values
// are also the ones saved, so opening and accepting the window rewrites an out-of-range setting.
INSTANTIATE_TEST_SUITE_P(Rows, FillRules,
                         testing::Values(FillRow{"socks4", 1, 32, 1, 32}, FillRow{"socks5", 2, 50, 2, 50},
                                         FillRow{"unknown_scheme_is_http", 7, 32, 0, 32},
                                         FillRow{"below_range", 0, 3, 0, 7},
                                         FillRow{"above_range", 0, 150, 0, 99}),
                         [](const testing::TestParamInfo<FillRow> &i) { return std::string(i.param.name); });

TEST_F(NetworkPrefsFixture, SaveRecordsElevenKeysWithTheProtectedPassword)
{
    const bool ok = ConfigureNetWork(nullptr, [&](TFrmConfigNetWork &d) {
        d.ProxyTypeCbx->setCurrentIndex(3);
        d.ProxySchemeCb->setCurrentIndex(2);
        d.ProxyServerEdt->setText("10.0.0.1");
        d.ProxyPortEdt->setText("1080");
        d.ProxyUsernameEdt->setText("user");
        d.ProxyPasswordEdt->setText("s3cret pass");
        d.ProxyScriptURLEdt->setText("http://pac.test/p.pac");
        d.ProxyByPassListEdt->setText("localhost;127.0.0.1");
        d.HeaderNameEdt->setText("X-Tenant");
        d.HeaderValueEdt->setText("42");
        d.MaxConnectionsPerProxyEdt->setValue(20);
        d.BntOkClick();
        return d.result();
    });
    EXPECT_TRUE(ok);
    // The window says when the proxy goes in.
    ASSERT_EQ(boxes.size(), 2);
    // The question comes first and the notice about the restart second. The ASSERT on the size
    // ends the test before these index accesses could go out of range.
    EXPECT_EQ(boxes[0], "Do you really want to apply these settings?");
    EXPECT_TRUE(boxes[1].contains("next start")) << boxes[1].toStdString();
    for (const char *key : kKeys)
        EXPECT_NE(stored(key), "<none>") << key;
    EXPECT_EQ(stored("ProxyType"), "3");
    EXPECT_EQ(stored("ProxyScheme"), "2");
    EXPECT_EQ(stored("ProxyPort"), "1080");
    EXPECT_EQ(stored("MaxConnectionsPerProxy"), "20");
    EXPECT_EQ(stored("CustomHeaderName"), "X-Tenant");
    const std::string password = stored("ProxyPassword");
    // Three checks complement each other: the value carries the protected form, the clear text
    // does not appear in it, and unprotecting gives back the exact password, blank included.
    EXPECT_TRUE(platform::SecretStore::isProtected(password));
    EXPECT_EQ(password.find("s3cret"), std::string::npos);
    EXPECT_EQ(platform::SecretStore::forCurrentUser().unprotect(password),
              std::optional<std::string>("s3cret pass"));
    // Saving must also replace the settings in memory, not just the file.
    EXPECT_EQ(NetworkPrefs::Current().ProxyServer, "10.0.0.1");
    // What the next start reads back: the same settings, the password in clear in memory only.
    const ProxySettings next = ReadProxySettings(*GlobalCEFApp->IniFIle());
    // An empty problem means the stored settings were read and are usable, including the password
    // that had to be unprotected.
    EXPECT_EQ(next.problem, "");
    EXPECT_EQ(next.mode, ProxySettings::Mode::Fixed);
    // The PAC address was saved as well, but in Fixed mode it adds no switch. The bypass list is
    // passed on with its semicolon unchanged.
    EXPECT_EQ(next.ChromiumSwitches(), QStringList({"--proxy-server=socks5://10.0.0.1:1080",
                                                    "--proxy-bypass-list=localhost;127.0.0.1"}));
    EXPECT_EQ(next.user, "user");
    EXPECT_EQ(next.password, "s3cret pass");
    EXPECT_EQ(next.headerName, "X-Tenant");
}

// One wrong input for the window: type is the index in the type box, and message is a fragment
// expected in the single box shown.
struct BadRow
{
    const char *name;
    int type;
    const char *server;
    const char *port;
    const char *script;
    const char *bypass;
    const char *message;
};

class BadInput : public NetworkPrefsFixture, public testing::WithParamInterface<BadRow>
{
};

TEST_P(BadInput, IsToldAndKeepsTheSavedSettings)
{
    // Working settings saved before.
    NetworkPrefs good;
    // The good settings go both into the file through Record and into Current, so the end of the
    // test can show that neither was touched.
    good.ProxyType = NetworkPrefs::FixedServers;
    good.ProxyServer = "proxy.test";
    good.ProxyPort = 3128;
    NetworkPrefs::Record(good);
    NetworkPrefs::Current() = good;
    const BadRow &row = GetParam();
    // Starts as true so that a callback that never ran would fail the check below.
    bool accepted = true;
    const bool ok = ConfigureNetWork(nullptr, [&](TFrmConfigNetWork &d) {
        d.ProxyTypeCbx->setCurrentIndex(row.type);
        d.ProxyServerEdt->setText(QString::fromLatin1(row.server));
        d.ProxyPortEdt->setText(QString::fromLatin1(row.port));
        d.ProxyScriptURLEdt->setText(QString::fromLatin1(row.script));
        d.ProxyByPassListEdt->setText(QString::fromLatin1(row.bypass));
        d.BntOkClick();
        // The window's own result is read before the forced Accepted is returned; the click must
        // have left it unaccepted.
        accepted = d.result() == QDialog::Accepted;
        return int(QDialog::Accepted); // even a forced OK applies nothing
    });
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(ok);
    // One box means that the refusal came without the confirmation question. The ASSERT also keeps
    // first() from being called on an empty list.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains(QString::fromLatin1(row.message))) << boxes.first().toStdString();
    EXPECT_EQ(stored("ProxyServer"), "proxy.test");
    EXPECT_EQ(stored("ProxyPort"), "3128");
    EXPECT_EQ(NetworkPrefs::Current().ProxyServer, "proxy.test");
}

// Apart from its one wrong value, a row is filled so that the other checks pass. 65536 is one
// above the highest port. The port is checked for other types too: 99999 is refused with type 0,
// which is why the PAC rows carry port 80. Of those two, the first is a well-formed address whose
// file does not exist, the second is no address at all.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadInput,
    testing::Values(BadRow{"empty_port", 3, "p.test", "", "", "", "not a valid port"},
                    BadRow{"port_zero", 3, "p.test", "0", "", "", "not a valid port"},
                    BadRow{"port_above_65535", 3, "p.test", "65536", "", "", "not a valid port"},
                    BadRow{"five_nines", 0, "", "99999", "", "", "not a valid port"},
                    BadRow{"server_with_blank", 3, "proxy .test", "3128", "", "", "contains a blank"},
                    BadRow{"no_server", 3, "", "3128", "", "", "No proxy server"},
                    BadRow{"bypass_with_blank", 3, "p.test", "3128", "", "a.test; b c", "contains a blank"},
                    BadRow{"pac_missing_file", 4, "", "80", "file:///nonexistent/dovrelay.pac", "", "does not load"},
                    BadRow{"pac_not_an_address", 4, "", "80", "pac file", "", "is not an http"}),
    [](const testing::TestParamInfo<BadRow> &i) { return std::string(i.param.name); });

TEST_F(NetworkPrefsFixture, PacScriptThatLoadsIsSaved)
{
    // A real file is needed because saving tries to load the script, as the refused row with a
    // missing file shows. This one is a minimal PAC function that sends everything directly.
    const QString pac = m_dir.write("p.pac", "function FindProxyForURL(u, h) { return \"DIRECT\"; }\n");
    const bool ok = ConfigureNetWork(nullptr, [&](TFrmConfigNetWork &d) {
        d.ProxyTypeCbx->setCurrentIndex(4);
        d.ProxyScriptURLEdt->setText(QUrl::fromLocalFile(pac).toString());
        d.BntOkClick();
        return d.result();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(stored("ProxyType"), "4");
    // In PAC mode the script address is the only switch: no server and no bypass list are passed.
    EXPECT_EQ(ReadProxySettings(*GlobalCEFApp->IniFIle()).ChromiumSwitches(),
              QStringList({"--proxy-pac-url=" + QUrl::fromLocalFile(pac).toString()}));
}

TEST_F(NetworkPrefsFixture, NoKeepsTheDialogOpenAndCancelChangesNothing)
{
    // With No, the OK click must neither store nor close, so the window stays open for further
    // editing.
    answer = QMessageBox::No;
    bool stillOpen = false;
    const bool ok = ConfigureNetWork(nullptr, [&](TFrmConfigNetWork &d) {
        // The callback takes the place of the modal run, so the window has to be shown here for
        // isVisible() to mean anything afterwards.
        d.show();
        d.ProxyServerEdt->setText("other");
        d.BntOkClick();
        stillOpen = d.isVisible() && d.result() != QDialog::Accepted;
        d.reject();
        return d.result();
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(stored("ProxyServer"), "<none>");
    EXPECT_EQ(NetworkPrefs::Current().ProxyServer, "");
}

} // namespace

namespace {

// The settings as the separate Chromium takes them: the proxy it started with, the header of now.
TEST(ChromiumNetwork, ProxyAndLoginAsStartedHeaderAsNow)
{
    // A complete SOCKS5 setup with a login. The cases further down copy it and change just what
    // they need, so a missing user name there can only come from that change.
    ProxySettings fixed;
    fixed.stored = true;
    fixed.mode = ProxySettings::Mode::Fixed;
    fixed.scheme = ProxySettings::Scheme::Socks5;
    fixed.host = "proxy.local";
    fixed.port = 1080;
    fixed.user = "user";
    fixed.password = "secret";
    NetworkPrefs current;
    // The blanks around the header name are deliberate: the result is expected trimmed to
    // "X-Site".
    current.CustomHeaderName = " X-Site ";
    current.CustomHeaderValue = "42";
    // Two sources are merged: switches and login come from the proxy settings read at the start,
    // the header from the current preferences.
    const BrowserNetwork n = ChromiumNetworkOf(fixed, current);
    EXPECT_EQ(n.switches, fixed.ChromiumSwitches());
    EXPECT_TRUE(n.switches.join(' ').contains("socks5://proxy.local:1080")) << n.switches.join(' ').toStdString();
    EXPECT_EQ(n.proxyUsername, "user");
    EXPECT_EQ(n.proxyPassword, "secret");
    EXPECT_EQ(n.headerName, "X-Site");
    EXPECT_EQ(n.headerValue, "42");

    // The login only goes to a proxy configured by hand, and never from unusable settings.
    ProxySettings pac = fixed;
    // The copy still holds user and password, so an empty user name in the result is due to the
    // Pac mode alone.
    pac.mode = ProxySettings::Mode::Pac;
    pac.pacUrl = "http://wpad.local/proxy.pac";
    EXPECT_TRUE(ChromiumNetworkOf(pac, current).proxyUsername.isEmpty());
    ProxySettings broken = fixed;
    // Mode, host and login stay valid here; a non-empty problem is enough to withhold the login.
    broken.problem = "the password does not open";
    EXPECT_TRUE(ChromiumNetworkOf(broken, current).proxyUsername.isEmpty());
    // Default settings on both sides give no switches, so Chromium is started without proxy
    // arguments.
    EXPECT_TRUE(ChromiumNetworkOf(ProxySettings{}, NetworkPrefs{}).switches.isEmpty());
}

} // namespace
