#include "ExtraSettings.h"

#include "ExecutablePath.h"
#include "IniFile.h"

ExtraSettings ExtraSettings::load(const QString &programDir)
{
    ExtraSettings s;
    const platform::IniFile ini(platform::joinPath(programDir.toStdString(), "Settings.ini"));
    const auto text = [&](const char *key, const QString &def) {
        return QString::fromStdString(ini.readString(kSection, key, def.toStdString())).trimmed();
    };
    s.webClientUrl = text("WebClientUrl", s.webClientUrl);
    s.bridgeScriptUrl = text("BridgeScriptUrl", s.bridgeScriptUrl);
    s.bridgeScriptDigest = text("BridgeScriptDigest", s.bridgeScriptDigest);
    s.userAgent = text("UserAgent", s.userAgent);
    return s;
}
