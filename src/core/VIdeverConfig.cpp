/*
 * Holds the bridge's settings and keeps several of them within range: some setters clamp bad
 * input, the battery one throws. The attachment settings also touch the disk and the settings
 * file: construction settles the program folder, then turns automatic receiving on, which creates
 * the default attachment folder. Entries are written through GlobalCEFApp, so nothing is recorded
 * while it is null.
 */
#include "VIdeverConfig.h"

#include "ExecutablePath.h"
#include "LocalizedTexts.h"
#include "TCEFConfig.h"
#include "TextRules.h"
#include "UserFolders.h"

#include <stdexcept>

namespace {

QString withDelimiter(const QString &path)
{
    if (path.isEmpty() || path.endsWith(u'/') || path.endsWith(u'\\'))
        return path;
    return path + u'/';
}

QString withoutDelimiter(QString path)
{
    // Stops at one character so that a root "/" survives.
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')))
        path.chop(1);
    return path;
}

void record(const QString &key, const QString &value)
{
    if (GlobalCEFApp)
        GlobalCEFApp->UpdateIniFile(QStringLiteral("Path Defines"), key, value);
}

} // namespace

VIdeverConfig::VIdeverConfig(QObject *AOwner, const QString &programDir) : m_owner(AOwner)
{
    m_programDir = programDir;
    if (m_programDir.isEmpty() && GlobalCEFApp)
        m_programDir = GlobalCEFApp->ProgramDir();
    if (m_programDir.isEmpty())
        m_programDir = QString::fromStdString(platform::executableDir());
    m_programDir = withDelimiter(m_programDir);
    // Needs m_programDir settled, since it becomes the default base folder; a failed folder
    // creation throws out of the constructor.
    SetReceiveAttachmentAuto(true);
}

void VIdeverConfig::SetControlSendTimeSec(qint16 value)
{
    FControlSendTimeSec = value < 3 ? qint16(3) : value;
}

void VIdeverConfig::SetSecondsMonitor(int value)
{
    FSecondsMonitor = value <= 0 ? 3 : value;
}

void VIdeverConfig::SetZoom(qint16 value)
{
    if (value == FZoom)
        return;
    // Either sign means the same level: 7 becomes -7, then -5.
    int z = value;
    if (z > 0)
        z = -z;
    if (z < -5)
        z = -5;
    FZoom = qint16(z);
    if (OnNotificationCenter)
        OnNotificationCenter(TTypeHeader::Th_AlterConfig, QString(), nullptr);
}

void VIdeverConfig::SetLowBatteryIs(qint16 value)
{
    if (value < 5 || value > 90)
        throw std::runtime_error(Txt(TTextKey::TxtBatteryRange).toStdString());
    FLowBattery = value;
}

void VIdeverConfig::SetReceiveAttachmentAuto(bool value)
{
    if (value == FReceiveAttachmentAuto)
        return;
    // Runs before the flag changes, so a throw here leaves it off.
    if (value && TrimBlanks(FReceiveAttachmentPath).isEmpty())
        SetReceiveAttachmentPath(m_programDir);
    FReceiveAttachmentAuto = value;
    record(QStringLiteral("Auto Receiver attached"), value ? QStringLiteral("-1") : QStringLiteral("0"));
}

void VIdeverConfig::SetReceiveAttachmentPath(const QString &value)
{
    if (value == FReceiveAttachmentPath)
        return;
    const QString name = Txt(TTextKey::TxtAttachmentFolder);
    // A value that already names the attachment folder (the stored path written back, as a stored
    // form does) is taken as it is instead of nesting the folder again.
    const QString bare = withoutDelimiter(value);
    const QString last = bare.mid(qMax(bare.lastIndexOf(u'/'), bare.lastIndexOf(u'\\')) + 1);
    const bool namesFolder = !name.isEmpty() && AsciiSameText(last, name);
    // With a folder name of "att", both "/x" and "/x/att/" lead to "/x/att", stored as "/x/att/".
    const QString folder = namesFolder ? bare : withDelimiter(value) + name;
    if (!platform::makeFolders(folder.toStdString()))
        throw std::runtime_error((Txt(TTextKey::TxtCreateDirError) + folder).toStdString());
    FReceiveAttachmentPath = withDelimiter(folder);
    // Records the caller's text, not the resolved folder; passing that text in again leads to the
    // same folder.
    record(QStringLiteral("Auto Receiver attached Path"), value);
}
