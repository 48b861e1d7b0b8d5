#include "ProgramVersion.h"

namespace ProgramVersion {

QString windowText()
{
    return QString::asprintf("%d.%d%d %d", DOVRELAY_VERSION_MAJOR, DOVRELAY_VERSION_MINOR, DOVRELAY_VERSION_PATCH,
                             DOVRELAY_VERSION_TWEAK);
}

QString plainText()
{
    return QStringLiteral("%1.%2.%3").arg(DOVRELAY_VERSION_MAJOR).arg(DOVRELAY_VERSION_MINOR).arg(DOVRELAY_VERSION_PATCH);
}

} // namespace ProgramVersion
