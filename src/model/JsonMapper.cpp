#include "JsonMapper.h"

#include <bitset>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

using Type = ParsedJson::Type;

const char *typeWord(Type t)
{
    switch (t) {
    case Type::Null:
        return "null";
    case Type::Boolean:
        return "a Boolean";
    case Type::Number:
        return "a number";
    case Type::String:
        return "a string";
    case Type::Object:
        return "an object";
    case Type::Array:
        return "an array";
    }
    return "a value";
}

const char *kindWord(FieldKind k)
{
    switch (k) {
    case FieldKind::Text:
        return "text";
    case FieldKind::Integer:
        return "Integer";
    case FieldKind::Number:
        return "number";
    case FieldKind::Boolean:
        return "Boolean";
    case FieldKind::TextList:
        return "list of texts";
    case FieldKind::Record:
        return "record";
    case FieldKind::RecordList:
        return "list of records";
    }
    return "field";
}

// Builds one report line, such as "T.Price: a string for a number field, member skipped". The
// multi-argument arg() fills the markers in a single pass, so a percent sign inside a name is not
// taken for another marker.
QString problem(const FieldTable &table, const FieldDef &f, Type got, const char *what)
{
    return QStringLiteral("%1.%2: %3 for a %4 field, %5")
        .arg(QLatin1String(table.typeName()), QLatin1String(f.name.data(), qsizetype(f.name.size())),
             QLatin1String(typeWord(got)), QLatin1String(kindWord(f.kind)), QLatin1String(what));
}

// Reads the whole token as an int and leaves out alone on failure. "3000000000" fits a long long
// but not an int, so it is refused.
bool readInteger(std::string_view token, int &out)
{
    long long whole = 0;
    const char *end = token.data() + token.size();
    auto r = std::from_chars(token.data(), end, whole);
    // from_chars stops at the first character it cannot use. For "85.0" that is the point, so the
    // end check fails and the token goes to the second attempt, as does one too long for a long
    // long.
    if (r.ec == std::errc() && r.ptr == end) {
        if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
            return false;
        out = int(whole);
        return true;
    }
    // "85.0" or "8.5e1": an Integer as long as the value is whole and in range.
    double d = 0;
    auto rd = std::from_chars(token.data(), end, d);
    // All tests come before the cast, because converting a double outside the range of int is
    // undefined. "85.5" fails here since its floor is 85.
    if (rd.ec != std::errc() || rd.ptr != end || !std::isfinite(d) || d != std::floor(d) ||
        d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max()))
        return false;
    out = int(d);
    return true;
}

// out may change even when the result is false ("1x" writes 1), so the caller passes a local and
// copies it on success. "1e999" is out of range and refused.
bool readNumber(std::string_view token, double &out)
{
    const char *end = token.data() + token.size();
    auto r = std::from_chars(token.data(), end, out);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(out);
}

// Empty strings and empty arrays count as absent members.
bool pruned(const rapidjson::Value &v, Type t)
{
    return (t == Type::String && v.GetStringLength() == 0) || (t == Type::Array && v.Empty());
}

// The same short texts come back many times in one answer (a chat's id as the contact's, the
// sender's, the message's chatId...). Equal texts share one QString: one conversion and one
// allocation each, and a kept chat list holds each such text once. Direct-mapped: a collision
// only costs a conversion.
class TextCache
{
public:
    static constexpr std::size_t kMaxBytes = 64;

    explicit TextCache(std::size_t textBytes)
    {
        // A short answer has little to share: no table at all.
        if (textBytes < 1024)
            return;
        std::size_t size = 32;
        while (size < 1024 && size * 32 < textBytes)
            size *= 2;
        m_slots.resize(size);
    }

    QString get(const char *s, std::size_t n)
    {
        if (n > kMaxBytes || m_slots.empty())
            return convert(s, n);
        Slot &slot = m_slots[hash(s, n) & (m_slots.size() - 1)];
        if (slot.size == n && slot.bytes && std::memcmp(slot.bytes, s, n) == 0)
            return slot.text;
        slot.bytes = s;
        slot.size = n;
        slot.text = convert(s, n);
        return slot.text;
    }

private:
    struct Slot
    {
        const char *bytes = nullptr; // in the parsed text, which outlives the mapping
        std::size_t size = 0;
        QString text;
    };

