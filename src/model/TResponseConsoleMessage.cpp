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
    try {
        logResultNotTextOrObject(*json, typeName);
    } catch (...) {
    }
}

void TResponseConsoleMessage::logResultNotTextOrObject(const ParsedJson &json, const QString &typeName)
{
    // A result that is neither a text nor an object cannot be dispatched: say so instead of
    // passing an empty result on without a trace.
    static const int result = Fields().find("result");
    for (const auto &m : json.root().GetObject()) {
        if (Fields().find(ParsedJson::bytes(m.name)) != result)
            continue;
        const ParsedJson::Type t = json.typeOf(m.value);
        // Empty texts and arrays count as absent, as in the mapping.
        if ((t == ParsedJson::Type::Array && m.value.Empty()) ||
            (t == ParsedJson::Type::String && m.value.GetStringLength() == 0))
            continue;
        if (t != ParsedJson::Type::String && t != ParsedJson::Type::Object)
            AppendConsoleLog(
                QStringLiteral("TResponseConsoleMessage.result: %1 is neither a text nor an object")
                    .arg(json.compact(m.value)),
                QStringLiteral("ERROR ") + typeName);
        break;
    }
}
