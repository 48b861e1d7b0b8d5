#include "BridgeSelfTest.h"

#include "BridgeScripts.h"
#include "JsLiteral.h"
#include "TFrmConsole.h"


namespace BridgeSelfTest {

const QStringList &RequiredFunctions()
{
    // What the send loop, the login sequence and the page supervisor run in the page.
    static const QStringList names {
        QStringLiteral("WAPI.sendMessageToID"), QStringLiteral("WAPI.isLoggedIn"),
        QStringLiteral("WAPI.isConnected"),     QStringLiteral("WAPI.getBatteryLevel"),
        QStringLiteral("WAPI.getAllContacts"),  QStringLiteral("getMyNumber"),
        QStringLiteral("startMonitor"),         QStringLiteral("stopMonitor"),
        QStringLiteral("WAPI.isReady"),
    };
    return names;
}

QString Script(const QStringList &names)
{
    QStringList literals;
    literals.reserve(names.size());
    for (const QString &name : names)
        literals << JsLiteral(name);
    return BridgeScripts::Fill("BridgeSelfTest",
                               {{"NAMES", QLatin1Char('[') + literals.join(QLatin1Char(',')) + QLatin1Char(']')}});
}

std::optional<QStringList> MissingFrom(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    QStringList missing;
    for (const QVariant &v : value.toList()) {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        missing << v.toString();
    }
    return missing;
}

void Run(TFrmConsole &console, std::function<void(const std::optional<QStringList> &)> done)
{
    console.ExecuteJSForResult(Script(RequiredFunctions()),
                               [done = std::move(done)](const QVariant &value) { done(MissingFrom(value)); });
}

QString MissingText(const std::optional<QStringList> &missing)
{
    if (!missing)
        return QStringLiteral("Bridge self-test failed: the page did not run the check; nothing is sent");
    return QStringLiteral("Bridge self-test failed: the bridge script lacks %1; nothing is sent")
        .arg(missing->join(QStringLiteral(", ")));
}

void AskReady(TFrmConsole &console, std::function<void(bool)> done)
{
    console.ExecuteJSForResult(BridgeScripts::Template("BridgeReady"), [done = std::move(done)](const QVariant &value) {
        done(value.typeId() == QMetaType::Bool && value.toBool());
    });
}

QString NotReadyText(int seconds)
{
    return QStringLiteral("Bridge self-test failed: the bridge did not become ready within %1 s; nothing is sent")
        .arg(seconds);
}

} // namespace BridgeSelfTest
