#pragma once

#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class TFrmConsole;

/// The check made after each injection, before the session may send: every page function the
/// program calls must exist. A bridge script that a web-client update or a new script version left
/// incomplete is then found before the first send, not by a send that silently does nothing.
namespace BridgeSelfTest {

/// The page functions the sender calls, as paths from window ("WAPI.sendMessageToID").
const QStringList &RequiredFunctions();

/// The check script for `names`; each name goes in as a JavaScript string literal.
QString Script(const QStringList &names);

/// The missing names from the script's completion value; nullopt when the value is no answer of
/// the check (the page could not run it).
std::optional<QStringList> MissingFrom(const QVariant &value);

/// Runs the check in the console's page; `done` gets the missing names (nullopt: the check could
/// not run). Throws what ExecuteJSForResult throws.
void Run(TFrmConsole &console, std::function<void(const std::optional<QStringList> &missing)> done);

/// The text that names what is missing, for the log and the status bar.
QString MissingText(const std::optional<QStringList> &missing);

/// Asks the page once whether the bridge is ready (WAPI.isReady() answers true); `done` gets the
/// answer, false also when the page could not run the question. Throws what ExecuteJSForResult throws.
void AskReady(TFrmConsole &console, std::function<void(bool ready)> done);

/// The text for a bridge that did not become ready within `seconds`.
QString NotReadyText(int seconds);

} // namespace BridgeSelfTest
