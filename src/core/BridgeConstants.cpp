/*
 * Turns a session status into display text, compares dotted version numbers, fills tags in a page
 * script, waits without stopping the event loop and builds Base64 data URI prefixes. The helpers
 * do not call one another and keep no state of their own between calls. StatusTypeText depends on
 * the language held by LocalizedTexts, and DelayPump needs the Qt event loop of the calling
 * thread.
 */
#include "BridgeConstants.h"

#include "LocalizedTexts.h"
#include "TextRules.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

// The switch has no default on purpose of completeness: a compiler can then warn when a new status
// has no case. A value outside the enum falls through to the empty string.
QString StatusTypeText(TStatusType status)
{
    switch (status) {
    case TStatusType::Inject_Initialized:
        return Txt(TTextKey::TxtStatusInitialized);
    case TStatusType::Inject_Initializing:
        return Txt(TTextKey::TxtStatusInitializing);
    case TStatusType::Inject_Destroying:
        return Txt(TTextKey::TxtStatusDestroying);
    case TStatusType::Inject_Destroy:
        return Txt(TTextKey::TxtStatusDestroy);
    case TStatusType::Server_Disconnected:
        return Txt(TTextKey::TxtStatusDisconnected);
    case TStatusType::Server_Disconnecting:
        return Txt(TTextKey::TxtStatusDisconnecting);
    case TStatusType::Server_Connected:
        return Txt(TTextKey::TxtStatusConnected);
    case TStatusType::Server_ConnectedDown:
        return Txt(TTextKey::TxtStatusConnectedDown);
    case TStatusType::Server_Connecting:
        return Txt(TTextKey::TxtStatusConnecting);
    case TStatusType::Server_ConnectingNoPhone:
        return Txt(TTextKey::TxtStatusNoPhone);
    case TStatusType::Server_ConnectingReaderCode:
        return Txt(TTextKey::TxtStatusReaderCode);
    case TStatusType::Server_TimeOut:
        return Txt(TTextKey::TxtStatusTimeOut);
    }
    return {};
}

namespace {

// A version part as a digit string without leading zeros; "" stands for 0.
QString partValue(const QString &part)
{
    // Zeros are stripped so that comparePart can go by length: "007" gives "7", and "0" gives "",
    // the same as a missing part.
    const QString t = TrimBlanks(part);
    if (t.isEmpty())
        return {};
    // One foreign character discards the whole part, so "4b" counts as 0 and not as 4.
    for (const QChar c : t)
        if (c < u'0' || c > u'9')
            return {}; // unreadable: 0
    qsizetype lead = 0;
    while (lead < t.size() && t.at(lead) == u'0')
        ++lead;
    return t.mid(lead);
}

// Both arguments must come from partValue. Without leading zeros the longer digit string is the
// larger number, and at equal length text order is number order. Nothing is converted to an
// integer, so long parts cannot overflow.
int comparePart(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return QString::compare(a, b, Qt::CaseSensitive);
}

QStringList versionParts(QString v)
{
    v.replace(u',', u'.');
    return v.split(u'.');
}

} // namespace

// The first differing part decides. Required "1.10" against actual "1.9.5": the parts 1 and 1 are
// equal, then "9" is shorter than "10", so the answer is false and the 5 is not looked at.
bool IsVersionAtLeast(const QString &Required, const QString &Actual)
{
    const QStringList req = versionParts(Required);
    const QStringList act = versionParts(Actual);
    // Running to the longer list makes "2" and "2.0.0" equal, since the parts one side lacks
    // compare as 0.
    const qsizetype n = qMax(req.size(), act.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString r = i < req.size() ? partValue(req.at(i)) : QString();
        const QString a = i < act.size() ? partValue(act.at(i)) : QString();
        const int c = comparePart(a, r);
        if (c != 0)
            return c > 0;
    }
    return true;
}

