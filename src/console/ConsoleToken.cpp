/*
 * Loads the console's access token from its file, making the file first when it is missing, and
 * compares candidates with it. loadOrCreate() reads the file back even after writing it, so a new
 * token passes the same checks as an old one. m_token is set only at the very end: each earlier
 * return leaves it empty, which makes isValid() false and matches() refuse everything.
 */
#include "ConsoleToken.h"

#include "PrivateFile.h"
#include "SecureRandom.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <vector>

namespace {

constexpr int kTokenBytes = 32;
constexpr auto kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Only lower-case digits pass, which is the form that toHex() writes; a token typed in upper case
// is refused.
bool isToken(const QByteArray &text)
{
    if (text.size() != 2 * kTokenBytes)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

QByteArray ConsoleToken::randomHex(int bytes)
{
    std::vector<unsigned char> raw(static_cast<size_t>(bytes));
    // An empty result means that no random bytes could be had; callers must test for it.
    if (!platform::secureRandomBytes(raw.data(), raw.size()))
        return {};
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(raw.data()), bytes).toHex();
    platform::secureZero(raw.data(), raw.size());
    return hex;
}

ConsoleToken ConsoleToken::loadOrCreate(const QString &path)
{
    ConsoleToken t;
    t.m_path = path;
    if (!QFileInfo::exists(path)) {
        const QByteArray fresh = randomHex(kTokenBytes);
        if (fresh.isEmpty()) {
            t.m_error = QStringLiteral("the cryptography library cannot start");
            return t;
        }
        // Created private from the first byte, then moved into place; the move never replaces a
        // token that another start made meanwhile (that one is read below).
        QFile tmp(path + QStringLiteral(".new-") + QString::number(QCoreApplication::applicationPid()));
        // The exclusive open fails if the temporary name exists. The expected count is 64 digits
        // plus the line feed, 65 bytes.
        if (!tmp.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivate) ||
            tmp.write(fresh + '\n') != fresh.size() + 1 || !tmp.flush()) {
            t.m_error = QStringLiteral("cannot write %1: %2").arg(tmp.fileName(), tmp.errorString());
            tmp.remove();
            return t;
        }
        tmp.close();
        // QFile::rename refuses an existing target. Losing that race is no error: created() stays
        // false and the winner's file is read.
        const bool moved = tmp.rename(path);
        if (!moved)
            QFile::remove(tmp.fileName());
        t.m_created = moved;
    }
    const QFileInfo info(path);
    QFile in(path);
    if (!info.isFile() || !in.open(QIODevice::ReadOnly)) {
        t.m_created = false;
        t.m_error = QStringLiteral("cannot read the console token %1").arg(path);
        return t;
    }
    if (platform::openToOtherAccounts(QFile::encodeName(path).toStdString())) {
        t.m_created = false;
        t.m_error =
            QStringLiteral("the console token %1 is open to other accounts; remove it to make a new one")
                .arg(path);
        return t;
    }
    // The read stops at 128 bytes; the 65 bytes written above trim to 64 digits.
    const QByteArray text = in.read(4 * kTokenBytes).trimmed();
    if (!isToken(text)) {
        t.m_created = false;
        t.m_error =
            QStringLiteral("the console token %1 holds no token; remove it to make a new one").arg(path);
        return t;
    }
    t.m_token = text;
    return t;
}

QString ConsoleToken::fingerprint() const
{
    if (!isValid())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(m_token, QCryptographicHash::Sha256).toHex().left(8));
}

bool ConsoleToken::equal(const QByteArray &a, const QByteArray &b)
{
    if (a.isEmpty() || a.size() != b.size())
        return false;
    return platform::constantTimeEqual(a.constData(), b.constData(), static_cast<size_t>(a.size()));
}

bool ConsoleToken::matches(const QByteArray &candidate) const
{
    return isValid() && equal(candidate, m_token);
}
