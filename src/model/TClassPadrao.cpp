/*
 * Holds the construction steps shared by the response records, their conversion back to JSON, and
 * a pruning pass for chat lists. BuildFrom fills the record through the table it is given, then
 * stores the text, waits, logs and derives the kind from the mapped name. Pruning works on an
 * already parsed value and has to happen before that value is mapped.
 */
#include "TClassPadrao.h"

#include "ConsoleLog.h"
#include "JsonMapper.h"
#include "RecordBuild.h"

namespace {

// Removes every member of that name, keeping the order of the others.
void eraseMembers(rapidjson::Value &object, const char *name)
{
    // EraseMember returns the position after the erased member, so the iterator advances only when
    // nothing was erased; otherwise the following member would be skipped.
    for (auto it = object.MemberBegin(); it != object.MemberEnd();) {
        if (ParsedJson::bytes(it->name) == name)
            it = object.EraseMember(it);
        else
            ++it;
    }
}

} // namespace

const FieldTable &TClassPadrao::Fields()
{
    static const FieldTable table("TClassPadrao", {field<&TClassPadrao::m_name>("name")});
    return table;
}

const FieldTable &TClassPadraoString::Fields()
{
    static const FieldTable table("TClassPadraoString", {field<&TClassPadraoString::Result>("result")},
                                  &TClassPadrao::Fields());
    return table;
}

QString TClassPadrao::ToJsonString() const
{
    // Table() is virtual, so the fields of the derived record are written too.
    return RecordToJson(*this, Table());
}

void TClassPadrao::SetConstructionPumpMs(int ms)
{
    SetConstructionPump(ms);
}

std::unique_ptr<ParsedJson> TClassPadrao::BuildFrom(const QString &pAJsonString, const FieldTable &table,
                                                    const QString &typeName, FormattedLog log)
{
    bool mapped = false;
    std::unique_ptr<ParsedJson> json = ParseAndMap(pAJsonString, *this, table, typeName, mapped);
    if (!json || !mapped)
        return nullptr;
    try {
        m_jsonString = pAJsonString;
        ConstructionPump();
        if (log == FormattedLog::Write)
            LogFormatted(*json, typeName);
        // Needs the mapped name. If an earlier step throws, the kind stays Th_None, yet the parsed
        // text is still returned.
        m_typeHeader = HeaderFromName(m_name);
    } catch (const std::exception &e) {
        AppendConsoleLog(QString::fromLocal8Bit(e.what()), QStringLiteral("ERROR ") + typeName);
    }
    return json;
}

void TClassPadrao::RemoveObjectsFromJson(rapidjson::Value &json)
{
    if (!json.IsObject())
        return;
    for (auto &member : json.GetObject()) {
        if (ParsedJson::bytes(member.name) != "result" || !member.value.IsArray())
            continue;
        for (auto &chat : member.value.GetArray()) {
            if (!chat.IsObject())
                continue;
            // Erasing shifts the members, so it is finished before the loop over them begins.
            eraseMembers(chat, "tcToken");
            for (auto &inner : chat.GetObject()) {
                if (ParsedJson::bytes(inner.name) != "messages" || !inner.value.IsArray())
                    continue;
                for (auto &message : inner.value.GetArray()) {
                    if (!message.IsObject())
                        continue;
                    eraseMembers(message, "mediaData");
                    eraseMembers(message, "chat");
                }
            }
        }
    }
}
