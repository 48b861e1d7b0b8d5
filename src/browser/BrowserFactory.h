#pragma once

#include "BrowserNetwork.h"

#include <QString>
#include <memory>

class BrowserRuntime;
class ProgramSettings;
class QWidget;

/// Which engine shows the page and how it starts, as the settings choose it.
struct BrowserChoice
{
    /// The choice of `settings`; the system's Chromium keeps its own profile in `programDir`.
    static BrowserChoice Of(const ProgramSettings &settings, const QString &programDir, const BrowserNetwork &network);

    bool chromium = false;  // else the embedded Qt WebEngine
    QString userAgent;      // empty: the plain Chrome one
    BrowserNetwork network; // at creation; UpdatePreferences brings changes
    // The system's Chromium only.
    QString executable;     // empty: searched on PATH
    bool headless = true;
    QString headlessShell;
    QString profileDir;
    int startAnswerMs = 14000; // how long a new browser may take to answer before it counts as unusable
};

/// Makes the engine of `choice`; its view goes into `host`'s layout when the browser is created. With
/// no host the page runs with no view.
std::unique_ptr<BrowserRuntime> MakeBrowser(const BrowserChoice &choice, QWidget *host);
