#include "ParsedJson.h"

#include <cstdint>
#include <cstring>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <vector>

namespace {

constexpr unsigned kParseFlags =
    rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseInsituFlag;

// Builds the DOM through the document's own handler and adds the depth limit. Strings are read in
// place, so they lie in the text; each number token is copied out of it (into the DOM), so a number
// stays distinguishable from a string and its text stays as written.
class DomBuilder
{
public:
    explicit DomBuilder(rapidjson::Document &doc) : m_doc(doc) {}

    bool Null() { return m_doc.Null(); }
    bool Bool(bool b) { return m_doc.Bool(b); }
    bool Int(int i) { return m_doc.Int(i); }
    bool Uint(unsigned i) { return m_doc.Uint(i); }
    bool Int64(int64_t i) { return m_doc.Int64(i); }
    bool Uint64(uint64_t i) { return m_doc.Uint64(i); }
    bool Double(double d) { return m_doc.Double(d); }
    bool RawNumber(const char *str, rapidjson::SizeType length, bool) { return m_doc.String(str, length, true); }
    bool String(const char *str, rapidjson::SizeType length, bool copy)
    {
        return m_doc.String(str, length, copy);
    }
    bool Key(const char *str, rapidjson::SizeType length, bool copy) { return m_doc.Key(str, length, copy); }
    bool StartObject() { return enter() && m_doc.StartObject(); }
    bool EndObject(rapidjson::SizeType n)
    {
        --m_depth;
        return m_doc.EndObject(n);
    }
    bool StartArray() { return enter() && m_doc.StartArray(); }
    bool EndArray(rapidjson::SizeType n)
    {
        --m_depth;
        return m_doc.EndArray(n);
    }

    bool tooDeep() const { return m_tooDeep; }

private:
    bool enter()
    {
        // With kMaxDepth at 512, the 512th open level passes and the 513th sets the flag.
        if (++m_depth > ParsedJson::kMaxDepth) {
            m_tooDeep = true;
            return false;
        }
        return true;
    }

