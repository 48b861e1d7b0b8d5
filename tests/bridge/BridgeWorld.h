#pragma once

#include "BridgeConstants.h"
#include "TempDir.h"
#include "VIdever.h"
#include "WaitUntil.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class SimulatorProcess;

/// What every bridge test shares: the web client simulator on loopback, a program folder with
/// "Settings.ini" pointing the console at it and the simulator's bridge script as "js.abr", the
/// runtime configuration of that folder, and the panel the console window is placed in.
class BridgeWorld
{
public:
    static BridgeWorld &get();
    static void tearDown();
    ~BridgeWorld();

    QString programDir() const { return m_dir.path(); }
    int simPort() const;
    QWidget *panel() { return m_panel.get(); }

private:
    BridgeWorld();
    TempDir m_dir;
    std::unique_ptr<SimulatorProcess> m_sim;
    std::unique_ptr<QWidget> m_panel;
};

/// Everything a VIdever says, in order.
struct BridgeRecorder
{
    explicit BridgeRecorder(VIdever &bridge);
    QList<TStatusType> statuses;
    QStringList events;
    QStringList errors;
    int count(const QString &event) const { return int(events.count(event)); }
};

/// Merges knobs into the simulator's (they apply from the next page load).
void setSimKnobs(const QJsonObject &knobs, int port = 0);

/// A component on the shared world, with the documented settings of the main window.
std::unique_ptr<VIdever> makeBridge();

/// Logs in through the simulated scan and waits for Inject_Initialized.
bool loginAndWait(VIdever &bridge);

/// The calls the page's bridge functions recorded in this page load ({fn, args}), in order.
QJsonArray pageCalls(VIdever &bridge);
/// The recorded calls named `fn` (e.g. "WAPI.sendMessageToID").
QJsonArray pageCallsOf(VIdever &bridge, const QString &fn);
/// Runs a script in the page and answers its value.
QVariant pageEval(VIdever &bridge, const QString &script);
