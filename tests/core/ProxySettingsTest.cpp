// The one translation of "Config NetWork" into the engines' proxy settings: what each stored form
// turns into, and which stored values are refused as a whole.
#include "IniFile.h"
#include "ProxySettings.h"
#include "SecretStore.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

using Values = QHash<QString, QString>;

// A set of stored values that must be accepted, with the exact switches in their exact order.
struct SwitchRow
{
    const char *name;
    Values values;
    QStringList switches;
};

class Switches : public testing::TestWithParam<SwitchRow>
{
};

TEST_P(Switches, FollowTheStoredType)
{
    const ProxySettings s = ProxySettings::FromValues(GetParam().values);
    // Checked separately because a refused set gives no switches either. Without this line the
    // rows that expect an empty list would also pass on a refusal.
    EXPECT_EQ(s.problem, "");
    EXPECT_EQ(s.ChromiumSwitches(), GetParam().switches);
}

// The rows show type 0 as direct, 1 as automatic detection, 2 as the system's settings without a
// switch, 3 as a fixed server and 4 as a script address. For a fixed server, scheme 1 gives socks4
// and 2 gives socks5, while a missing or unknown one gives http. Blanks around the server name are
// dropped. The bypass list loses its blanks and empty entries, so "localhost; *.corp.test;;"
// becomes "localhost;*.corp.test". The script row has an empty port, which matters only for type
// 3.
INSTANTIATE_TEST_SUITE_P(
    Rows, Switches,
    testing::Values(
        SwitchRow{"nothing_stored", {}, {}},
        SwitchRow{"direct", {{"ProxyType", "0"}}, {"--no-proxy-server"}},
        SwitchRow{"autodetect", {{"ProxyType", "1"}}, {"--proxy-auto-detect"}},
        SwitchRow{"system", {{"ProxyType", "2"}}, {}},
        SwitchRow{"http", {{"ProxyType", "3"}, {"ProxyServer", " p.test "}, {"ProxyPort", "3128"}},
                  {"--proxy-server=http://p.test:3128"}},
        SwitchRow{"unknown_scheme_is_http",
                  {{"ProxyType", "3"}, {"ProxyServer", "p.test"}, {"ProxyPort", "80"}, {"ProxyScheme", "9"}},
                  {"--proxy-server=http://p.test:80"}},
        SwitchRow{"socks4_with_bypass",
                  {{"ProxyType", "3"}, {"ProxyServer", "10.0.0.1"}, {"ProxyPort", "1080"}, {"ProxyScheme", "1"},
                   {"ProxyByPassList", "localhost; *.corp.test;;"}},
                  {"--proxy-server=socks4://10.0.0.1:1080", "--proxy-bypass-list=localhost;*.corp.test"}},
        SwitchRow{"socks5_ipv6",
                  {{"ProxyType", "3"}, {"ProxyServer", "[fd00::1]"}, {"ProxyPort", "1080"}, {"ProxyScheme", "2"}},
                  {"--proxy-server=socks5://[fd00::1]:1080"}},
        SwitchRow{"pac_port_not_needed",
                  {{"ProxyType", "4"}, {"ProxyScriptURL", "http://pac.test/p.pac"}, {"ProxyPort", ""}},
                  {"--proxy-pac-url=http://pac.test/p.pac"}}),
    [](const testing::TestParamInfo<SwitchRow> &i) { return std::string(i.param.name); });

struct RefusedRow
{
    const char *name;
    Values values;
    // A fragment of the reason, not the whole sentence, so the rest of the wording can change
    // without touching the table.
    const char *problem;
};

class Refused : public testing::TestWithParam<RefusedRow>
{
};

TEST_P(Refused, AsAWholeWithTheReason)
{
    const ProxySettings s = ProxySettings::FromValues(GetParam().values);
    EXPECT_TRUE(s.problem.contains(QString::fromLatin1(GetParam().problem))) << s.problem.toStdString();
    // A refusal must not leave some of the switches behind, or the engine would start with half of
    // the settings.
    EXPECT_TRUE(s.ChromiumSwitches().isEmpty());
}

