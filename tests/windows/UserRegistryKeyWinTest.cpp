/*
 * Writes values through UserRegistryKey and checks them from two sides: with the plain Windows
 * registry call, which shows the stored type and bytes, and through a second UserRegistryKey,
 * which shows kind and data. The fixture gives each test process its own key path and deletes that
 * tree after each test.
 */
#include "UserRegistryKey.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

using platform::UserRegistryKey;

namespace {

// A key of its own per run, removed afterwards; the program's key is left alone.
class UserRegistryKeyTest : public ::testing::Test
{
protected:
    const std::string app = "WhatsApp-test-" + std::to_string(::GetCurrentProcessId());
    // Widening char by char is enough because the name is plain ASCII.
    const std::wstring path = L"SOFTWARE\\Talvesco\\" + std::wstring(app.begin(), app.end());
    // Runs after a failed ASSERT too, so values do not leak into the next test.
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str()); }

    // What another program reading the registry sees.
    DWORD rawType(const wchar_t *name, std::string &bytes) const
    {
        DWORD type = 0;
        BYTE buf[256];
        DWORD size = sizeof buf;
        // Any type is accepted and nothing is expanded, so type and bytes come back as stored. A
        // missing value, or one over 256 bytes, gives REG_NONE and leaves the string untouched.
        if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, buf, &size) !=
            ERROR_SUCCESS)
            return REG_NONE;
        bytes.assign(reinterpret_cast<const char *>(buf), size);
        return type;
    }
};

TEST_F(UserRegistryKeyTest, ValuesAreStoredInTheRegistryWithTheirWindowsTypes)
{
    {
        UserRegistryKey key("Talvesco", app);
        ASSERT_TRUE(key.writeNumber("Installed", 1));
        ASSERT_TRUE(key.writeText("Path", "C:/Programas/Dovrelay/Dovrelay.exe é"));
        const double days = 46000.5;
        std::string eight(8, '\0');
        std::memcpy(eight.data(), &days, 8);
        ASSERT_TRUE(key.writeBytes("LastSent", eight));
    }
    std::string raw;
    EXPECT_EQ(rawType(L"Installed", raw), DWORD(REG_DWORD));
    // The length is given because the zero bytes would otherwise end the literal after one
    // character. The number 1 is stored low byte first, as 01 00 00 00.
    EXPECT_EQ(raw, std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(rawType(L"Path", raw), DWORD(REG_SZ));
    EXPECT_EQ(rawType(L"LastSent", raw), DWORD(REG_BINARY));
    EXPECT_EQ(raw.size(), 8u) << "the 8-byte date value, as Windows programs keep it";

    // A new object, so the values have to come from the registry and not from the one that wrote
    // them.
    const UserRegistryKey again("Talvesco", app);
    const auto installed = again.read("installed"); // value names ignore case
    EXPECT_EQ(installed.kind, UserRegistryKey::Value::Kind::Number);
    EXPECT_EQ(installed.number, 1);
    const auto exe = again.read("Path");
    EXPECT_EQ(exe.kind, UserRegistryKey::Value::Kind::Text);
    EXPECT_EQ(exe.data, "C:/Programas/Dovrelay/Dovrelay.exe é");
    const auto last = again.read("LastSent");
    EXPECT_EQ(last.kind, UserRegistryKey::Value::Kind::Bytes);
    EXPECT_EQ(last.data.size(), 8u);
    EXPECT_EQ(again.read("Missing").kind, UserRegistryKey::Value::Kind::Missing);
}

TEST_F(UserRegistryKeyTest, ATextOverwritesTheDateValue)
{
    UserRegistryKey key("Talvesco", app);
    ASSERT_TRUE(key.writeBytes("LastSent", std::string(8, '\x01')));
    // Writing under the same name must replace the type along with the data, so the 8 bytes may
    // not remain as Bytes.
    ASSERT_TRUE(key.writeText("LastSent", ""));
    const auto v = key.read("LastSent");
    EXPECT_EQ(v.kind, UserRegistryKey::Value::Kind::Text);
    EXPECT_EQ(v.data, "");
}

} // namespace
