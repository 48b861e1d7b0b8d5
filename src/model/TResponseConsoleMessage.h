#pragma once

#include "TClassPadrao.h"

/// The envelope of one console line: {"name": kind, "result": text or object}. `Result` is the
/// result text that the dispatch hands on; a result object leaves it empty (the records that need
/// it read the whole line). `JsonString` is the whole line.
class TResponseConsoleMessage : public TClassPadraoString
{
public:
    TResponseConsoleMessage() = default;
    explicit TResponseConsoleMessage(const QString &pAJsonString);

    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }

private:
    static void logResultNotTextOrObject(const ParsedJson &json, const QString &typeName);
};
