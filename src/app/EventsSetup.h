#pragma once

#include <QByteArray>
#include <QString>

class ProgramSettings;

/// The signing secret of the events: the one in "Settings.ini" (a value typed in clear is stored
/// protected from its first use on), or a new one made and stored protected when there is none.
/// `made` tells the caller to show it this once. Empty with `error` when it cannot be stored.
QByteArray EventsSecretFor(const QString &programDir, const ProgramSettings &extra, bool &made, QString &error);
