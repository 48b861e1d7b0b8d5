#pragma once

#include "NetworkPrefs.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class PageHandle;

/// The network preferences dialog: proxy, credentials, configuration script, bypass list,
/// connections per proxy and one custom request header.
class TFrmConfigNetWork : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmConfigNetWork(QWidget *parent = nullptr);

    /// Shows the values (scheme other than SOCKS4/5 as HTTP, connections kept within 7..99).
    void Fill(const NetworkPrefs &prefs);
    /// The values as edited; false (and `error` set) when the port is empty or above 65535.
    bool Read(NetworkPrefs &prefs, QString *error = nullptr) const;
    /// Read and every check of the values (the configuration script must load); the first problem,
    /// with the field to put the focus on, or empty.
    QString Check(NetworkPrefs &prefs, QWidget **focus = nullptr) const;

    /// Save: a bad port, server, bypass entry or header, or a configuration script that does not load,
    /// is reported and the dialog stays open; otherwise asks whether to apply, Yes closes with the OK
    /// result, No puts the focus on the proxy type.
    void BntOkClick();

    QGroupBox *ProxyGroupBox = nullptr;
    QGroupBox *HeaderGroupBox = nullptr;
    QComboBox *ProxyTypeCbx = nullptr;
    QComboBox *ProxySchemeCb = nullptr;
    QLineEdit *ProxyServerEdt = nullptr;
    QLineEdit *ProxyPortEdt = nullptr;
    QLineEdit *ProxyUsernameEdt = nullptr;
    QLineEdit *ProxyPasswordEdt = nullptr;
    QLineEdit *ProxyScriptURLEdt = nullptr;
    QLineEdit *ProxyByPassListEdt = nullptr;
    QSpinBox *MaxConnectionsPerProxyEdt = nullptr;
    QLineEdit *HeaderNameEdt = nullptr;
    QLineEdit *HeaderValueEdt = nullptr;
    QPushButton *SaveBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
};

using TFrmNetworkPrefs = TFrmConfigNetWork;

/// Shows the dialog filled with the saved settings and applies what is saved: "Config NetWork" records
/// them (the proxy goes in at the next start), the browser takes the custom header at once and the
/// page reloads (when there is one). False only
/// when applying failed; Cancel changes nothing and answers True. `exec` runs the dialog (tests
/// drive it); empty shows it modally.
bool ConfigureNetWork(PageHandle *page, const std::function<int(TFrmConfigNetWork &)> &exec = {});
