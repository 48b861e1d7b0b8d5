#include "FieldTable.h"

#include <cstring>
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

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Mixes the length and three lower-cased bytes: no loop over the name, and the record tables'
// names differ there. Collisions only cost a probe.
std::size_t nameHash(const char *s, std::size_t n)
{
    if (n == 0)
        return 0;
    const auto at = [&](std::size_t i) { return std::size_t(std::uint8_t(lowerAscii(s[i]))); };
    return n * 0x9E37u ^ at(0) * 0x45Du ^ at(n - 1) * 0x2F1u ^ at(n / 2) * 0x1Bu;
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
    const char *s = memberName.data();
    const std::size_t n = memberName.size();
    for (std::size_t at = nameHash(s, n) & m_mask;; at = (at + 1) & m_mask) {
        const int idx = m_slots[at];
        if (idx < 0)
            return -1;
        const std::string &name = m_lowerNames[std::size_t(idx)];
        if (name.size() != n)
            continue;
        // Pages mostly write a member as the field is declared.
        if (std::memcmp(m_fields[std::size_t(idx)].name.data(), s, n) == 0)
            return idx;
        std::size_t i = 0;
        while (i < n && name[i] == lowerAscii(s[i]))
            ++i;
        if (i == n)
            return idx;
    }
}
