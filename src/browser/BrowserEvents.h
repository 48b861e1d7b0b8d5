#pragma once

#include <QString>
#include <functional>

class QObject;

/// Plain notification with its sender.
using TNotifyEvent = std::function<void(QObject *Sender)>;

/// The error and warning channel of the browser host: sender, the error text and extra detail.
using TOnErroInternal = std::function<void(QObject *Sender, const QString &PError, const QString &PInfoAdc)>;
