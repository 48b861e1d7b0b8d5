#pragma once

#include <iosfwd>
#include <string>

/// Prints the events outbox of a send journal file for an operator, one JSON object a line, oldest
/// first, from `since` (ISO 8601; UTC when it names no zone; empty: all). Answers the exit code:
/// 0, or 1 with the failure's text on `err`.
int ListEvents(const std::string &journalFile, const std::string &since, std::ostream &out, std::ostream &err);
