/*
 * Checks the strict test for UTF-8 and the fallback that reads other bytes as Windows-1252.
 */
#include "TextEncoding.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(TextEncoding, Utf8Validation)
{
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_TRUE(isValidUtf8("Olá 😀 שלום"));
    EXPECT_FALSE(isValidUtf8("\xE1"));             // Latin-1 á
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80")); // above U+10FFFF
    EXPECT_FALSE(isValidUtf8("\xE2\x82"));         // cut short
}

TEST(TextEncoding, Windows1252)
{
    EXPECT_EQ(windows1252ToUtf8("\x80\x96\xE9\xFF"), "€–éÿ");
    // Byte 81 has no character in Windows-1252 and becomes U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(windows1252ToUtf8("\x81"), "\xEF\xBF\xBD");
    EXPECT_EQ(decodeLegacyText("já UTF-8"), "já UTF-8");
    EXPECT_EQ(decodeLegacyText("S\xE3o"), "São");
}
