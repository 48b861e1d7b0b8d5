/*
 * Holds one process-wide argument list, empty until set replaces it; get returns a live reference.
 */
#include "ProgramArguments.h"

namespace ProgramArguments {

namespace {
QStringList &store()
{
    static QStringList args;
    return args;
}
} // namespace

void set(const QStringList &arguments)
{
    store() = arguments;
}

const QStringList &get()
{
    return store();
}

} // namespace ProgramArguments
