#pragma once

#include <string>

namespace platform {

/// True when a file that should be the account's alone can be read or written by other accounts
/// (Unix: any group or other permission bit). Windows: false, since files there take the folder's
/// inherited ACL, which the profile keeps to the account.
bool openToOtherAccounts(const std::string &path);

/// True when the file or folder at `path` belongs to the account this process runs as. Windows:
/// false (nothing there asks).
bool ownedByThisAccount(const std::string &path);

} // namespace platform
