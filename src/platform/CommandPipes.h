#pragma once

#include <functional>
#include <string>

namespace platform {

/// The two pipes of a child process that reads commands on its fd 3 and writes answers on its fd 4.
/// Our ends are close-on-exec, and non-blocking once the child runs. Closed with the object.
class CommandPipes
{
public:
    CommandPipes() = default;
    ~CommandPipes();
    CommandPipes(const CommandPipes &) = delete;
    CommandPipes &operator=(const CommandPipes &) = delete;

    /// Opens both pipes; false (and the system's reason) when they cannot be made.
    bool open(std::string &error);
    /// For the child between fork and exec (async-signal-safe calls only): its ends on fds 3 and 4,
    /// a death signal so that it ends when we end (it exits at once when we have already gone), a
    /// process group of its own, and the default handling of broken pipes.
    std::function<void()> childSetup() const;
    /// The child was started (or failed to start): its ends are closed here, ours made non-blocking.
    void childStarted();
    /// Writes what fits without blocking: the bytes written, 0 when the pipe is full now, -1 when the
    /// child closed its end.
    long write(const char *data, unsigned long size);
    /// Reads what is there without blocking: the bytes read, -1 when nothing is there now, 0 at the
    /// end of the pipe (the child closed its end or went).
    long read(char *buffer, unsigned long size);
    /// Our ends, for watching them: the one we write the commands to and the one the answers come from.
    int commandFd() const { return m_ours[0]; }
    int answerFd() const { return m_ours[1]; }
    /// Closes every end still open.
    void close();

private:
    int m_ours[2] = {-1, -1};   // commands (write), answers (read)
    int m_child[2] = {-1, -1};  // the child's fd 3 (read) and fd 4 (write)
};

/// A write to a child that has ended must fail (EPIPE) instead of ending the program: the broken-pipe
/// signal is ignored unless its handling was chosen already.
void ignoreBrokenPipes();
/// Kills the process group that `pid` leads (a group of our own child); when it leads none (it ran
/// its program before it could make its group) and `alone` is set, `pid` alone.
void killProcessGroup(long pid, bool alone);

} // namespace platform
