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

} // namespace

FieldTable::FieldTable(const char *typeName, std::initializer_list<FieldDef> own, const FieldTable *base)
    : m_typeName(typeName)
{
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
    for (std::size_t i = 0; i < m_lowerNames.size(); ++i)
        m_index.emplace(m_lowerNames[i], int(i));
}

int FieldTable::find(std::string_view memberName) const
{
    char buffer[64];
    if (memberName.size() > sizeof buffer)
        return -1;
    for (std::size_t i = 0; i < memberName.size(); ++i) {
        const char c = memberName[i];
        buffer[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    const auto it = m_index.find(std::string_view(buffer, memberName.size()));
    return it == m_index.end() ? -1 : it->second;
}
