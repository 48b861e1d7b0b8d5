#pragma once

#include <QLatin1StringView>

/// What the program counts on in the web client page and in the bridge script file. The scripts it
/// runs in the page are the templates of BridgeScripts (one resource file); values that go into them
/// are always encoded as JavaScript literals.
namespace PageBridge {

/// The title changes after a successful login; the fourth counts as the logged-in state.
inline constexpr int kTitleChangesAtLogin = 4;

/// Version header of the script file (its first two lines).
inline constexpr QLatin1StringView kVersionJs {"Version_JS"};
inline constexpr QLatin1StringView kVersionComponentMin {"Version_VIdeverMin"};
inline constexpr QLatin1StringView kVersionRuntimeMin {"Version_CEF4Min"};

} // namespace PageBridge
