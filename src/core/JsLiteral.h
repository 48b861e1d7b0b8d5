#pragma once

#include <QString>

/// The text as a double-quoted JavaScript string literal that evaluates back to exactly the same
/// UTF-16 text. Every value put into a page script goes through here: quotes, backslashes, line
/// breaks (also U+2028/U+2029), control codes, NUL and "<" are escaped, and a lone surrogate is
/// written as its \u escape so it survives the trip to the page unchanged. The result is plain
/// ASCII apart from well-formed surrogate pairs and other printable characters.
QString JsLiteral(const QString &text);
