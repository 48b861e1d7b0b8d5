/*
 * Parses a service's JSON answer and hands out its members as text, from a top-level object or
 * from the objects in an array. The constructor parses once with numbers kept as written and
 * records the shape, which the accessors check first. A second, typed parse is made only when a
 * nested object or array has to be written back as JSON. readLoginAnswer uses this to fill a
 * LoginAnswer.
 */
#include "JsonAnswer.h"

#include <limits>
#include <rapidjson/document.h>
#include <rapidjson/writer.h>
#include <stdexcept>

namespace services {

struct JsonAnswer::Data
{
    // Kept for the typed parse, which may come long after the constructor has returned.
    std::string text;
    rapidjson::Document document; // numbers kept as strings, as written
    rapidjson::Document typed;    // parsed on demand, to write nested objects and arrays back as JSON

    // Needed because document holds numbers as strings, and writing a nested value from it would
    // put quotes around them: {"a":1} would become {"a":"1"}. The result is kept for later calls.
    const rapidjson::Value &typedValue()
    {
        if (typed.IsNull() && !typed.HasParseError())
            typed.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
        return typed;
    }
};

namespace {

// Index of the first member called `name`, or -1.
long findMember(const rapidjson::Value &object, std::string_view name)
{
    // Lets callers pass array elements of any type; a number or string simply has no members.
    if (!object.IsObject())
        return -1;
    long index = 0;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it, ++index)
        if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == name)
            return index;
    return -1;
}

// Both objects must come from the same text, so that a member has the same index in each.
// typedObject is used only for nested values.
std::optional<std::string> memberText(const rapidjson::Value &object, const rapidjson::Value &typedObject,
                                      std::string_view name)
{
    const long index = findMember(object, name);
    if (index < 0)
        return std::nullopt;
    const rapidjson::Value &value = (object.MemberBegin() + index)->value;
    // Numbers arrive here too, since they were parsed as strings: 1.50 gives "1.50", and 12 and
    // "12" look alike to the caller.
    if (value.IsString())
        return std::string(value.GetString(), value.GetStringLength());
    if (value.IsTrue())
        return std::string("true");
    if (value.IsFalse())
        return std::string("false");
    // A member that is null yields the text "null", which keeps it distinct from a missing one.
    if (value.IsNull())
        return std::string("null");
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    (typedObject.MemberBegin() + index)->value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace

JsonAnswer::JsonAnswer(std::string_view text) : m_data(std::make_unique<Data>())
{
    // Invalid UTF-8 counts as a parse error, so such an answer gets the shape NotJson.
    constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag;
    m_data->text = std::string(text);
    m_data->document.Parse<flags>(m_data->text.data(), m_data->text.size());
    if (m_data->document.HasParseError())
        m_shape = Shape::NotJson;
    else if (m_data->document.IsObject())
        m_shape = Shape::Object;
    else if (m_data->document.IsArray())
        m_shape = Shape::Array;
    else
        m_shape = Shape::Other;
}

// Defaulted here, where Data is a complete type, as unique_ptr needs to delete it. A moved-from
// object has no Data left and may only be destroyed or assigned to.
JsonAnswer::~JsonAnswer() = default;
JsonAnswer::JsonAnswer(JsonAnswer &&) noexcept = default;
JsonAnswer &JsonAnswer::operator=(JsonAnswer &&) noexcept = default;

std::optional<std::string> JsonAnswer::member(std::string_view name) const
{
    if (m_shape != Shape::Object)
        return std::nullopt;
    const rapidjson::Value &object = m_data->document;
    const long found = findMember(object, name);
    if (found < 0)
        return std::nullopt;
    const rapidjson::Value &value = (object.MemberBegin() + found)->value;
    // Scalars never touch typedObject, so object is passed twice and the second parse is avoided.
    if (!value.IsObject() && !value.IsArray())
        return memberText(object, object, name);
    return memberText(object, m_data->typedValue(), name);
}

size_t JsonAnswer::size() const
{
    // Zero for anything but an array makes the index checks in isObjectAt and memberAt fail
    // without a test of their own.
    return m_shape == Shape::Array ? m_data->document.Size() : 0;
}

bool JsonAnswer::isObjectAt(size_t index) const
{
    return index < size() && m_data->document[static_cast<rapidjson::SizeType>(index)].IsObject();
}

std::optional<std::string> JsonAnswer::memberAt(size_t index, std::string_view name) const
{
    if (index >= size())
        return std::nullopt;
    const auto i = static_cast<rapidjson::SizeType>(index);
    const rapidjson::Value &object = m_data->document[i];
    const long found = findMember(object, name);
    if (found < 0)
        return std::nullopt;
    const rapidjson::Value &value = (object.MemberBegin() + found)->value;
    if (!value.IsObject() && !value.IsArray())
        return memberText(object, object, name);
    // The element at i is the same one in both parses, because they read the same text.
    return memberText(object, m_data->typedValue()[i], name);
}

// Takes an optional sign and then digits only, so "12.0", "1e3" and " 12" give nothing.
std::optional<int> JsonAnswer::toInt32(std::string_view text)
{
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size())
        return std::nullopt;
    long long value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // One above the maximum is let through because "-2147483648" reaches 2147483648 before its
        // sign is applied. Stopping here also keeps value from overflowing on long input.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // Catches the same digits without a minus: "2147483648" passes the loop but is refused here.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

LoginAnswer readLoginAnswer(std::string_view text)
{
    const JsonAnswer answer(text);
    if (answer.shape() != JsonAnswer::Shape::Object)
        throw std::runtime_error("The login answer of the service is not a JSON object.");
    const auto code = answer.member("ResultCode");
    const auto message = answer.member("ResultMessage");
    const auto entity = answer.member("EntityId");
    // Only missing members fail. One that is null passes as the text "null" and gets its fallback
    // below.
    if (!code || !message || !entity)
        throw std::runtime_error("The login answer of the service lacks \"ResultCode\", \"ResultMessage\" or "
                                 "\"EntityId\".");
    LoginAnswer result;
    // Text that is no 32-bit integer gives ResultCode -1, and EntityId 0 further down, instead of
    // an exception.
    result.ResultCode = JsonAnswer::toInt32(*code).value_or(-1);
    result.ResultMessage = *message;
    result.EntityId = JsonAnswer::toInt32(*entity).value_or(0);
    return result;
}

} // namespace services
