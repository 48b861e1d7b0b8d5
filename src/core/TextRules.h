#pragma once

#include <QString>

// Text rules the bridge's stored files and peers were written against: case folding touches ASCII
// letters only, and trimming drops every code up to 32, not just Unicode white space.

/// Lower case for 'A'..'Z' only; every other code unit is kept.
QString AsciiLower(const QString &text);

/// Upper case for 'a'..'z' only; every other code unit is kept.
QString AsciiUpper(const QString &text);

/// Equal after ASCII lower-casing.
bool AsciiSameText(const QString &a, const QString &b);

/// Removes leading and trailing code units up to U+0020.
QString TrimBlanks(const QString &text);

/// Up to `count` code units from the 0-based `from` (a negative start counts as 0); short texts and
/// out-of-range positions give what is there, possibly empty, instead of failing.
QString CopyAt(const QString &text, qsizetype from, qsizetype count);