// Builds a fixed-server set with nothing but server and port, so a row that uses it differs from a
// valid set only in the value it is about.
const Values fixed(const char *server, const char *port)
{
    return {{"ProxyType", "3"}, {"ProxyServer", server}, {"ProxyPort", port}};
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Refused,
    testing::Values(RefusedRow{"port_empty", fixed("p.test", ""), "not a valid port"},
                    RefusedRow{"port_zero", fixed("p.test", "0"), "not a valid port"},
                    RefusedRow{"port_too_big", fixed("p.test", "65536"), "not a valid port"},
                    RefusedRow{"server_blank", fixed("p test", "80"), "contains a blank"},
                    RefusedRow{"server_second_rule", fixed("p.test;direct://", "80"), "not a host name"},
                    RefusedRow{"no_server", fixed("", "80"), "No proxy server"},
                    RefusedRow{"type_unknown", {{"ProxyType", "7"}}, "proxy type"},
                    RefusedRow{"pac_empty", {{"ProxyType", "4"}}, "No automatic configuration script"},
                    RefusedRow{"pac_other_scheme", {{"ProxyType", "4"}, {"ProxyScriptURL", "ftp://x/p.pac"}},
                               "not an http"},
                    RefusedRow{"header_line_break",
                               {{"ProxyType", "0"}, {"CustomHeaderName", "X-A"}, {"CustomHeaderValue", "1\r\nX-B: 2"}},
                               "line break"},
                    RefusedRow{"header_name", {{"ProxyType", "0"}, {"CustomHeaderName", "X A"}}, "header name"}),
    [](const testing::TestParamInfo<RefusedRow> &i) { return std::string(i.param.name); });

// Follows a password from the protected form in the file to the plain form in the settings, then
// tries again with a different key.
TEST(ReadProxySettings, OpensTheProtectedPasswordAndKeepsTheSectionAsStored)
{
    TempDir dir;
    const platform::SecretStore store(dir.file("secret.key").toStdString());
    // ReadProxySettings gets only the ini file, so the key reaches it through this variable. It
    // must name the file that the store above uses, or the password cannot be opened.
    qputenv("DOVRELAY_KEY_FILE", dir.file("secret.key").toLocal8Bit());
    const std::string path = dir.file("ConfVIdever.ini").toStdString();
    {
        // The inner block ends the life of the writing object before the file is opened again for
        // reading.
        platform::IniFile ini(path);
        ini.writeStrings("Config NetWork", {{"ProxyType", "3"},
                                            {"ProxyServer", "p.test"},
                                            {"ProxyPort", "3128"},
                                            {"ProxyUsername", "u"},
                                            {"ProxyPassword", store.protect("pw")},
                                            {"ProxyScheme", "0"}});
        // Belongs to another section and must not appear among the kept keys: seven values are
        // written, six are kept.
        ini.writeString("Path Defines", "GPU", "1");
    }
    const platform::IniFile ini(path);
    const ProxySettings s = ReadProxySettings(ini);
    EXPECT_EQ(s.problem, "");
    // The settings carry the plain password, while the file holds only the protected one.
    EXPECT_EQ(s.password, "pw");
    EXPECT_EQ(s.ServerUrl(), "http://p.test:3128");
    // What the start carries over the rebuild: this section's keys only, values as stored.
    const auto kept = StoredConfigNetWork(path);
    ASSERT_EQ(kept.size(), 6u);
    // Index 4 is the password, the fifth key written above, so this also depends on the order
    // being kept. It must still be in its protected form.
    EXPECT_TRUE(platform::SecretStore::isProtected(kept[4].second));

    // Another account's key cannot open it: refused, not applied without the password.
    qputenv("DOVRELAY_KEY_FILE", dir.file("other.key").toLocal8Bit());
    // The same ini object is read again, so only the key has changed. The variable has to be
    // looked up at each call for this to work.
    EXPECT_TRUE(ReadProxySettings(ini).problem.contains("cannot be opened"));
    // The environment belongs to the whole process, so a variable left behind would send later
    // tests to a key file in a folder that is gone.
    qunsetenv("DOVRELAY_KEY_FILE");
}

} // namespace
