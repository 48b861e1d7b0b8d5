#pragma once

#include "FieldTable.h"
#include "ParsedJson.h"

#include <QString>
#include <QStringList>

/// What one mapping met: members skipped for a type that does not fit their field (the mapping
/// went on), and whether it stopped on an array for a field that is not an array.
struct MapReport
{
    bool failed = false;
    QStringList problems;
};

/// Maps a parsed JSON object onto a record by its field table, iteratively:
/// - members are taken in text order; a member whose value is an empty string or an empty array
///   counts as absent; the field is found by the member name with ASCII case ignored; the first
///   member for a field wins; members without a field are ignored;
/// - strings, numbers (as written) and "true"/"false" fill text fields; numbers fill Integer and
///   number fields; true/false fill Boolean fields; null resets a field (a record field that holds a
///   record gets a fresh empty one);
/// - an object fills a record field with a new record made empty and mapped by these rules; a
///   nested record that fails is freed and its member skipped; an object for a scalar field is
///   skipped silently;
/// - an array fills a record list (object elements become records) or a text list; an array for
///   any other field stops the mapping of that record (report.failed when it is the outer one);
/// - any other mismatch skips the member with a problem in the report.
/// Never throws for any input; does not pump or log (the record builder does).
void MapJsonObject(const ParsedJson &json, const rapidjson::Value &object, TJsonRecord &record,
                   const FieldTable &table, MapReport &report);

/// The record written as JSON: one member per field, named like the field with its first letter in
/// lower case; records as objects (null when absent), lists as arrays.
QString RecordToJson(const TJsonRecord &record, const FieldTable &table);