    rapidjson::Document &m_doc;
    unsigned m_depth = 0;
    bool m_tooDeep = false;
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of a `\uXXXX` escape starting at `at`, or -1.
int escapeAt(const QByteArray &s, qsizetype at)
{
    // The length test comes first, so a position near or past the end gives -1 without reading
    // there.
    if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u')
        return -1;
    int v = 0;
    for (int k = 2; k < 6; ++k) {
        const int h = hexValue(s[at + k]);
        if (h < 0)
            return -1;
        // Four hex digits, highest first: for 0041 v runs through 0, 0, 4 and 65.
        v = v * 16 + h;
    }
    return v;
}

// Writes a value with any writer that has RapidJSON's interface. writeOne writes a scalar at once;
// for an object or array it writes the opening and pushes a level, and the loop writes the closing
// when that level has run out.
template <class Writer> void writeValue(Writer &w, const rapidjson::Value &root, const ParsedJson &json)
{
    struct Level
    {
        const rapidjson::Value *value;
        rapidjson::SizeType next;
    };
    std::vector<Level> stack;
    const auto writeOne = [&](const rapidjson::Value &v) {
        switch (json.typeOf(v)) {
        case ParsedJson::Type::Null:
            w.Null();
            break;
        case ParsedJson::Type::Boolean:
            w.Bool(v.GetBool());
            break;
        case ParsedJson::Type::Number:
            // The token goes out as it was read, so 1.50 does not turn into 1.5, and without
            // quotes although the DOM holds it as a string.
            w.RawValue(v.GetString(), v.GetStringLength(), rapidjson::kNumberType);
            break;
        case ParsedJson::Type::String:
            w.String(v.GetString(), v.GetStringLength());
            break;
        case ParsedJson::Type::Object:
            w.StartObject();
            stack.push_back({&v, 0});
            break;
        case ParsedJson::Type::Array:
            w.StartArray();
            stack.push_back({&v, 0});
            break;
        }
    };
    writeOne(root);
    while (!stack.empty()) {
        Level &top = stack.back();
        const rapidjson::Value &v = *top.value;
        if (v.IsObject()) {
            if (top.next == v.MemberCount()) {
                stack.pop_back();
                w.EndObject();
                continue;
            }
            const auto &m = *(v.MemberBegin() + top.next++);
            // The index has moved on before writeOne runs, since a push there can reallocate the
            // stack and leave top dangling. m refers to the DOM and stays valid.
            w.Key(m.name.GetString(), m.name.GetStringLength());
            writeOne(m.value);
        } else {
            if (top.next == v.Size()) {
                stack.pop_back();
                w.EndArray();
                continue;
            }
            writeOne(v[top.next++]);
        }
    }
}

} // namespace

ParsedJson::Status ParsedJson::parse(QByteArray utf8)
{
    m_text = std::move(utf8);
    // The page's JSON.stringify escapes lone surrogates; one broken emoji must not cost the text.
    replaceLoneSurrogates(m_text);
    m_doc.SetNull();
    m_doc.GetAllocator().Clear();
    bool tooDeep = false;
    const auto generate = [&](rapidjson::Document &doc) {
        DomBuilder builder(doc);
        rapidjson::Reader reader;
        // Strings are unescaped in place: the DOM points into m_text.
        rapidjson::InsituStringStream in(m_text.data());
        m_parseError = reader.Parse<kParseFlags>(in, builder);
        tooDeep = builder.tooDeep();
        return !m_parseError.IsError();
    };
    m_doc.Populate(generate);
    if (m_parseError.IsError()) {
        m_doc.SetNull();
        m_status = tooDeep ? Status::TooDeep : Status::Invalid;
    } else {
        m_status = Status::Ok;
    }
    return m_status;
}

QString ParsedJson::scalarOrJsonText(const rapidjson::Value &v) const
{
    switch (typeOf(v)) {
    case Type::Null:
        return {};
    case Type::Boolean:
        return v.GetBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Number:
        return QString::fromLatin1(v.GetString(), v.GetStringLength());
    case Type::String:
        return text(v);
    case Type::Object:
    case Type::Array:
        break;
    }
    return compact(v);
}

QString ParsedJson::pretty(const rapidjson::Value &v) const
{
    rapidjson::StringBuffer out;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(out);
    writeValue(w, v, *this);
    return QString::fromUtf8(out.GetString(), qsizetype(out.GetSize()));
}

QString ParsedJson::compact(const rapidjson::Value &v) const
{
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> w(out);
    writeValue(w, v, *this);
    return QString::fromUtf8(out.GetString(), qsizetype(out.GetSize()));
}

bool ParsedJson::replaceLoneSurrogates(QByteArray &utf8)
{
    static const QByteArray kReplacement = QByteArrayLiteral("\\uFFFD");
    bool changed = false;
    // Stays valid throughout, as a replacement has the same six bytes as the escape it overwrites.
    const qsizetype size = utf8.size();
    // The next backslash starting a `\u` escape at or after `from`, or -1.
    const auto nextEscape = [&](qsizetype from) -> qsizetype {
        while (from < size) {
            const void *hit = std::memchr(utf8.constData() + from, '\\', std::size_t(size - from));
            if (!hit)
                return -1;
            const qsizetype at = static_cast<const char *>(hit) - utf8.constData();
            if (at + 1 >= size)
                return -1;
            if (utf8.constData()[at + 1] == 'u')
                return at;
            // Any other escape takes its backslash and the character after it.
            from = at + 2;
        }
        return -1;
    };
    qsizetype i = nextEscape(0);
    while (i >= 0) {
        const int unit = escapeAt(utf8, i);
        // Used when the four digits are malformed: the escape is left as it is for the reader to
        // reject.
        qsizetype next = i + 2;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = escapeAt(utf8, i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                next = i + 12;
            } else {
                utf8.replace(i, 6, kReplacement);
                changed = true;
                next = i + 6;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            utf8.replace(i, 6, kReplacement);
            changed = true;
            next = i + 6;
        } else if (unit >= 0) {
            next = i + 6;
        }
        i = nextEscape(next);
    }
    return changed;
}
