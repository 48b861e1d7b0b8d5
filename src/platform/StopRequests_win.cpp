#include "StopRequests.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <windows.h>

namespace platform {

namespace {

// Set and read on the event loop's thread only.
QPointer<QObject> g_context;
std::function<void()> g_onStop;

// Runs on a thread of the system's: the stop is handed to the event loop's thread.
BOOL WINAPI noteStop(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return FALSE;
    QMetaObject::invokeMethod(
        app,
        [] {
            if (g_context && g_onStop)
                g_onStop();
        },
        Qt::QueuedConnection);
    return TRUE;
}

} // namespace

bool CatchStopRequests(QObject *context, std::function<void()> onStop)
{
    g_context = context;
    g_onStop = std::move(onStop);
    return ::SetConsoleCtrlHandler(noteStop, TRUE) != 0;
}

} // namespace platform
