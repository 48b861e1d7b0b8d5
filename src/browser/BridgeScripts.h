#pragma once

#include <QHash>
#include <QString>
#include <initializer_list>
#include <utility>

/// Every script the program runs in the web client page: the templates of the bridge operations and
/// of the console window's own page calls, read from the one resource ":/browser/BridgeScripts.js"
/// and keyed by name, and the encoders that turn values into what fills their slots.
namespace BridgeScripts {

/// The template of an operation; throws std::logic_error for a name the resource does not hold.
const QString &Template(const QString &operation);

/// Every template, by operation name.
const QHash<QString, QString> &All();

/// A filled template: every <#TAG#> (ASCII case ignored) is replaced by its value in one pass over
/// the template, so an inserted value is never searched for further tags. A slot without a value is
/// left as it stands. Values are complete script values (see Literal, Text, Json).
QString Fill(const QString &operation, std::initializer_list<std::pair<const char *, QString>> values);

/// A plain value (number, id, link, name): trimmed, then a JavaScript string literal.
QString Literal(const QString &value);

/// A message text with the visible changes of the web client's input: CR LF becomes a line break,
/// other CRs go, a bare LF and the tags "<br>", "<br />", "<br/>" become a blank and a line break.
/// Leading and trailing codes up to 32 are then trimmed, line breaks excepted; the rest of the text,
/// backslashes and quotes included, arrives in the page exactly as written.
QString VisibleText(const QString &text);

/// VisibleText as a JavaScript string literal.
QString Text(const QString &text);

/// A list or object for the button, option and poll slots. The text must be JSON; it goes into
/// the script as compact JSON, which is a script value that cannot hold code. Answers false (and
/// leaves `out` alone) when the text is not a JSON array or object.
bool Json(const QString &text, QString &out);

} // namespace BridgeScripts
