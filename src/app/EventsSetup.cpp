/*
 * Settles which secret signs the events: the one the settings could supply, else a newly made one,
 * else none. An empty result comes with `error` filled, and a stored value that could not be read
 * is an error rather than a reason to make a new secret.
 */
#include "EventsSetup.h"

#include "ExecutablePath.h"
#include "ProgramSettings.h"
#include "IniFile.h"
#include "SecretStore.h"
#include "SecureRandom.h"

QByteArray EventsSecretFor(const QString &programDir, const ProgramSettings &extra, bool &made, QString &error)
{
    made = false;
    try {
        platform::IniFile ini(platform::joinPath(programDir.toStdString(), "Settings.ini"));
        const std::string stored = ini.readString(ProgramSettings::kSection, "EventsSecret", "");
        if (!stored.empty() && extra.eventsSecret.isEmpty()) {
            // Protected for another account, or damaged: never replaced behind the operator's back.
            error = QStringLiteral("EventsSecret in Settings.ini cannot be read by this account; type it again");
            return {};
        }
        if (!extra.eventsSecret.isEmpty()) {
            // An already protected value is not written again.
            if (!platform::SecretStore::isProtected(stored))
                ini.writeString(ProgramSettings::kSection, "EventsSecret",
                                platform::SecretStore::forCurrentUser().protect(extra.eventsSecret.toStdString()));
            return extra.eventsSecret.toUtf8();
        }
        unsigned char random[32];
        if (!platform::secureRandomBytes(random, sizeof random)) {
            error = QStringLiteral("no random source for a new EventsSecret");
            return {};
        }
        // The 32 random bytes become 64 hex characters, and that text, not the raw bytes, is the
        // signing secret.
        const QByteArray secret = QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex();
        platform::secureZero(random, sizeof random);
        ini.writeString(ProgramSettings::kSection, "EventsSecret",
                        platform::SecretStore::forCurrentUser().protect(secret.toStdString()));
        // Set only after the write, so an exception there leaves `made` false.
        made = true;
        return secret;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return {};
    }
}
