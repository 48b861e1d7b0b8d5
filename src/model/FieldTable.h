#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

/// The root of every record the JSON mapping fills (the stand-in of the root object class).
class TJsonRecord
{
public:
    TJsonRecord() = default;
    virtual ~TJsonRecord() = default;
    TJsonRecord(const TJsonRecord &) = delete;
    TJsonRecord &operator=(const TJsonRecord &) = delete;
};

using RecordPtr = std::unique_ptr<TJsonRecord>;
using RecordVector = std::vector<RecordPtr>;

class FieldTable;

/// What a field holds; deduced from the member's C++ type.
enum class FieldKind : std::uint8_t
{
    Text,
    Integer,
    Number,
    Boolean,
    TextList,
    Record,
    RecordList
};

/// One field of a record: its JSON member name, its kind and typed access to the member. Built by
/// field<&Class::member>(name); the accessors are plain functions, so a table is data only.
struct FieldDef
{
    std::string_view name;
    FieldKind kind = FieldKind::Text;
    /// Scalars and text lists: the member itself (QString, int, double, bool, QStringList).
    void *(*slot)(TJsonRecord &owner) = nullptr;
    /// Records and record lists: the element class.
    const FieldTable &(*table)() = nullptr;
    RecordPtr (*make)() = nullptr;
    /// Records: the record held now (may be null) and storing one (frees the one replaced).
    TJsonRecord *(*get)(TJsonRecord &owner) = nullptr;
    void (*store)(TJsonRecord &owner, RecordPtr value) = nullptr;
    /// Record lists: replacing the whole list (frees the old elements), and reading it.
    void (*storeList)(TJsonRecord &owner, RecordVector &&elements) = nullptr;
    std::size_t (*listSize)(TJsonRecord &owner) = nullptr;
    TJsonRecord *(*listAt)(TJsonRecord &owner, std::size_t index) = nullptr;
};

/// The fields of one record class, own fields shadowing inherited ones of the same JSON name,
/// with a case-insensitive lookup by member name.
class FieldTable
{
public:
    static constexpr std::size_t kMaxFields = 64;

    FieldTable(const char *typeName, std::initializer_list<FieldDef> own, const FieldTable *base = nullptr);
    FieldTable(const FieldTable &) = delete;
    FieldTable &operator=(const FieldTable &) = delete;

    const char *typeName() const { return m_typeName; }
    const std::vector<FieldDef> &fields() const { return m_fields; }
    /// Index of the field for a JSON member name (ASCII case ignored), or -1.
    int find(std::string_view memberName) const;

private:
    const char *m_typeName;
    std::vector<FieldDef> m_fields;
    std::vector<std::string> m_lowerNames;
    // Open addressing on a hash of the lower-cased name; -1 marks a free slot.
    std::vector<int> m_slots;
    std::size_t m_mask = 0;
};

namespace fielddetail {

template <class M> struct MemberPointer;
template <class O, class V> struct MemberPointer<V O::*>
{
    using Owner = O;
    using Value = V;
};

template <class V> struct RecordType
{
    static constexpr bool single = false;
    static constexpr bool list = false;
};
template <class R> struct RecordType<std::unique_ptr<R>>
{
    static constexpr bool single = true;
    static constexpr bool list = false;
    using Type = R;
};
template <class R> struct RecordType<std::vector<std::unique_ptr<R>>>
{
    static constexpr bool single = false;
    static constexpr bool list = true;
    using Type = R;
};

template <class> inline constexpr bool kUnsupported = false;

} // namespace fielddetail

/// The table entry for a data member: field<&TChatClass::id>("id").
template <auto Member> FieldDef field(std::string_view name)
{
    using Owner = typename fielddetail::MemberPointer<decltype(Member)>::Owner;
    using Value = typename fielddetail::MemberPointer<decltype(Member)>::Value;
    using Rec = fielddetail::RecordType<Value>;
    static_assert(std::is_base_of_v<TJsonRecord, Owner>);

    FieldDef d;
    d.name = name;
    if constexpr (std::is_same_v<Value, QString> || std::is_same_v<Value, int> ||
                  std::is_same_v<Value, double> || std::is_same_v<Value, bool> ||
                  std::is_same_v<Value, QStringList>) {
        if constexpr (std::is_same_v<Value, QString>)
            d.kind = FieldKind::Text;
        else if constexpr (std::is_same_v<Value, int>)
            d.kind = FieldKind::Integer;
        else if constexpr (std::is_same_v<Value, double>)
            d.kind = FieldKind::Number;
        else if constexpr (std::is_same_v<Value, bool>)
            d.kind = FieldKind::Boolean;
        else
            d.kind = FieldKind::TextList;
        d.slot = [](TJsonRecord &o) -> void * { return &(static_cast<Owner &>(o).*Member); };
    } else if constexpr (Rec::single || Rec::list) {
        using R = typename Rec::Type;
        d.table = []() -> const FieldTable & { return R::Fields(); };
        d.make = []() -> RecordPtr { return std::make_unique<R>(); };
        if constexpr (Rec::single) {
            d.kind = FieldKind::Record;
            d.get = [](TJsonRecord &o) -> TJsonRecord * { return (static_cast<Owner &>(o).*Member).get(); };
            d.store = [](TJsonRecord &o, RecordPtr v) {
                (static_cast<Owner &>(o).*Member).reset(static_cast<R *>(v.release()));
            };
        } else {
            d.kind = FieldKind::RecordList;
            d.storeList = [](TJsonRecord &o, RecordVector &&elements) {
                std::vector<std::unique_ptr<R>> typed;
                typed.reserve(elements.size());
                for (RecordPtr &e : elements)
                    typed.emplace_back(static_cast<R *>(e.release()));
                // Free the replaced elements from the last to the first, as lists do.
                std::vector<std::unique_ptr<R>> old = std::move(static_cast<Owner &>(o).*Member);
                static_cast<Owner &>(o).*Member = std::move(typed);
                while (!old.empty())
                    old.pop_back();
            };
            d.listSize = [](TJsonRecord &o) -> std::size_t {
                return (static_cast<Owner &>(o).*Member).size();
            };
            d.listAt = [](TJsonRecord &o, std::size_t i) -> TJsonRecord * {
                return (static_cast<Owner &>(o).*Member)[i].get();
            };
        }
    } else {
        static_assert(fielddetail::kUnsupported<Value>, "no field kind for this member type");
    }
    return d;
}