    // Most texts of an answer are ASCII, which Latin-1 reads the same and faster.
    static QString convert(const char *s, std::size_t n)
    {
        std::uint64_t high = 0;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            high |= w;
        }
        for (; i < n; ++i)
            high |= std::uint8_t(s[i]);
        if (high & 0x8080808080808080ull)
            return QString::fromUtf8(s, qsizetype(n));
        return QString::fromLatin1(s, qsizetype(n));
    }

    // The length and the first and last eight bytes: cheap, and the texts of an answer differ there.
    static std::size_t hash(const char *s, std::size_t n)
    {
        std::uint64_t head = 0, tail = 0;
        std::memcpy(&head, s, n < 8 ? n : 8);
        if (n > 8)
            std::memcpy(&tail, s + n - 8, 8);
        std::uint64_t h = (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ n) * 0xBF58476D1CE4E5B9ull;
        return std::size_t(h ^ (h >> 31));
    }

    std::vector<Slot> m_slots;
};

// One level of the walk: an object being mapped, or an array being turned into a list of records.
// For a nested object, record points at what owned holds, so it stays right when the frame moves
// within the stack.
struct Frame
{
    const FieldTable *table = nullptr;
    // Object frames: the record being filled; list frames: the owner of the list field.
    TJsonRecord *record = nullptr;
    // Set for nested objects only. Until finishObject hands it on, the record belongs to the frame
    // and is freed with it.
    RecordPtr owned;
    int parentField = -1; // object frames below an object: the parent's field to store into
    const rapidjson::Value *value = nullptr;
    // Index of the next member or element. It moves on before the value is handled, so a level
    // resumes after the nested value it pushed.
    rapidjson::SizeType next = 0;
    bool isList = false;
    int listField = -1; // list frames: the owner's field
    RecordVector elements;
    // One bit per field of the table, set by the first member that counts for it.
    std::bitset<FieldTable::kMaxFields> taken;
};

class Mapper
{
public:
    Mapper(const ParsedJson &json, MapReport &report)
        : m_json(json), m_report(report), m_texts(json.textSize()), m_predict(json.textSize() >= 1024)
    {
    }

    // Loops until the stack is empty; only a stop of the outermost record leaves early. That
    // record is filled in place, so what was stored before a stop stays in it.
    void run(const rapidjson::Value &object, TJsonRecord &record, const FieldTable &table)
    {
        if (!object.IsObject()) {
            m_report.failed = true;
            m_report.problems << QStringLiteral("%1: %2 cannot be mapped onto a record")
                                     .arg(QLatin1String(table.typeName()),
                                          QLatin1String(typeWord(m_json.typeOf(object))));
            return;
        }
        Frame root;
        root.table = &table;
        root.record = &record;
        root.value = &object;
        m_stack.push_back(std::move(root));
        while (!m_stack.empty()) {
            if (m_stack.back().isList)
                stepList();
            else if (!stepObject())
                return;
        }
    }

private:
    // One member of the top object frame. False when the outer mapping has stopped.
    bool stepObject()
    {
        Frame &f = m_stack.back();
        if (f.next == f.value->MemberCount()) {
            finishObject();
            return true;
        }
        const auto &m = *(f.value->MemberBegin() + f.next++);
        const rapidjson::Value &v = m.value;
        const Type t = m_json.typeOf(v);
        if (pruned(v, t))
            return true;
        const int idx = fieldOf(*f.table, f.next - 1, ParsedJson::bytes(m.name));
        if (idx < 0 || f.taken.test(std::size_t(idx)))
            return true;
        f.taken.set(std::size_t(idx));
        const FieldDef &fd = f.table->fields()[std::size_t(idx)];
        TJsonRecord &owner = *f.record;

        if (t == Type::Array && fd.kind != FieldKind::TextList && fd.kind != FieldKind::RecordList)
            return failTop(problem(*f.table, fd, t, "the mapping of this record stops"));
        if (t == Type::Object && fd.kind != FieldKind::Record) {
            if (fd.kind == FieldKind::RecordList || fd.kind == FieldKind::TextList)
                skip(*f.table, fd, t);
            return true; // an object for a scalar field is skipped without a word
        }

        switch (fd.kind) {
        case FieldKind::Text: {
            QString &slot = *static_cast<QString *>(fd.slot(owner));
            if (t == Type::Null)
                slot.clear();
            else
                slot = text(v, t);
            break;
        }
        case FieldKind::Integer: {
            int &slot = *static_cast<int *>(fd.slot(owner));
            int value = 0;
            if (t == Type::Null)
                slot = 0;
            else if (t == Type::Number && readInteger(ParsedJson::bytes(v), value))
                slot = value;
            else
                skip(*f.table, fd, t);
            break;
        }
        case FieldKind::Number: {
            double &slot = *static_cast<double *>(fd.slot(owner));
            double value = 0;
            if (t == Type::Null)
                slot = 0;
            else if (t == Type::Number && readNumber(ParsedJson::bytes(v), value))
                slot = value;
            else
                skip(*f.table, fd, t);
            break;
        }
        case FieldKind::Boolean: {
            bool &slot = *static_cast<bool *>(fd.slot(owner));
            if (t == Type::Null)
                slot = false;
            else if (t == Type::Boolean)
                slot = v.GetBool();
            else
                skip(*f.table, fd, t);
            break;
        }
        case FieldKind::TextList: {
            QStringList &slot = *static_cast<QStringList *>(fd.slot(owner));
            if (t == Type::Null) {
                slot.clear();
            } else if (t == Type::Array) {
                QStringList items;
                items.reserve(qsizetype(v.Size()));
                for (const auto &e : v.GetArray()) {
                    const Type et = m_json.typeOf(e);
                    if (et == Type::String || et == Type::Number || et == Type::Boolean)
                        items << text(e, et);
                    else if (et != Type::Null)
                        skip(*f.table, fd, et, "element skipped");
                }
                slot = std::move(items);
            } else {
                skip(*f.table, fd, t);
            }
            break;
        }
        case FieldKind::Record:
            if (t == Type::Object) {
                Frame child;
                child.table = &fd.table();
                child.owned = fd.make();
                child.record = child.owned.get();
                child.parentField = idx;
                child.value = &v;
                m_stack.push_back(std::move(child));
            } else if (t == Type::Null) {
                // A record the constructor made stays present, empty: readers never meet a null.
                if (fd.get(owner))
                    fd.store(owner, fd.make());
            } else {
                skip(*f.table, fd, t);
            }
            break;
        case FieldKind::RecordList:
            if (t == Type::Array) {
                Frame list;
                list.isList = true;
                list.table = f.table;
                list.record = &owner;
                list.listField = idx;
                list.value = &v;
                list.elements.reserve(v.Size());
                m_stack.push_back(std::move(list));
            } else if (t == Type::Null) {
                fd.storeList(owner, RecordVector());
            } else {
                skip(*f.table, fd, t);
            }
            break;
        }
        return true;
    }

