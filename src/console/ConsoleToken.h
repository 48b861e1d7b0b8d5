#pragma once

#include <QByteArray>
#include <QString>

/// The web console's access token: 32 random bytes as 64 hex digits, kept in a file of the program
/// folder that only the account can read. Made once, on the first start that finds no file.
class ConsoleToken
{
public:
    static constexpr const char *kFileName = "ConsoleToken.txt";

    /// Reads the token of `path`, or makes it when the file is missing: written whole under a
    /// private name (mode 0600) and moved into place without replacing a file another process made
    /// first. Fails (isValid false, error()) when the file cannot be made or read, holds no token, or
    /// is open to other accounts.
    static ConsoleToken loadOrCreate(const QString &path);

    bool isValid() const { return !m_token.isEmpty(); }
    QString error() const { return m_error; }
    QString fileName() const { return m_path; }
    /// Made by this call (first start): the one time the token is shown on stdout.
    bool created() const { return m_created; }
    const QByteArray &value() const { return m_token; }
    /// A short digest that tells tokens apart in the log without giving the token away.
    QString fingerprint() const;

    /// Constant-time comparison with the token; false for an invalid token.
    bool matches(const QByteArray &candidate) const;

    /// Constant-time comparison of two secrets (their length is no secret).
    static bool equal(const QByteArray &a, const QByteArray &b);

    /// 32 random bytes as hex (tokens and session ids).
    static QByteArray randomHex(int bytes = 32);

private:
    QString m_path;
    QByteArray m_token;
    QString m_error;
    bool m_created = false;
};
