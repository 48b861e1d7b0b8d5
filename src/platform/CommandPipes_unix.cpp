#include "CommandPipes.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace platform {

namespace {

// A pipe whose both ends are close-on-exec and numbered above 4, so that placing them on 3 and 4
// in the child can never overwrite the other end.
bool highPipe(int fds[2])
{
    int raw[2];
    if (::pipe2(raw, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        fds[i] = ::fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
        ::close(raw[i]);
    }
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0)
            ::close(fds[0]);
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[0] = fds[1] = -1;
        return false;
    }
    return true;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void setNonBlocking(int fd)
{
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

CommandPipes::~CommandPipes()
{
    close();
}

bool CommandPipes::open(std::string &error)
{
    close();
    int commands[2]; // the child reads [0] as fd 3
    int answers[2];  // the child writes [1] as fd 4
    if (!highPipe(commands)) {
        error = std::strerror(errno);
        return false;
    }
    if (!highPipe(answers)) {
        error = std::strerror(errno);
        ::close(commands[0]);
        ::close(commands[1]);
        return false;
    }
    m_child[0] = commands[0];
    m_child[1] = answers[1];
    m_ours[0] = commands[1];
    m_ours[1] = answers[0];
    return true;
}

std::function<void()> CommandPipes::childSetup() const
{
    const pid_t parent = ::getpid();
    const int childIn = m_child[0];
    const int childOut = m_child[1];
    return [parent, childIn, childOut] {
        ::dup2(childIn, 3);
        ::dup2(childOut, 4);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127); // we died before the death signal was armed
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL); // an ignored signal would be inherited through exec
    };
}

void CommandPipes::childStarted()
{
    closeFd(m_child[0]);
    closeFd(m_child[1]);
    setNonBlocking(m_ours[0]);
    setNonBlocking(m_ours[1]);
}

long CommandPipes::write(const char *data, unsigned long size)
{
    for (;;) {
        const ssize_t n = ::write(m_ours[0], data, size);
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

long CommandPipes::read(char *buffer, unsigned long size)
{
    for (;;) {
        const ssize_t n = ::read(m_ours[1], buffer, size);
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -1;
        return 0;
    }
}

void CommandPipes::close()
{
    closeFd(m_ours[0]);
    closeFd(m_ours[1]);
    closeFd(m_child[0]);
    closeFd(m_child[1]);
}

void ignoreBrokenPipes()
{
    struct sigaction pipeAction {};
    if (::sigaction(SIGPIPE, nullptr, &pipeAction) == 0 && pipeAction.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);
}

void killProcessGroup(long pid, bool alone)
{
    // The child leads its own group (set before exec); a group we did not make is never touched.
    if (pid <= 0)
        return;
    if (::kill(pid_t(-pid), SIGKILL) != 0 && errno == ESRCH && alone)
        ::kill(pid_t(pid), SIGKILL);
}

} // namespace platform
