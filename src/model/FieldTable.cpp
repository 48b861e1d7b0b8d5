/*
 * Builds the field list of a record class and finds a field by JSON name, ignoring ASCII case. The
 * constructor merges inherited and own fields, then enters their lower-cased names in a hash table
 * with linear probing. Lookup repeats the same lowering, hash and probe order, so these must
 * change together. Nothing is modified after construction.
 */
#include "FieldTable.h"

#include <stdexcept>

namespace {

std::string asciiLower(std::string_view s)
{
    std::string out(s);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

// FNV-1a over the lower-cased bytes.
std::size_t nameHash(const char *s, std::size_t n)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ std::uint8_t(s[i])) * 16777619u;
    return h;
}

} // namespace

FieldTable::FieldTable(const char *typeName, std::initializer_list<FieldDef> own, const FieldTable *base)
    : m_typeName(typeName)
{
    // Compares without case, so an own "Size" hides an inherited "size".
    const auto shadowed = [&](std::string_view name) {
        const std::string lower = asciiLower(name);
        for (const FieldDef &f : own) {
            if (asciiLower(f.name) == lower)
                return true;
        }
        return false;
    };
    // Inherited fields first, in declaration order, unless an own field takes their JSON name.
    if (base) {
        for (const FieldDef &f : base->fields()) {
            if (!shadowed(f.name))
                m_fields.push_back(f);
        }
    }
    m_fields.insert(m_fields.end(), own.begin(), own.end());
    if (m_fields.size() > kMaxFields)
        throw std::logic_error("too many fields in one record table");
    m_lowerNames.reserve(m_fields.size());
    for (const FieldDef &f : m_fields)
        m_lowerNames.push_back(asciiLower(f.name));
    // A power of two lets the mask replace a modulo: 46 fields need 184, giving 256 slots. At most
    // a quarter is filled, so probing always reaches a free slot.
    std::size_t size = 8;
    while (size < m_fields.size() * 4)
        size *= 2;
    m_slots.assign(size, -1);
    m_mask = size - 1;
    for (std::size_t i = 0; i < m_lowerNames.size(); ++i) {
        const std::string &n = m_lowerNames[i];
        std::size_t at = nameHash(n.data(), n.size()) & m_mask;
        bool duplicate = false;
        while (m_slots[at] >= 0) {
            // Equal names start at the same slot, so the earlier one is met before a free slot.
            duplicate = duplicate || m_lowerNames[std::size_t(m_slots[at])] == n;
            at = (at + 1) & m_mask;
        }
        // Two fields of one JSON name: the first declared one keeps it.
        if (!duplicate)
            m_slots[at] = int(i);
    }
}

int FieldTable::find(std::string_view memberName) const
{
    char buffer[64];
    const std::size_t n = memberName.size();
    // Longer names never match, so field names must fit in 64 bytes.
    if (n > sizeof buffer)
        return -1;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = memberName[i];
        buffer[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    for (std::size_t at = nameHash(buffer, n) & m_mask;; at = (at + 1) & m_mask) {
        const int idx = m_slots[at];
        if (idx < 0)
            return -1;
        const std::string &name = m_lowerNames[std::size_t(idx)];
        if (name.size() != n)
            continue;
        std::size_t i = 0;
        while (i < n && name[i] == buffer[i])
            ++i;
        if (i == n)
            return idx;
    }
}
