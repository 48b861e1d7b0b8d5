#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace services {

/// A JSON answer of the business API, read by its rules: member names compared exactly (letter case
/// included), the first of duplicate members counts, other members are ignored, and a member's value is
/// taken as text: a string's content, a number as written (5511987654321 stays "5511987654321"), true,
/// false and null as their words, an object or array as its JSON text.
class JsonAnswer
{
public:
    enum class Shape
    {
        NotJson,
        Object,
        Array,
        Other, // a JSON string, number, true, false or null
    };

    explicit JsonAnswer(std::string_view text);
    ~JsonAnswer();
    JsonAnswer(JsonAnswer &&) noexcept;
    JsonAnswer &operator=(JsonAnswer &&) noexcept;

    Shape shape() const { return m_shape; }

    /// A member of the answer when it is an object.
    std::optional<std::string> member(std::string_view name) const;

    /// Number of elements when the answer is an array, else 0.
    size_t size() const;
    bool isObjectAt(size_t index) const;
    /// A member of the array element `index` when that element is an object.
    std::optional<std::string> memberAt(size_t index, std::string_view name) const;

    /// Integer conversion of a member's text: an optional sign and decimal digits within 32 bits.
    static std::optional<int> toInt32(std::string_view text);

private:
    struct Data;
    std::unique_ptr<Data> m_data;
    Shape m_shape = Shape::NotJson;
};

/// The answer of Ol_login as the settings lookup reads it.
struct LoginAnswer
{
    int ResultCode = -1; // -1 when the member is not an integer; below 0: refused
    std::string ResultMessage;
    int EntityId = 0; // 0 when the member is not an integer
};

/// Fails with std::runtime_error when the answer is not a JSON object or lacks "ResultCode",
/// "ResultMessage" or "EntityId".
LoginAnswer readLoginAnswer(std::string_view text);

} // namespace services
