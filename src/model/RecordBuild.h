#pragma once

#include "FieldTable.h"
#include "JsonMapper.h"
#include "ParsedJson.h"

#include <QString>
#include <memory>

/// The shared part of building a record from a text: parse (a text that is not JSON gives
/// nothing and no log entry; one nested deeper than the limit gets one), map, and log the
/// problems (one entry, one line each) under "ERROR " + the type name. Answers the parsed text, or null when
/// the text did not parse; `mapped` tells whether the mapping completed.
std::unique_ptr<ParsedJson> ParseAndMap(const QString &text, TJsonRecord &record, const FieldTable &table,
                                        const QString &typeName, bool &mapped);

/// The formatted copy of a parsed text in the console log, under the type name (only computed
/// while console logging is on).
void LogFormatted(const ParsedJson &json, const QString &typeName);

/// DelayPump with the construction wait in force.
void ConstructionPump();
void SetConstructionPump(int ms);
