#include "TFrmConfigNetWork.h"

#include "Dialogs.h"
#include "LocalizedTexts.h"
#include "TCEFConfig.h"
#include "PageHandle.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Empty when the script at `url` loads; otherwise why not.
QString pacLoadProblem(const QString &url)
{
    const auto problem = [&](const QString &why) {
        return QStringLiteral("The automatic configuration script %1 does not load: %2").arg(url, why);
    };
    const QUrl address(url);
    // A local file is read directly, without the network. A file that holds only white space
    // counts as empty and is refused.
    if (address.isLocalFile()) {
        QFile file(address.toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return problem(file.errorString());
        return file.readAll().trimmed().isEmpty() ? problem(QStringLiteral("it is empty")) : QString();
    }
    QNetworkAccessManager manager;
    // Follows redirects, but not from https to http.
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request{QUrl(url)};
    // Ends a transfer that moves no data for 10 seconds. The reply then finishes with an error, so
    // the wait below ends too.
    request.setTransferTimeout(10000);
    // Declared after the manager and so destroyed before it, while its parent still exists.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Makes the request look synchronous: the nested loop keeps handling events, so windows stay
    // alive and other handlers can run during the wait.
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply has already finished, its signal will not come again and the loop would wait
    // for ever.
    if (!reply->isFinished())
        loop.exec();
    QString why;
    if (reply->error() != QNetworkReply::NoError)
        why = reply->errorString();
    else if (reply->readAll().trimmed().isEmpty())
        why = QStringLiteral("it is empty");
    return why.isEmpty() ? QString() : problem(why);
}

const QString kTakesEffect = QStringLiteral(
    "Saved. The proxy settings take effect at the next start of Dovrelay; the custom header at once.");

QLabel *label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    // Wide enough that the long labels take two lines, not three.
    l->setMinimumWidth(190);
    return l;
}

} // namespace

