#pragma once

#include <string>

namespace platform {

/// A private folder of the current account derived from its uid alone (not from session variables,
/// so a start from cron and a desktop start agree): /run/user/<uid> when it exists and belongs to us,
/// else a mode-0700 folder named after the uid in the system temporary folder. Empty when neither
/// can be made safe (the folder exists but belongs to someone else or is open to others).
/// Windows: "Dovrelay" in the account's local application data folder.
std::string privateRuntimeDir();

/// The program's folder in the current account's data folder (~/.local/share/Dovrelay, home taken
/// from the account, not from the environment), created mode 0700 when missing. Windows: "Dovrelay"
/// in the account's roaming application data folder.
std::string userDataDir();

/// Creates a folder and its missing parents; the last level gets `mode` (Unix only: on Windows the
/// profile's ACL applies). True when it exists afterwards.
bool makeFolders(const std::string &path, unsigned mode = 0777);

} // namespace platform
