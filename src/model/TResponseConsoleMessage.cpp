#include "TResponseConsoleMessage.h"

#include "ConsoleLog.h"

const FieldTable &TResponseConsoleMessage::Fields()
{
    static const FieldTable table("TResponseConsoleMessage", {}, &TClassPadraoString::Fields());
    return table;
}

TResponseConsoleMessage::TResponseConsoleMessage(const QString &pAJsonString)
{
    const QString typeName = QStringLiteral("TResponseConsoleMessage");
    // The intake has logged the raw line already: no formatted copy.
    const std::unique_ptr<ParsedJson> json = BuildFrom(pAJsonString, Fields(), typeName, FormattedLog::Skip);
    if (!json)
        return;
    // A result that is neither a text nor an object cannot be dispatched: say so instead of
    // passing an empty result on without a trace.
    for (const auto &m : json->root().GetObject()) {
        if (Fields().find(ParsedJson::bytes(m.name)) != Fields().find("result"))
            continue;
        const ParsedJson::Type t = json->typeOf(m.value);
        const bool absent = t == ParsedJson::Type::Array && m.value.Empty();
        if (!absent && t != ParsedJson::Type::String && t != ParsedJson::Type::Object)
            AppendConsoleLog(
                QStringLiteral("TResponseConsoleMessage.result: %1 is neither a text nor an object")
                    .arg(json->compact(m.value)),
                QStringLiteral("ERROR ") + typeName);
        break;
    }
}