TFrmConfigNetWork::TFrmConfigNetWork(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FrmConfigNetWork");
    setWindowTitle(Txt(TTextKey::TxtLanConfig));
    setFixedSize(450, 412);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(4);

    ProxyGroupBox = new QGroupBox(QStringLiteral(" Proxy "), this);
    auto *proxy = new QFormLayout(ProxyGroupBox);
    // Tight rows: the two-line labels and the note must fit the dialog's fixed 412 pixels.
    proxy->setVerticalSpacing(2);
    ProxyTypeCbx = new QComboBox(ProxyGroupBox);
    // The position is the stored value: "Fixed servers" is entry 3, as NetworkPrefs::FixedServers
    // is 3. A new order here would give saved settings another meaning.
    ProxyTypeCbx->addItems({"Direct", "Autodetect", "System", "Fixed servers", "PAC script"});
    proxy->addRow(label(Txt(TTextKey::TxtType), ProxyGroupBox), ProxyTypeCbx);
    ProxySchemeCb = new QComboBox(ProxyGroupBox);
    ProxySchemeCb->addItems({"HTTP", "SOCKS4", "SOCKS5"});
    proxy->addRow(label(Txt(TTextKey::TxtProtocol), ProxyGroupBox), ProxySchemeCb);
    ProxyServerEdt = new QLineEdit(ProxyGroupBox);
    proxy->addRow(label(Txt(TTextKey::TxtServer), ProxyGroupBox), ProxyServerEdt);
    ProxyPortEdt = new QLineEdit(QStringLiteral("80"), ProxyGroupBox);
    ProxyPortEdt->setMaxLength(5);
    // Keeps out everything but digits, yet still lets an empty field, 0 or 99999 through; Read
    // does the range check.
    ProxyPortEdt->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), ProxyPortEdt));
    proxy->addRow(label(Txt(TTextKey::TxtPort), ProxyGroupBox), ProxyPortEdt);
    ProxyUsernameEdt = new QLineEdit(ProxyGroupBox);
    proxy->addRow(label(Txt(TTextKey::TxtUsername), ProxyGroupBox), ProxyUsernameEdt);
    ProxyPasswordEdt = new QLineEdit(ProxyGroupBox);
    ProxyPasswordEdt->setEchoMode(QLineEdit::Password);
    proxy->addRow(label(Txt(TTextKey::TxtPassword), ProxyGroupBox), ProxyPasswordEdt);
    ProxyScriptURLEdt = new QLineEdit(ProxyGroupBox);
    proxy->addRow(label(Txt(TTextKey::TxtAutoConfigScript), ProxyGroupBox), ProxyScriptURLEdt);
    ProxyByPassListEdt = new QLineEdit(ProxyGroupBox);
    proxy->addRow(label(Txt(TTextKey::TxtNoProxyFor), ProxyGroupBox), ProxyByPassListEdt);
    MaxConnectionsPerProxyEdt = new QSpinBox(ProxyGroupBox);
    // The range also limits values loaded by Fill: a stored 120 is shown as 99 and is saved as 99
    // the next time.
    MaxConnectionsPerProxyEdt->setRange(7, 99);
    MaxConnectionsPerProxyEdt->setValue(32);
    proxy->addRow(label(Txt(TTextKey::TxtMaxConnections), ProxyGroupBox), MaxConnectionsPerProxyEdt);
    root->addWidget(ProxyGroupBox);

    HeaderGroupBox = new QGroupBox(Txt(TTextKey::TxtCustomHeader), this);
    auto *header = new QFormLayout(HeaderGroupBox);
    header->setVerticalSpacing(2);
    HeaderNameEdt = new QLineEdit(HeaderGroupBox);
    header->addRow(label(Txt(TTextKey::TxtHeaderName), HeaderGroupBox), HeaderNameEdt);
    HeaderValueEdt = new QLineEdit(HeaderGroupBox);
    header->addRow(label(Txt(TTextKey::TxtHeaderValue), HeaderGroupBox), HeaderValueEdt);
    root->addWidget(HeaderGroupBox);


    auto *buttons = new QHBoxLayout;
    SaveBtn = new QPushButton(Txt(TTextKey::TxtSave), this);
    SaveBtn->setFixedWidth(120);
    CancelBtn = new QPushButton(Txt(TTextKey::TxtCancel), this);
    CancelBtn->setFixedWidth(120);
    buttons->addWidget(SaveBtn);
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    root->addLayout(buttons);
    // Goes to BntOkClick rather than straight to accept, so that invalid input keeps the dialog
    // open.
    connect(SaveBtn, &QPushButton::clicked, this, &TFrmConfigNetWork::BntOkClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmConfigNetWork::Fill(const NetworkPrefs &prefs)
{
    // An unknown scheme falls back to the first entry, HTTP.
    ProxySchemeCb->setCurrentIndex(prefs.ProxyScheme == NetworkPrefs::Socks4   ? 1
                                   : prefs.ProxyScheme == NetworkPrefs::Socks5 ? 2
                                                                               : 0);
    ProxyTypeCbx->setCurrentIndex(prefs.ProxyType);
    ProxyServerEdt->setText(prefs.ProxyServer);
    ProxyPortEdt->setText(QString::number(prefs.ProxyPort));
    ProxyUsernameEdt->setText(prefs.ProxyUsername);
    ProxyPasswordEdt->setText(prefs.ProxyPassword);
    ProxyScriptURLEdt->setText(prefs.ProxyScriptURL);
    ProxyByPassListEdt->setText(prefs.ProxyByPassList);
    HeaderNameEdt->setText(prefs.CustomHeaderName);
    HeaderValueEdt->setText(prefs.CustomHeaderValue);
    MaxConnectionsPerProxyEdt->setValue(prefs.MaxConnectionsPerProxy); // the spin box clamps
}

bool TFrmConfigNetWork::Read(NetworkPrefs &prefs, QString *error) const
{
    bool ok = false;
    const QString portText = ProxyPortEdt->text().trimmed();
    const uint port = portText.toUInt(&ok, 10);
    // An empty field fails the conversion, 0 and 65536 fail the range, and "08080" is read in base
    // 10 as 8080.
    if (!ok || port == 0 || port > 65535) {
        if (error)
            *error = QStringLiteral("'%1' is not a valid port").arg(portText);
        return false;
    }
    NetworkPrefs out;
    // With no entry selected the index is -1, which becomes 0, Direct.
    out.ProxyType = qMax(0, ProxyTypeCbx->currentIndex());
    out.ProxyServer = ProxyServerEdt->text();
    out.ProxyPort = int(port);
    out.ProxyUsername = ProxyUsernameEdt->text();
    out.ProxyPassword = ProxyPasswordEdt->text();
    out.ProxyScriptURL = ProxyScriptURLEdt->text();
    out.ProxyByPassList = ProxyByPassListEdt->text();
    out.CustomHeaderName = HeaderNameEdt->text();
    out.CustomHeaderValue = HeaderValueEdt->text();
    out.MaxConnectionsPerProxy = MaxConnectionsPerProxyEdt->value();
    const int scheme = ProxySchemeCb->currentIndex();
    out.ProxyScheme = scheme == 1   ? NetworkPrefs::Socks4
                      : scheme == 2 ? NetworkPrefs::Socks5
                                    : NetworkPrefs::Http;
    // Assigned only after the port has passed, so on failure the caller's settings stay untouched.
    prefs = out;
    return true;
}

QString TFrmConfigNetWork::Check(NetworkPrefs &check, QWidget **focusOut) const
{
    QString error;
    // The port is the only thing Read refuses, so it gets the focus unless Read succeeds.
    QWidget *focus = ProxyPortEdt;
    if (Read(check, &error)) {
        // The conversion to ProxySettings does the remaining checks and reports in `problem`; an
        // empty text means none.
        error = check.ToProxySettings().problem;
        focus = ProxyServerEdt;
        // The field is found by words in the problem text, tested in this order. Whoever rewords
        // those messages must keep "script", "not to proxy" and "header", or the focus falls back
        // to the server field.
        if (error.contains(QLatin1String("script")))
            focus = ProxyScriptURLEdt;
        else if (error.contains(QLatin1String("not to proxy")))
            focus = ProxyByPassListEdt;
        else if (error.contains(QLatin1String("header")))
            focus = HeaderNameEdt;
        // The load test comes last and only for the PAC type, as it may take seconds and is
        // pointless while another value is wrong.
        if (error.isEmpty() && check.ProxyType == NetworkPrefs::PacScript) {
            error = pacLoadProblem(check.ProxyScriptURL.trimmed());
            focus = ProxyScriptURLEdt;
        }
    }
    // Optional: ConfigureNetWork wants only the verdict. It is set on success as well, so it means
    // something only together with an error.
    if (focusOut)
        *focusOut = focus;
    return error;
}

void TFrmConfigNetWork::BntOkClick()
{
    NetworkPrefs check;
    QWidget *focus = nullptr;
    const QString error = Check(check, &focus);
    if (!error.isEmpty()) {
        Dialogs::Request box;
        box.parent = this;
        box.text = error;
        box.icon = QMessageBox::Critical;
        Dialogs::show(box);
        // Runs after the message is closed, so the cursor lands in the field to correct. Check has
        // set the pointer by then, as it was given its address.
        focus->setFocus();
        return;
    }
    Dialogs::Request ask;
    ask.parent = this;
    ask.text = Txt(TTextKey::TxtApplySettings);
    ask.icon = QMessageBox::Question;
    ask.buttons = QMessageBox::Yes | QMessageBox::No;
    // Enter alone does not save: No is the default, and the dialog then stays open with its input
    // kept.
    ask.defaultButton = QMessageBox::No;
    if (Dialogs::show(ask) == QMessageBox::Yes) {
        accept();
        return;
    }
    ProxyTypeCbx->setFocus();
}

bool ConfigureNetWork(PageHandle *page, const std::function<int(TFrmConfigNetWork &)> &exec)
{
    TFrmConfigNetWork dialog;
    dialog.Fill(NetworkPrefs::Current());
    const int result = exec ? exec(dialog) : dialog.exec();
    if (result != QDialog::Accepted)
        return true;
    NetworkPrefs prefs;
    if (!dialog.Check(prefs).isEmpty())
        return false; // nothing stored, nothing applied
    try {
        // Recorded first: what the next start takes is what the window showed as saved.
        NetworkPrefs::Record(prefs);
        NetworkPrefs::UpdatePreferences(prefs);
        // Qt WebEngine reads its proxy once, when it starts.
        Dialogs::Request told;
        told.text = kTakesEffect;
        told.icon = QMessageBox::Information;
        Dialogs::show(told);
        if (page) {
            page->UpdateNetwork(ChromiumNetworkOf(ProxySettingsInEffect(), NetworkPrefs::Current()));
            page->Reload();
        }
    } catch (const std::exception &e) {
        Dialogs::showMessage(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}
