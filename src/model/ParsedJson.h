#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>
#include <new>
#include <rapidjson/document.h>
#include <string_view>

/// One JSON text parsed into a RapidJSON DOM, with the rules every page answer is read by:
/// at most kMaxDepth levels of objects and arrays (the parse stops there, so its recursion stays
/// shallow), numbers kept as the tokens the page wrote, and lone surrogate escapes read as U+FFFD.
/// Not movable: the DOM reads its strings in the text it keeps.
class ParsedJson
{
public:
    enum class Status
    {
        Ok,
        Invalid,
        TooDeep
    };
    enum class Type
    {
        Null,
        Boolean,
        Number,
        String,
        Object,
        Array
    };

    static constexpr unsigned kMaxDepth = 512;

    ParsedJson() = default;
    ParsedJson(const ParsedJson &) = delete;
    ParsedJson &operator=(const ParsedJson &) = delete;

    /// Parses UTF-8 bytes, which the DOM keeps and reads in place.
    Status parse(QByteArray utf8);
    Status status() const { return m_status; }
    /// Bytes of the text parsed last.
    std::size_t textSize() const { return std::size_t(m_text.size()); }
    bool ok() const { return m_status == Status::Ok; }
    const rapidjson::Value &root() const { return m_doc; }
    rapidjson::Value &root() { return m_doc; }
    rapidjson::Document::AllocatorType &allocator() { return m_doc.GetAllocator(); }

    Type typeOf(const rapidjson::Value &v) const
    {
        switch (v.GetType()) {
        case rapidjson::kNullType:
            return Type::Null;
        case rapidjson::kFalseType:
        case rapidjson::kTrueType:
            return Type::Boolean;
        case rapidjson::kObjectType:
            return Type::Object;
        case rapidjson::kArrayType:
            return Type::Array;
        case rapidjson::kNumberType:
            return Type::Number;
        case rapidjson::kStringType:
            break;
        }
        // Strings are read in place and lie in the text; number tokens were copied out of it.
        const char *at = v.GetString();
        return at >= m_text.constData() && at <= m_text.constData() + m_text.size() ? Type::String : Type::Number;
    }
    /// A number's token or a string's bytes.
    static std::string_view bytes(const rapidjson::Value &v) { return {v.GetString(), v.GetStringLength()}; }
    static QString text(const rapidjson::Value &v)
    {
        return QString::fromUtf8(v.GetString(), v.GetStringLength());
    }
    /// Scalars as text: strings as they are, numbers as written, "true"/"false", null as empty;
    /// objects and arrays as compact JSON.
    QString scalarOrJsonText(const rapidjson::Value &v) const;

    /// The value written with line breaks and indentation (iteratively), as for the console log.
    QString pretty(const rapidjson::Value &v) const;
    QString compact(const rapidjson::Value &v) const;

    /// Replaces every `\u` escape of a lone surrogate by `\uFFFD` (same length). True when any was found.
    static bool replaceLoneSurrogates(QByteArray &utf8);

private:
    QByteArray m_text;
    // Short answers (most console lines) fit in the first block without an allocation of their own.
    alignas(std::max_align_t) char m_firstBlock[4096];
    rapidjson::MemoryPoolAllocator<> m_pool{m_firstBlock, sizeof m_firstBlock};
    rapidjson::Document m_doc{&m_pool};
    Status m_status = Status::Invalid;
    rapidjson::ParseResult m_parseError;
};
