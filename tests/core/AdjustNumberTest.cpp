/*
 * Drives VIdeverAdjusteNumber through tables of typed input and checks three things: the chat id
 * FormatIn returns or the exception it throws, the Last getters it fills on the way, and the
 * display text FormatOut builds. Each case works on a new adjuster, so no result carries over from
 * one case to the next. The language of the error text is shared by the whole process, so the
 * cases that compare that text choose English first. OnlyDigits is checked on its own at the end.
 */
#include "LocalizedTexts.h"
#include "VIdeverAdjusteNumber.h"

#include <gtest/gtest.h>

namespace {

// The main window's values: country code 2 digits, area code 2, subscriber 8, one more digit
// allowed, default country 55, adjustment on.
std::unique_ptr<VIdeverAdjusteNumber> mainWindowAdjuster()
{
    // Only these three values are set here. The code lengths of 2 and 2 and the extra digit come
    // from the constructor, so a change to those defaults shifts the expected ids in every table
    // that uses this helper.
    auto a = std::make_unique<VIdeverAdjusteNumber>();
    a->SetLengthPhone(8);
    a->SetDDIDefault(55);
    a->SetAutoAdjust(true);
    return a;
}

// The mark is a null string, not an empty one: isNull() is true for a default-constructed QString
// but false for one built from "".
const QString kInvalid; // marks "raises Invalid Number"

struct NumberCase
{
    // Becomes the last part of the test name, so it must be unique within the table and hold only
    // ASCII letters, digits and underscores.
    const char *label;
    QString input;
    QString expected;
};

class FormatIn : public testing::TestWithParam<NumberCase>
{
protected:
    // The exception text is translated, so the comparison with "Invalid Number" holds only once
    // English is applied.
    void SetUp() override { TTranslatorInject::SetTranslator(TLanguageInject::TL_English); }
};

TEST_P(FormatIn, MainWindowValues)
{
    auto a = mainWindowAdjuster();
    if (GetParam().expected.isNull()) {
        try {
            a->FormatIn(GetParam().input);
            // Reached only when FormatIn returns normally. An exception of another type leaves the
            // test body and is reported by gtest as a failure too.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "Invalid Number");
        }
    } else {
        EXPECT_EQ(a->FormatIn(GetParam().input), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatIn,
    testing::Values(NumberCase{"eleven", "11 98765-4321", "5511987654321@c.us"},
                    NumberCase{"ten", "(11) 8765-4321", "551187654321@c.us"},
                    // A national number always gets the country code, also when its area code equals it.
                    NumberCase{"areaEqualsCountry", "(55) 99123-4567", "5555991234567@c.us"},
                    NumberCase{"areaEqualsCountryTen", "5591234567", "555591234567@c.us"},
                    NumberCase{"seven", "1234567", kInvalid}, NumberCase{"empty", "", kInvalid},
                    NumberCase{"lettersOnly", "abcdefghijkl", kInvalid},
                    NumberCase{"blanks", "     ", kInvalid},
                    NumberCase{"fullWithSuffix", "5511987654321@c.us", "5511987654321@c.us"},
                    NumberCase{"fullWithoutSuffix", "5511987654321", "5511987654321"},
                    // A written chat id goes out as its digits.
                    NumberCase{"punctuatedChatId", "+55 (11) 98765-4321@c.us", "5511987654321@c.us"},
                    NumberCase{"nationalChatId", "(11) 98765-4321@c.us", "5511987654321@c.us"},
                    NumberCase{"suffixCase", "5511987654321@C.US", "5511987654321@c.us"},
                    NumberCase{"trunkZero", "(011) 98765-4321@c.us", "5511987654321@c.us"},
                    NumberCase{"trunkZeroNoSuffix", "011 98765-4321", "5511987654321@c.us"},
                    NumberCase{"internationalPrefix", "0055 11 98765-4321@c.us", "5511987654321@c.us"},
                    NumberCase{"leadingZerosOnly", "00000000000", kInvalid},
                    NumberCase{"shortChatId", "123@c.us", kInvalid},
                    // Group ids and other ids are the page's names: never rewritten.
                    NumberCase{"group", "5511987654321-1595523456@g.us", "5511987654321-1595523456@g.us"},
                    NumberCase{"shortGroup", "12345@g.us", "12345@g.us"},
                    NumberCase{"broadcast", "status@broadcast", "status@broadcast"},
                    NumberCase{"fifteenDigits", "123456789012345", "123456789012345"},
                    NumberCase{"thirtyDigits", "123456789012345678901234567890@c.us",
                               "123456789012345678901234567890@c.us"},
                    NumberCase{
                        "nonAsciiDigits",
                        QString::fromUtf8("\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7\xD9\xA8"
                                          "\xD9\xA9\xD9\xA0"),
                        kInvalid},
                    NumberCase{"lettersAround", "tel: 11 98765-4321 (casa)", "5511987654321@c.us"}),
    [](const testing::TestParamInfo<NumberCase> &info) { return std::string(info.param.label); });

TEST(FormatIn, WithoutOneDigitMoreElevenDigitsPassUnchanged)
{
    auto a = mainWindowAdjuster();
    // Without the extra digit only 2 + 8 = 10 digits make a national number. Eleven digits then
    // match no rule and come back without country code or suffix, while ten still get both.
    a->SetAllowOneDigitMore(false);
    EXPECT_EQ(a->FormatIn("11987654321"), "11987654321");
    EXPECT_EQ(a->FormatIn("1187654321"), "551187654321@c.us");
}

TEST(FormatIn, AdjustmentOff)
{
    // TEST does not use the fixture class of the same name, so its SetUp does not run here and the
    // language has to be chosen again.
    TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
    auto a = mainWindowAdjuster();
    // With adjustment off the text passes through with its punctuation, and even "x" is accepted.
    // Empty input is still refused.
    a->SetAutoAdjust(false);
    EXPECT_EQ(a->FormatIn("(11) 8765-4321"), "(11) 8765-4321");
    EXPECT_EQ(a->FormatIn("x"), "x");
    EXPECT_THROW(a->FormatIn(""), std::runtime_error);
}

TEST(FormatIn, RecordsLastResult)
{
    auto a = mainWindowAdjuster();
    a->FormatIn("(11) 8765-4321");
    EXPECT_EQ(a->LastType(), TTypeNumber::TypContact);
    EXPECT_EQ(a->LastDDI(), "55");
    EXPECT_EQ(a->LastDDD(), "11");
    EXPECT_EQ(a->LastNumber(), "87654321");
    EXPECT_EQ(a->LastNumberFormat(), "+55 (11) 8765-4321");
    EXPECT_EQ(a->LastAdjuste(), "551187654321@c.us");
    EXPECT_TRUE(a->LastAdjustDt().isValid());

    a->FormatIn("11 98765-4321"); // 18 characters: not the contact length of 17
    EXPECT_EQ(a->LastType(), TTypeNumber::TypUndefined);
    // For an undefined type the format is the id itself, and the "55" left by the previous call
    // must be gone.
    EXPECT_EQ(a->LastNumberFormat(), "5511987654321@c.us");
    EXPECT_TRUE(a->LastDDI().isEmpty());

    a->FormatIn("5511987654321-1595523456@g.us");
    EXPECT_EQ(a->LastType(), TTypeNumber::TypGroup);
}

TEST(FormatIn, ConstructorDefaults)
{
    // Built directly, not through mainWindowAdjuster(), because that helper would overwrite three
    // of the values checked here.
    VIdeverAdjusteNumber a;
    EXPECT_TRUE(a.AutoAdjust());
    EXPECT_EQ(a.LengthDDI(), 2);
    EXPECT_EQ(a.LengthDDD(), 2);
    EXPECT_EQ(a.LengthPhone(), 8);
    EXPECT_TRUE(a.AllowOneDigitMore());
    EXPECT_EQ(a.DDIDefault(), 55);
    EXPECT_TRUE(a.LastAdjuste().isEmpty());
}

struct OutCase
{
    const char *label;
    QString input;
    QString expected;
};

class FormatOut : public testing::TestWithParam<OutCase>
{
};

TEST_P(FormatOut, DisplayForm)
{
    EXPECT_EQ(mainWindowAdjuster()->FormatOut(GetParam().input), GetParam().expected);
}

// The digits are cut from the left: two for the country, two for the area, the rest for the
// subscriber. From 5511987654321 the rest is 987654321, whose ninth digit is set off by a dot.
// With a longer rest, 9876543210, the surplus stays behind the dash as 43210. Short input leaves
// parts empty instead of failing, so "5" gives "+5 () ".
INSTANTIATE_TEST_SUITE_P(Cases, FormatOut,
                         testing::Values(OutCase{"thirteen", "5511987654321", "+55 (11) 9.8765-4321"},
                                         OutCase{"twelve", "551187654321", "+55 (11) 8765-4321"},
                                         OutCase{"short", "55118765", "+55 (11) 8765"},
                                         OutCase{"veryShort", "5", "+5 () "}, OutCase{"empty", "", "+ () "},
                                         OutCase{"long", "55119876543210", "+55 (11) 9.8765-43210"}),
                         [](const testing::TestParamInfo<OutCase> &info) {
                             return std::string(info.param.label);
                         });

TEST(OnlyDigits, KeepsAsciiDigitsInOrder)
{
    EXPECT_EQ(OnlyDigits("+55 (11) 9a8-7"), QStringLiteral("5511987"));
    // Holds an Arabic-Indic one, an ASCII 2 and a full-width three, and only the ASCII digit may
    // stay. The literal is split because a hex escape takes in every hex digit that follows, so
    // "\xA1" and "2" would otherwise join.
    EXPECT_EQ(OnlyDigits(QString::fromUtf8("\xD9\xA1"
                                           "2\xEF\xBC\x93")),
              "2");
    EXPECT_EQ(OnlyDigits(""), "");
}

} // namespace
