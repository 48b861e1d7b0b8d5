/*
 * Turns termination signals into a callback on the event loop through a pipe: the handler writes a
 * byte, and a socket notifier on the read end drains the pipe and calls onStop.
 */
#include "StopRequests.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// A signal handler may only write: the byte wakes the event loop, which does the work.
int g_stopPipe[2] = {-1, -1};

void noteStop(int)
{
    // The handler can interrupt code that is about to read errno, which write may change.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool CatchStopRequests(QObject *context, std::function<void()> onStop)
{
    // The pipe is created once and kept. Being non-blocking, it cannot stall the handler when full
    // and lets the draining loop end when empty.
    if (g_stopPipe[0] < 0 && ::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onStop = std::move(onStop)] {
        char bytes[64];
        // Signals that pile up before the loop runs are drained together and lead to one onStop
        // call.
        while (::read(g_stopPipe[0], bytes, sizeof bytes) > 0) {
        }
        onStop();
    });
    struct sigaction action {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    return true;
}

} // namespace platform
