#pragma once

#include <QString>

#include <functional>
#include <memory>

class ProgramSettings;
class RelayConsoleSource;
class RelayCore;
class SenderBridge;
class Tfrminifile;
class Tfrmmain;
class WebConsole;

/// The program's main block: single-instance rule, runtime configuration and start, stale instances,
/// style, the sender's objects and the message loop. Answers the process exit code.
int RunDovrelay(int argc, char **argv);

/// The name of the system-wide single-instance lock.
inline constexpr const char *kInstanceMutexName = "{10D1E46A-F7A5-4C91-A93C-2EA3C9D8D66C}";

/// The objects of one sender run, built in this order: the relay core over its bridge, the web
/// console and the data source it reads, and only when there is a screen the main window and the
/// settings window. A headless run builds no window: its messages go to the dialog facade's handler
/// (which logs them), and the core's activation runs from its start alone.
class SenderRun
{
public:
    /// `settings`: the extra section of "Settings.ini" as the start read it. The core takes `bridge`.
    SenderRun(const ProgramSettings &settings, bool headless, SenderBridge *bridge);
    ~SenderRun();

    RelayCore &core() const { return *m_core; }
    /// The main window; null in a headless run.
    Tfrmmain *window() const { return m_window.get(); }
    /// Null when neither the web console nor a headless run wants one.
    RelayConsoleSource *consoleSource() const { return m_source.get(); }

    /// Starts the core (its activation follows 100 ms later), then runs `started` and shows the
    /// window, whose own activations then run the activation procedure again.
    void start(const std::function<void()> &started = {});

private:
    void startWebConsole(const QString &engine);

    bool m_headless;
    std::unique_ptr<RelayCore> m_core;
    std::unique_ptr<RelayConsoleSource> m_source;
    std::unique_ptr<WebConsole> m_console;
    std::unique_ptr<Tfrmmain> m_window;
    std::unique_ptr<Tfrminifile> m_settingsWindow;
};
