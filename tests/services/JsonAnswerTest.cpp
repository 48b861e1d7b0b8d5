// The business API's JSON reading rules.
#include "JsonAnswer.h"

#include <gtest/gtest.h>

using services::JsonAnswer;

namespace {

// `expected` is nullopt when member() must report that the member is absent. That differs from a
// JSON null, which reads as the text "null".
struct MemberCase
{
    const char *name;
    const char *json;
    const char *member;
    std::optional<std::string> expected;
};

class JsonMember : public ::testing::TestWithParam<MemberCase>
{
};

TEST_P(JsonMember, ReadsAsText)
{
    EXPECT_EQ(JsonAnswer(GetParam().json).member(GetParam().member), GetParam().expected);
}

// The last argument names each instance after its row. GoogleTest needs those names to be unique
// and made of letters, digits or underscores, so a new row's `name` must be too.
INSTANTIATE_TEST_SUITE_P(
    Rules, JsonMember,
    ::testing::Values(
        MemberCase{"StringContent", R"({"A":"x\"y"})", "A", "x\"y"},
        MemberCase{"BigIntegerAsWritten", R"({"Destination":5511987654321})", "Destination", "5511987654321"},
        MemberCase{"DecimalAsWritten", R"({"A":1.50})", "A", "1.50"},
        MemberCase{"NegativeAsWritten", R"({"A":-3})", "A", "-3"},
        MemberCase{"FirstOfDuplicates", R"({"A":"first","A":"second"})", "A", "first"},
        MemberCase{"OtherLetterCaseNotRecognised", R"({"resultcode":0})", "ResultCode", std::nullopt},
        MemberCase{"Missing", R"({"B":1})", "A", std::nullopt},
        MemberCase{"TrueAsWord", R"({"A":true})", "A", "true"},
        MemberCase{"NullAsWord", R"({"A":null})", "A", "null"},
        MemberCase{"ObjectAsJson", R"({"A":{"b":[1,"c"]}})", "A", R"({"b":[1,"c"]})"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JsonShape, TellsArraysObjectsAndNonJsonApart)
{
    EXPECT_EQ(JsonAnswer("[]").shape(), JsonAnswer::Shape::Array);
    // An empty array is still an Array with size 0, so a page without messages can be told from an
    // answer that is not JSON.
    EXPECT_EQ(JsonAnswer("[]").size(), 0u);
    EXPECT_EQ(JsonAnswer(R"({"ResultMessage":"no"})").shape(), JsonAnswer::Shape::Object);
    EXPECT_EQ(JsonAnswer("\"text\"").shape(), JsonAnswer::Shape::Other);
    // The whole text has to be one JSON value: "[1," is cut short, "[1]]" has a bracket left over
    // after a complete array, and the byte FF is not valid UTF-8.
    for (const char *bad : {"", "<html>", "[1,", R"({"a":1} x)", "[1]]", "\xFF[]"})
        EXPECT_EQ(JsonAnswer(bad).shape(), JsonAnswer::Shape::NotJson) << bad;
}

TEST(JsonShape, ArrayElementsThatAreNotObjectsHaveNoMembers)
{
    const JsonAnswer page(R"([{"OutgoingID":"15","MessageBody":"x"}, 7, "y"])");
    ASSERT_EQ(page.size(), 3u);
    EXPECT_TRUE(page.isObjectAt(0));
    EXPECT_EQ(JsonAnswer::toInt32(*page.memberAt(0, "OutgoingID")), 15);
    EXPECT_FALSE(page.isObjectAt(1));
    EXPECT_EQ(page.memberAt(1, "OutgoingID"), std::nullopt);
    // Index 3 is one past the last of the three elements. It gives nullopt, like an element that
    // is not an object.
    EXPECT_EQ(page.memberAt(3, "OutgoingID"), std::nullopt);
}

TEST(JsonInteger, ConvertsSignedDecimalWithin32Bits)
{
    EXPECT_EQ(JsonAnswer::toInt32("-3"), -3);
    EXPECT_EQ(JsonAnswer::toInt32("+7"), 7);
    EXPECT_EQ(JsonAnswer::toInt32("2147483647"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the negated
    // literal would have a wider type.
    EXPECT_EQ(JsonAnswer::toInt32("-2147483648"), -2147483647 - 1);
    // "2147483648" is one above the largest value. "1.0" and "1e3" are refused for their form
    // although their values are whole, and a leading blank is refused although a leading plus is
    // accepted.
    for (const char *bad : {"", "-", "2147483648", "1.0", "1e3", " 1", "0x10", "5511987654321"})
        EXPECT_EQ(JsonAnswer::toInt32(bad), std::nullopt) << bad;
}

TEST(LoginAnswer, ResultCodeAsStringOrNumberAndFallbacks)
{
    EXPECT_EQ(
        services::readLoginAnswer(R"({"ResultCode":"-3","ResultMessage":"no","EntityId":0})").ResultCode, -3);
    EXPECT_EQ(services::readLoginAnswer(R"({"ResultCode":-3,"ResultMessage":"no","EntityId":0})").ResultCode,
              -3);
    // A ResultCode that is not a number reads as -1, not as 0, which would look like an accepted
    // login.
    EXPECT_EQ(services::readLoginAnswer(R"({"ResultCode":"ok","ResultMessage":"","EntityId":5})").ResultCode,
              -1);
    // An EntityId that is not a number falls back to 0 and leaves the ResultCode as it was read.
    const auto accepted = services::readLoginAnswer(R"({"ResultCode":0,"ResultMessage":"","EntityId":"x"})");
    EXPECT_EQ(accepted.ResultCode, 0);
    EXPECT_EQ(accepted.EntityId, 0);
    EXPECT_EQ(services::readLoginAnswer(R"({"ResultCode":1,"ResultMessage":"","EntityId":"1234"})").EntityId,
              1234);
}

TEST(LoginAnswer, NotAnObjectOrMissingMemberFails)
{
    // A missing member throws, while an unreadable value only gets a fallback. The third text
    // lacks ResultMessage; the last has all three members, but spells one in lower case, which
    // counts as missing.
    for (const char *bad :
         {"[]", "nope", R"({"ResultCode":0,"EntityId":1})", R"({"resultcode":0,"ResultMessage":"",
                            "EntityId":1})"})
        EXPECT_THROW(services::readLoginAnswer(bad), std::runtime_error) << bad;
}

} // namespace