void ReplaceTag(QString &PScript, const QString &PTag, const QString &PValue, QString *PResult)
{
    if (PTag.isEmpty())
        return;
    // The brackets are checked separately, so "name", "<name" and "name>" all become "<name>".
    QString tag = PTag;
    if (!tag.contains(u'<'))
        tag.prepend(u'<');
    if (!tag.contains(u'>'))
        tag.append(u'>');
    // Positions found in the lowered copy are used to cut PScript itself, so AsciiLower has to
    // keep the length unchanged.
    const QString haystack = AsciiLower(PScript);
    const QString needle = AsciiLower(tag);
    QString out;
    out.reserve(PScript.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = haystack.indexOf(needle, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        out += QStringView(PScript).mid(from, at - from);
        out += PValue;
        // Continues behind the tag in the unchanged haystack. With script "a<X>b", tag "x" and
        // value "<x>" the match is at 1, the search goes on at 4, and the result "a<x>b" keeps the
        // inserted tag.
        from = at + needle.size();
    }
    out += QStringView(PScript).mid(from);
    PScript = out;
    if (PResult)
        *PResult = out;
}

// Slots and timers run inside this call, so a caller must expect its own state to have changed
// when it returns.
void DelayPump(quint32 Milliseconds)
{
    // Started before the first event round, so handler time counts: if 30 of 100 ms go there, the
    // loop below gets 70.
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::processEvents();
    // The browser's own work runs on this thread here (on Windows it has a thread of its own that goes on
    // while this one sleeps): the wait handles events as they arrive, so a page answer does not sit out
    // the sleeps until the next 11 ms slot, for every step of its way.
    const qint64 left = qint64(Milliseconds) - clock.elapsed();
    {
        QEventLoop loop;
        // The lower clamp gives the loop at least 1 ms even when the time is already used up. A
        // wait beyond the int range is cut here, and the sleep loop below waits out the rest.
        QTimer::singleShot(int(std::clamp<qint64>(left, 1, std::numeric_limits<int>::max())), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
    // An event loop that ends at once (the application is quitting) still waits the time out.
    unsigned sleeps = 0;
    while (quint64(clock.elapsed()) < quint64(Milliseconds)) {
        QThread::msleep(1);
        if (++sleeps % 11 == 0)
            QCoreApplication::processEvents();
    }
}

QString DataUriPrefix(const QString &FileName)
{
    qsizetype dot = -1;
    // Stops at a path separator, so a dot in a folder name is not taken for an extension:
    // "C:\v1.2\photo" has none.
    for (qsizetype i = FileName.size() - 1; i >= 0; --i) {
        const QChar c = FileName.at(i);
        if (c == u'/' || c == u'\\' || c == u':')
            break;
        if (c == u'.') {
            dot = i;
            break;
        }
    }
    const QString ext = dot < 0 ? QString() : AsciiLower(CopyAt(FileName, dot + 1, 50));

    if (ext == u"mp4")
        return QStringLiteral("data:application/mp4;base64,");
    if (ext == u"mp3")
        return QStringLiteral("data:audio/mp3;base64,");
    if (ext == u"ogg")
        return QStringLiteral("data:audio/ogg;base64,");
    if (ext == u"avi")
        return QStringLiteral("data:video/avi;base64,");
    if (ext == u"mpeg")
        return QStringLiteral("data:video/mpeg;base64,");

    static const char *const imageTypes[] = {"jpg", "jpeg", "tif", "ico", "bmp", "png", "raw"};
    static const char *const audioTypes[] = {"mp3"};
    // Tests whether a listed name contains the extension, not the reverse: "jpg" matches, "tiff"
    // does not match "tif" and ends up as application/tiff. The empty case needs its own check
    // because every string contains the empty one.
    const auto within = [&](const auto &names) {
        if (ext.isEmpty())
            return false;
        for (const char *name : names)
            if (QString::fromLatin1(name).contains(ext))
                return true;
        return false;
    };
    QString media = QStringLiteral("application");
    if (within(imageTypes))
        media = QStringLiteral("image");
    else if (within(audioTypes))
        media = QStringLiteral("audio");
    return QStringLiteral("data:") + media + u'/' + ext + QStringLiteral(";base64,");
}