    // Takes one array element, or stores the list when none is left. An object becomes a child
    // frame whose record finishObject appends to elements; other elements are left out, so the
    // list can be shorter than the array.
    void stepList()
    {
        Frame &f = m_stack.back();
        const FieldDef &fd = f.table->fields()[std::size_t(f.listField)];
        if (f.next == f.value->Size()) {
            // Build, then store: the old list is freed only once the new one is complete.
            RecordVector elements = std::move(f.elements);
            // The owner and the elements are taken out first, because pop_back destroys the frame
            // that f refers to.
            TJsonRecord &owner = *f.record;
            m_stack.pop_back();
            fd.storeList(owner, std::move(elements));
            return;
        }
        const rapidjson::Value &e = (*f.value)[f.next++];
        const Type et = m_json.typeOf(e);
        if (et == Type::Object) {
            Frame child;
            child.table = &fd.table();
            child.owned = fd.make();
            child.record = child.owned.get();
            child.value = &e;
            m_stack.push_back(std::move(child));
        } else if (et != Type::Null) {
            skip(*f.table, fd, et, "element skipped");
        }
    }

    // Passes a completed record to the frame below: appended for a list, stored in parentField for
    // an object. The frame is moved out before the pop, which would otherwise free the record. The
    // outermost record belongs to the caller and needs no handing on.
    void finishObject()
    {
        Frame done = std::move(m_stack.back());
        m_stack.pop_back();
        if (m_stack.empty() || !done.owned)
            return;
        Frame &parent = m_stack.back();
        if (parent.isList)
            parent.elements.push_back(std::move(done.owned));
        else
            parent.table->fields()[std::size_t(done.parentField)].store(*parent.record,
                                                                        std::move(done.owned));
    }

    // An array for a field that is not an array: the record being filled stops here. A nested
    // record is freed and its member (or list element) skipped; the outer record ends the mapping.
    bool failTop(const QString &text)
    {
        m_report.problems << text;
        if (m_stack.size() == 1) {
            m_report.failed = true;
            m_stack.clear();
            return false;
        }
        // Destroying the frame frees the unfinished record. The frame below has already moved past
        // this member, so it goes on with the next one.
        m_stack.pop_back();
        return true;
    }

