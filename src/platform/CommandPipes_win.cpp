#include "CommandPipes.h"

// The separate browser spoken to over fds 3 and 4 runs on Linux; Windows passes pipe handles in
// another way, which nothing here uses yet. Opening fails with that said, so nothing is started.
namespace platform {

CommandPipes::~CommandPipes() = default;

bool CommandPipes::open(std::string &error)
{
    error = "a command pipe to a child process is not available on this platform";
    return false;
}

std::function<void()> CommandPipes::childSetup() const
{
    return {};
}

void CommandPipes::childStarted() {}

long CommandPipes::write(const char *, unsigned long)
{
    return -1;
}

long CommandPipes::read(char *, unsigned long)
{
    return 0;
}

void CommandPipes::close() {}

void ignoreBrokenPipes() {}

void killProcessGroup(long, bool) {}

} // namespace platform
