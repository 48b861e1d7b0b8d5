#pragma once

#include <QString>
#include <QStringList>

/// The network settings as a browser engine takes them: the proxy switches a separate browser starts
/// with, the proxy login it answers with, and one custom request header.
struct BrowserNetwork
{
    QStringList switches;
    QString proxyUsername;
    QString proxyPassword;
    QString headerName;
    QString headerValue;

    bool operator==(const BrowserNetwork &) const = default;
};