    // The objects of one answer that fill one record class mostly name their members in the same
    // order: the field found at a position for the last such object is tried first, by its exact
    // name (what the look-up would answer for it), before the look-up itself.
    int fieldOf(const FieldTable &table, rapidjson::SizeType position, std::string_view name)
    {
        if (!m_predict)
            return table.find(name);
        std::vector<int> *order = nullptr;
        for (auto &[t, o] : m_orders) {
            if (t == &table) {
                order = &o;
                break;
            }
        }
        if (!order)
            order = &m_orders.emplace_back(&table, std::vector<int>()).second;
        if (position < order->size()) {
            const int guess = (*order)[position];
            if (guess >= 0) {
                const std::string_view declared = table.fields()[std::size_t(guess)].name;
                if (declared.size() == name.size() && std::memcmp(declared.data(), name.data(), name.size()) == 0)
                    return guess;
            }
        } else {
            order->resize(position + 1, -1);
        }
        const int idx = table.find(name);
        (*order)[position] = idx;
        return idx;
    }

    QString text(const rapidjson::Value &v, Type t)
    {
        if (t == Type::String)
            return m_texts.get(v.GetString(), v.GetStringLength());
        return m_json.scalarOrJsonText(v);
    }

    void skip(const FieldTable &table, const FieldDef &fd, Type t, const char *what = "member skipped")
    {
        m_report.problems << problem(table, fd, t, what);
    }

    const ParsedJson &m_json;
    MapReport &m_report;
    TextCache m_texts;
    std::vector<Frame> m_stack;
    // A short answer has few objects to learn from.
    const bool m_predict;
    std::vector<std::pair<const FieldTable *, std::vector<int>>> m_orders;
};

void writeRecord(rapidjson::Writer<rapidjson::StringBuffer> &w, TJsonRecord &record, const FieldTable &table);

void writeText(rapidjson::Writer<rapidjson::StringBuffer> &w, const QString &s)
{
    // The length is passed on, so text with a zero character inside is written whole.
    const QByteArray b = s.toUtf8();
    w.String(b.constData(), rapidjson::SizeType(b.size()));
}

// Writes the fields in table order and calls itself for nested records, so the recursion goes as
// deep as the records are nested.
void writeRecord(rapidjson::Writer<rapidjson::StringBuffer> &w, TJsonRecord &record, const FieldTable &table)
{
    w.StartObject();
    for (const FieldDef &f : table.fields()) {
        std::string key(f.name);
        if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z')
            key[0] = char(key[0] - 'A' + 'a');
        w.Key(key.data(), rapidjson::SizeType(key.size()));
        switch (f.kind) {
        case FieldKind::Text:
            writeText(w, *static_cast<QString *>(f.slot(record)));
            break;
        case FieldKind::Integer:
            w.Int(*static_cast<int *>(f.slot(record)));
            break;
        case FieldKind::Number:
            w.Double(*static_cast<double *>(f.slot(record)));
            break;
        case FieldKind::Boolean:
            w.Bool(*static_cast<bool *>(f.slot(record)));
            break;
        case FieldKind::TextList:
            w.StartArray();
            for (const QString &s : *static_cast<QStringList *>(f.slot(record)))
                writeText(w, s);
            w.EndArray();
            break;
        case FieldKind::Record:
            if (TJsonRecord *r = f.get(record))
                writeRecord(w, *r, f.table());
            else
                w.Null();
            break;
        case FieldKind::RecordList: {
            w.StartArray();
            const std::size_t n = f.listSize(record);
            for (std::size_t i = 0; i < n; ++i) {
                // An empty entry is written as null and keeps its place. Mapping drops null
                // elements, so such a list comes back shorter.
                if (TJsonRecord *r = f.listAt(record, i))
                    writeRecord(w, *r, f.table());
                else
                    w.Null();
            }
            w.EndArray();
            break;
        }
        }
    }
    w.EndObject();
}

} // namespace

void MapJsonObject(const ParsedJson &json, const rapidjson::Value &object, TJsonRecord &record,
                   const FieldTable &table, MapReport &report)
{
    try {
        Mapper(json, report).run(object, record, table);
    } catch (const std::exception &e) {
        // By now the Mapper and its frames are destroyed, and nested records not yet stored are
        // freed with them. Fields already filled keep their new values.
        report.failed = true;
        report.problems << QString::fromLocal8Bit(e.what());
    }
}

QString RecordToJson(const TJsonRecord &record, const FieldTable &table)
{
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> w(out);
    // The accessors are shared with the mapping and take a mutable record; nothing is changed here.
    writeRecord(w, const_cast<TJsonRecord &>(record), table);
    return QString::fromUtf8(out.GetString(), qsizetype(out.GetSize()));
}
