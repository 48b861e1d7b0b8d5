#pragma once

#include <QLatin1StringView>

/// What the program asks of the web client page and of the bridge script injected into it. Values
/// that go into these scripts are always encoded as JavaScript literals by the caller.
namespace PageBridge {

/// The title changes after a successful login; the fourth counts as the logged-in state.
inline constexpr int kTitleChangesAtLogin = 4;

/// Functions the injected script defines.
inline constexpr QLatin1StringView kApiObject {"window.WAPI"};
inline constexpr QLatin1StringView kStartMonitor {"startMonitor"};      // startMonitor(seconds)
inline constexpr QLatin1StringView kStopMonitor {"stopMonitor"};        // stopMonitor()
inline constexpr QLatin1StringView kIsLoggedIn {"WAPI.isLoggedIn()"};
inline constexpr QLatin1StringView kSetConsoleMessage {"SetConsoleMessage"}; // SetConsoleMessage(name, text)
inline constexpr QLatin1StringView kGetMyNumber {"getMyNumber"};

/// Plain page calls.
inline constexpr QLatin1StringView kClearConsole {"console.clear();"};
inline constexpr QLatin1StringView kLogout {"localStorage.clear(); location.reload();"};

/// Version header of the script file (its first two lines).
inline constexpr QLatin1StringView kVersionJs {"Version_JS"};
inline constexpr QLatin1StringView kVersionComponentMin {"Version_VIdeverMin"};
inline constexpr QLatin1StringView kVersionRuntimeMin {"Version_CEF4Min"};

/// Members of the console envelope written by the page, one JSON object per console line.
inline constexpr QLatin1StringView kEnvelopeName {"name"};
inline constexpr QLatin1StringView kEnvelopeResult {"result"};

} // namespace PageBridge
