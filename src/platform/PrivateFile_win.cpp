/*
 * Gives fixed answers on Windows without looking at the path.
 */
#include "PrivateFile.h"

namespace platform {

bool openToOtherAccounts(const std::string &)
{
    return false;
}

bool ownedByThisAccount(const std::string &)
{
    return false;
}

} // namespace platform
