#include "Tfrmmain.h"

#include "ConsoleLog.h"
#include "Dialogs.h"
#include "ExecutablePath.h"
#include "ExtraSettings.h"
#include "IBusinessAPI.h"
#include "IniFile.h"
#include "Ismswebservice.h"
#include "JsonAnswer.h"
#include "LocalizedTexts.h"
#include "PageSupervisor.h"
#include "ProgramFolder.h"
#include "ProgramArguments.h"
#include "SendJournal.h"
#include "SenderBridge.h"
#include "ServiceOptions.h"
#include "ServiceUrl.h"
#include "SettingsFile.h"
#include "TCEFConfig.h"
#include "TFrmConfigNetWork.h"
#include "Tfrminifile.h"
#include "UserRegistry.h"
#include "VIdever.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include "ChromiumBrowser.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

bool isStopAppElapsed = false;

namespace {

const QString kNotSend = QStringLiteral("Not Send");
const QString kSend = QStringLiteral("Send");
const QString kNotConnected = QStringLiteral("Not connected to WhatsApp service server");
const QString kUnknownOutcome = QStringLiteral(
    "Outcome unknown: the sender stopped while this message was being sent; it is not sent again automatically");

QToolButton *makeButton(QWidget *parent, const QString &caption, QStyle::StandardPixmap glyph, int width = 88)
{
    auto *b = new QToolButton(parent);
    b->setText(caption);
    b->setIcon(parent->style()->standardIcon(glyph));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFixedSize(width, 53);
    return b;
}

QTimer *makeTimer(QObject *owner, int ms, Qt::TimerType type = Qt::CoarseTimer)
{
    auto *t = new QTimer(owner);
    t->setInterval(ms);
    t->setTimerType(type);
    return t;
}

// "Enabling" a timer that already runs leaves it running from where it was.
void enable(QTimer *t)
{
    if (!t->isActive())
        t->start();
}

void setRunning(QTimer *t, bool on)
{
    if (on)
        enable(t);
    else
        t->stop();
}

bool sendable(const QTreeWidgetItem *row)
{
    const QString status = row->text(3);
    return status == kNotSend || status == kNotConnected;
}

// The bridge's own not-connected failures, in whatever language its texts are.
bool isBridgeNotConnected(const QString &text)
{
    return text == kNotConnected || (!Txt(TTextKey::TxtNotConnected).isEmpty() && text == Txt(TTextKey::TxtNotConnected)) ||
           (!Txt(TTextKey::TxtStatusDisconnected).isEmpty() && text == Txt(TTextKey::TxtStatusDisconnected));
}

std::optional<qint32> decimalInt32(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(v);
}

} // namespace

Tfrmmain::Tfrmmain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("frmmain");
    setWindowTitle(QStringLiteral("Talvesco Whatsapp Sender"));

    auto *client = new QWidget(this);
    auto *column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    pnl3 = new QFrame(client);
    pnl3->setObjectName("pnl3");
    pnl3->setFixedHeight(57);
    auto *buttons = new QHBoxLayout(pnl3);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->setSpacing(0);
    btnLogin = makeButton(pnl3, "LOGIN", QStyle::SP_DialogApplyButton);
    btnLogin->hide();
    btnSend = makeButton(pnl3, "SEND", QStyle::SP_ArrowRight);
    btnSend->setEnabled(false);
    btnLoadMessage = makeButton(pnl3, "MESSAGES LOAD", QStyle::SP_BrowserReload, 104);
    btnLoadMessage->setEnabled(false);
    btn9 = makeButton(pnl3, "SETTINGS", QStyle::SP_FileDialogDetailedView);
    btnNetwork = makeButton(pnl3, "NETWORK", QStyle::SP_DriveNetIcon);
    btnNetwork->setToolTip(QStringLiteral("Proxy and custom header of the web client (also: Dovrelay -network)"));
    btn2 = makeButton(pnl3, "LOGOUT", QStyle::SP_DialogCancelButton);
    btn5 = makeButton(pnl3, "EXIT", QStyle::SP_DialogCloseButton);
    for (QToolButton *b : {btnLogin, btnSend, btnLoadMessage, btn9, btnNetwork})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btn2);
    buttons->addWidget(btn5);
    column->addWidget(pnl3);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    pnl1 = new QFrame(client);
    pnl1->setObjectName("pnl1");
    pnl1->setFixedWidth(561);
    auto *left = new QVBoxLayout(pnl1);
    left->setContentsMargins(0, 0, 0, 0);
    lv1 = new QTreeWidget(pnl1);
    lv1->setObjectName("lv1");
    lv1->setRootIsDecorated(false);
    lv1->setUniformRowHeights(true);
    lv1->setColumnCount(4);
    lv1->setHeaderLabels({"Message ID", "Message", "Phone", "Status"});
    const int widths[4] = {125, 200, 150, 80};
    for (int i = 0; i < 4; ++i)
        lv1->setColumnWidth(i, widths[i]);
    left->addWidget(lv1);
    pnl2 = new QFrame(client);
    pnl2->setObjectName("pnl2");
    auto *right = new QVBoxLayout(pnl2);
    right->setContentsMargins(0, 0, 0, 0);
    right->addStretch(1);
    mmo1 = new QPlainTextEdit(pnl2);
    mmo1->hide();
    right->addWidget(mmo1);
    body->addWidget(pnl1);
    body->addWidget(pnl2, 1);
    column->addLayout(body, 1);
    setCentralWidget(client);

    const int panelWidths[3] = {200, 200, 50};
    for (int i = 0; i < 3; ++i) {
        stat1Panels[i] = new QLabel(this);
        stat1Panels[i]->setFixedWidth(panelWidths[i]);
        statusBar()->addWidget(stat1Panels[i]);
    }
    statusBar()->setSizeGripEnabled(false);
    stat1Panels[0]->setText(QStringLiteral("Talvesco Whatsapp Sender"));
    stat1Panels[1]->setText("OFFLINE");
    // A separate browser that cannot start or talks nonsense is named here, as an incomplete script is.
    ChromiumBrowser::ProblemReporter() = [panel = QPointer<QLabel>(stat1Panels[0])](const QString &text) {
        if (!panel)
            return;
        panel->setText(text);
        panel->setToolTip(text);
    };

    const ExtraSettings extra = ExtraSettings::load(GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString());
    tmrActivate = makeTimer(this, 100);
    tmrGetMessages = makeTimer(this, 2000);
    // The two ticks between sent messages are the loop's floor: a coarse timer may move each by 5 %.
    tmrSendOneMessage = makeTimer(this, 1000, Qt::PreciseTimer);
    tmrWaitCountdown = makeTimer(this, 1000, Qt::PreciseTimer);
    tmr2 = makeTimer(this, 20000, Qt::PreciseTimer);
    tmrFinalizing = makeTimer(this, 1000);
    tmrHourClose = makeTimer(this, extra.hourCloseSeconds * 1000, Qt::PreciseTimer);
    tmrErrorClose = makeTimer(this, 30000);
    tmrStopApp = makeTimer(this, 5000, Qt::PreciseTimer);
    tmrPageAgain = makeTimer(this, 0);
    tmrPageAgain->setSingleShot(true);
    connect(tmrActivate, &QTimer::timeout, this, [this] { guarded([this] { tmrActivateTimer(); }); });
    connect(tmrGetMessages, &QTimer::timeout, this, [this] { guarded([this] { tmrGetMessagesTimer(); }); });
    connect(tmrPageAgain, &QTimer::timeout, this, [this] { guarded([this] { tmrGetMessagesTimer(); }); });
    connect(tmrSendOneMessage, &QTimer::timeout, this, [this] { guarded([this] { tmrSendOneMessageTimer(); }); });
    connect(tmrWaitCountdown, &QTimer::timeout, this, [this] { guarded([this] { tmrWaitCountdownTimer(); }); });
    connect(tmr2, &QTimer::timeout, this, [this] { guarded([this] { tmr2Timer(); }); });
    connect(tmrFinalizing, &QTimer::timeout, this, [this] { guarded([this] { tmrFinalizingTimer(); }); });
    connect(tmrHourClose, &QTimer::timeout, this, [this] { close(); });
    connect(tmrErrorClose, &QTimer::timeout, this, [this] { close(); });
    connect(tmrStopApp, &QTimer::timeout, this, [this] { guarded([this] { tmrStopAppTimer(); }); });
    connect(btnSend, &QToolButton::clicked, this, [this] { guarded([this] { btnSendClick(); }); });
    connect(btn2, &QToolButton::clicked, this, [this] { guarded([this] { btn2Click(); }); });
    connect(btn9, &QToolButton::clicked, this, [this] { guarded([this] { btn9Click(); }); });
    connect(btn5, &QToolButton::clicked, this, [this] { guarded([this] { btn5Click(); }); });
    connect(btnNetwork, &QToolButton::clicked, this, [this] { guarded([this] { btnNetworkClick(); }); });
    tmrActivate->start();
    tmrHourClose->start();

    // Fixed dialog border: the client area keeps its documented size.
    setFixedSize(1394, 773 + statusBar()->sizeHint().height());
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    FormCreate();
}

Tfrmmain::~Tfrmmain()
{
    ChromiumBrowser::ProblemReporter() = nullptr;
}

void Tfrmmain::SetBridge(SenderBridge *bridge)
{
    VIdever1 = bridge;
    if (!bridge)
        return;
    bridge->setParent(this);
    connect(bridge, &SenderBridge::OnGetStatus, this, [this](QObject *s) { VIdever1GetStatus(s); });
    connect(bridge, &SenderBridge::OnDisconnected, this, [this](QObject *s) { VIdever1Disconnected(s); });
    connect(bridge, &SenderBridge::OnDisconnectedBrute, this, [this](QObject *s) { VIdever1DisconnectedBrute(s); });
    // An incomplete bridge script keeps the session offline; the first panel names what it lacks.
    // Delivery and read receipts: kept with the message, they never change its outcome.
    connect(bridge, &SenderBridge::OnMessageAck, this, [this](QObject *, const QString &messageId, int ack) {
        if (m_journal && m_journal->IsOpen() && !m_journalBroken)
            m_journal->RecordAck(messageId, ack);
    });
    connect(bridge, &SenderBridge::OnBridgeIncomplete, this, [this](QObject *, const QString &text) {
        stat1Panels[0]->setText(text);
        stat1Panels[0]->setToolTip(text);
    });
    connect(bridge, &SenderBridge::OnGetStatus, this, [this](QObject *) {
        if (VIdever1 && VIdever1->Status() == TStatusType::Inject_Initialized && !stat1Panels[0]->toolTip().isEmpty()) {
            stat1Panels[0]->setText(QStringLiteral("Talvesco Whatsapp Sender"));
            stat1Panels[0]->setToolTip(QString());
        }
    });
    // The real bridge gets a supervisor of its page (a test double has no page).
    if (auto *page = qobject_cast<VIdever *>(bridge)) {
        const ExtraSettings extra = ExtraSettings::load(GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString());
        new PageSupervisor(*this, *page, PageSupervisor::FromSettings(extra));
    }
}

void Tfrmmain::SetSendingPaused(bool paused)
{
    if (m_sendingPaused == paused)
        return;
    m_sendingPaused = paused;
    if (paused) {
        tmrSendOneMessage->stop();
        return;
    }
    // Goes on where the loop stood: btnSendClick starts again from the first row not yet sent.
    if (sentClicked && !isTerminated && !m_stepRunning && VIdever1 && VIdever1->Auth(false))
        btnSendClick();
}

void Tfrmmain::EndRunAsLostConnection()
{
    m_sendingPaused = false;
    if (VIdever1)
        VIdever1->Disconnect();
    if (Unattended() && !isTerminated)
        close();
}

void Tfrmmain::guarded(const std::function<void()> &handler)
{
    // Nothing leaves a handler: a failure goes to the default error display, as the original did.
    try {
        handler();
    } catch (const std::exception &e) {
        showError(QString::fromUtf8(e.what()));
    } catch (...) {
        showError(Txt(TTextKey::TxtUnknownError).isEmpty() ? QStringLiteral("Unknown error") : Txt(TTextKey::TxtUnknownError));
    }
}

void Tfrmmain::showError(const QString &text)
{
    Dialogs::Request r;
    r.parent = this;
    r.icon = QMessageBox::Critical;
    r.text = text;
    Dialogs::show(r);
}

void Tfrmmain::FormCreate()
{
    if (GlobalCEFApp)
        GlobalCEFApp->SetLogConsoleActive(true);
    setWindowTitle(windowTitle() + " " + GetVersionText());
    isStopAppElapsed = false;
    reg = std::make_unique<platform::UserRegistry>();
    reg->WriteBool("Installed", false);
    reg->WriteString("Path", QString::fromStdString(platform::executablePath()));
    sentClicked = false;
    try {
        const QString copy = SettingsFile::setAsideUnreadable(SettingsFileName());
        if (!copy.isEmpty())
            AppendConsoleLog(QStringLiteral("Settings.ini holds no readable setting; it was copied to %1 before "
                                            "being written again")
                                 .arg(copy),
                             QStringLiteral("Settings"));
    } catch (const std::exception &e) {
        AppendConsoleLog(QString::fromUtf8(e.what()), QStringLiteral("ERROR Settings"));
    }
    isNoIniFile = !IniFileRead();
    if (const auto last = reg->ReadDateTime("LastSent")) {
        const qint64 elapsed = qAbs(last->secsTo(QDateTime::currentDateTime()));
        if (elapsed < delayBetweenMessagesInSeconds)
            stat1Panels[2]->setText(PauseText(int(delayBetweenMessagesInSeconds - elapsed)));
    }
    isCloseOnNoMessage = false;
    Finalizing = 20;
    m_journal = std::make_unique<SendJournal>();
    const QString dir = GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString::fromStdString(platform::programDataDir());
    if (!m_journal->Open(QString::fromStdString(platform::joinPath(dir.toStdString(), SendJournal::kFileName)))) {
        m_journalBroken = true;
        m_startUpFailed = true;
    }
}

bool Tfrmmain::journal(const QString &id, int state, const QString &destination, const QString &note,
                       const QString &messageId)
{
    if (!m_journalBroken &&
        m_journal->Record(id, static_cast<SendJournal::State>(state), destination, note, messageId))
        return true;
    m_journalBroken = true;
    tellJournalBroken();
    return false;
}

void Tfrmmain::journalReported(const QString &id)
{
    if (m_journalBroken || m_journal->MarkReported(id))
        return;
    m_journalBroken = true;
    tellJournalBroken();
}

void Tfrmmain::tellJournalBroken()
{
    if (m_journalToldBroken)
        return;
    m_journalToldBroken = true;
    showError(QStringLiteral("The send journal %1 cannot be opened or written (%2). Sending stops, so that no "
                             "message goes out unrecorded.")
                  .arg(m_journal->FileName(), m_journal->LastError()));
}

QString Tfrmmain::GetVersionText()
{
    return QString::asprintf("%d.%d%d %d", DOVRELAY_VERSION_MAJOR, DOVRELAY_VERSION_MINOR, DOVRELAY_VERSION_PATCH,
                             DOVRELAY_VERSION_TWEAK);
}

QString Tfrmmain::PauseText(int seconds)
{
    const int s = seconds % 60;
    return QStringLiteral("0") + QString::number(seconds / 60) + ":" + (s < 10 ? "0" : "") + QString::number(s);
}

QString Tfrmmain::SettingsFileName() const
{
    const QString dir = GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString::fromStdString(platform::programDataDir());
    return QString::fromStdString(platform::joinPath(dir.toStdString(), "Settings.ini"));
}

bool Tfrmmain::IniFileRead()
{
    const QString path = SettingsFileName();
    if (!QFileInfo::exists(path))
        return false;
    platform::IniFile ini(path.toStdString());
    const char *S = SettingsFile::kSection;
    Urlname = QString::fromStdString(ini.readString(S, "URL", ""));
    UserName = QString::fromStdString(ini.readString(S, "Username", ""));
    const SettingsFile::StoredPassword pw = SettingsFile::readPassword(ini);
    Password = pw.plain;
    m_passwordUnreadable = pw.unreadable;
    if (pw.unreadable)
        SettingsFile::tellPasswordUnreadableOnce();
    EntityID = ini.readInteger(S, "EntityID", 0);
    AutoAdjustNumber = ini.readInteger(S, "AutoAdjustNumber", 1) == 1;
    if (ini.valueExists(S, "delayBetweenMessagesInSeconds")) {
        // A negative pause means no pause.
        delayBetweenMessagesInSeconds = qMax(0, ini.readInteger(S, "delayBetweenMessagesInSeconds", 0));
    } else {
        delayBetweenMessagesInSeconds = 0;
        try {
            ini.writeInteger(S, "delayBetweenMessagesInSeconds", 0);
        } catch (const std::exception &e) {
            Dialogs::showMessage(QString::fromStdString(e.what()), this);
        }
    }
    return true;
}


void Tfrmmain::ReadCommandLine()
{
    const QStringList &args = ProgramArguments::get();
    parameterout = args.isEmpty() ? QString() : args.first().toLower();
    // From here on, this step's own boxes included: in an unattended run none waits for an operator.
    Dialogs::setAutoCloseSeconds(Unattended() ? 30 : 0);
    if (parameterout != QLatin1String("-autosend") || args.size() < 2)
        return;

    bool passwordGiven = false;
    bool invalid = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const qsizetype eq = args[i].indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = args[i].left(eq).toLower();
        const QString value = args[i].mid(eq + 1);
        const bool known = key == "soapurl" || key == "entityid" || key == "username" || key == "password";
        if (known && SettingsFile::holdsLineBreak(value)) {
            Dialogs::showMessage(QStringLiteral("Invalid value in params: %1 holds a line break").arg(key), this);
            invalid = true;
            continue;
        }
        if (key == "soapurl") {
            // The clients' own rules: a refused address would fail every load until the hour close.
            const std::string refused =
                services::ServiceUrl::refusal(services::ServiceUrl::businessEndpoint(value.toStdString()));
            if (refused.empty()) {
                Urlname = value;
            } else {
                Dialogs::showMessage(QString::fromStdString(refused), this);
                m_commandLineRefused = true;
                RequestClose();
            }
        } else if (key == "entityid") {
            if (const auto id = decimalInt32(value)) {
                EntityID = *id;
            } else {
                Dialogs::showMessage(QStringLiteral("Incorrect EntityId in params"), this);
                m_commandLineRefused = true;
                RequestClose();
            }
        } else if (key == "username") {
            UserName = value;
        } else if (key == "password") {
            Password = value;
            passwordGiven = true;
        }
    }
    if (invalid) {
        // Nothing is half written: a value the file cannot hold stops the whole write.
        m_commandLineRefused = true;
        RequestClose();
        return;
    }

    const QString path = SettingsFileName();
    const bool created = !QFileInfo::exists(path);
    try {
        platform::IniFile ini(path.toStdString());
        const char *S = SettingsFile::kSection;
        ini.writeString(S, "URL", Urlname.toStdString());
        ini.writeString(S, "Username", UserName.toStdString());
        // A stored password this account cannot open is kept unless a new one was given.
        if (passwordGiven || !m_passwordUnreadable) {
            SettingsFile::writePassword(ini, Password);
            m_passwordUnreadable = false;
        }
        ini.writeInteger(S, "EntityID", EntityID);
    } catch (const std::exception &e) {
        Dialogs::showMessage(QString::fromStdString(e.what()), this);
    }
    // A later read of the new file finds no "AutoAdjustNumber" and means on; the first run agrees.
    if (created && QFileInfo::exists(path))
        AutoAdjustNumber = true;
}

void Tfrmmain::ClearAndReloadList()
{
    holdWhileSending([this] {
        lv1->clear();
        IniFileRead();
        enable(tmrGetMessages);
    });
}

void Tfrmmain::RequestClose()
{
    m_closeDecided = true;
    emit closeRequested();
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void Tfrmmain::holdWhileSending(std::function<void()> action)
{
    // Rows must not vanish under a send step: a clear asked for meanwhile runs when the step ends.
    if (m_stepRunning)
        m_heldAction = std::move(action);
    else
        action();
}

QTreeWidgetItem *Tfrmmain::rowById(const QString &id) const
{
    for (int i = 0; i < lv1->topLevelItemCount(); ++i)
        if (lv1->topLevelItem(i)->text(0) == id)
            return lv1->topLevelItem(i);
    return nullptr;
}

void Tfrmmain::appendRow(const QString &id, const QString &text, const QString &destination)
{
    lv1->addTopLevelItem(new QTreeWidgetItem(QStringList {id, text, destination, kNotSend}));
}

std::string Tfrmmain::businessEndpoint() const
{
    return services::ServiceUrl::businessEndpoint(Urlname.toStdString());
}

void Tfrmmain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void Tfrmmain::FormActivate()
{
    enable(tmrActivate);
}

void Tfrmmain::tmrActivateTimer()
{
    tmrActivate->stop();
    if (isTerminated || m_closeDecided)
        return;
    if (VIdever1)
        VIdever1->SetAutoAdjust(AutoAdjustNumber);
    ReadCommandLine();
    // A refused command line closes the window: loading or a login now would only add messages
    // that are not what happened.
    if (m_closeDecided)
        return;
    if (isNoIniFile && EntityID == 0) {
        if (m_settings)
            m_settings->exec();
        FormActivate(); // the window is active again when the settings window closes
        return;
    }
    if (!stat1Panels[2]->text().isEmpty() && !isTerminated)
        enable(tmrWaitCountdown);
    if (!isTerminated && !m_journalRecovered) {
        m_journalRecovered = true;
        RecoverJournal();
    }
    if (!isTerminated) {
        FLimitFrom = 0;
        isGetWithoutPdf = true;
        m_loadRestarted = false;
        m_loadActive = false;
        enable(tmrGetMessages);
    }
    if (Unattended() && GlobalCEFApp)
        GlobalCEFApp->SetLogConsoleActive(true);
    btnLoginClick();
}

void Tfrmmain::btnLoginClick()
{
    // No console is started once closing has begun or been decided.
    if (!VIdever1 || isTerminated || m_closeDecided)
        return;
    try {
        if (!VIdever1->Auth(false)) {
            VIdever1->SetFormQrCodeType(TFormQrCodeType::Ft_Http);
            VIdever1->FormQrCodeStart(true);
        }
        if (!VIdever1->FormQrCodeShowing())
            VIdever1->SetFormQrCodeShowing(true);
    } catch (...) {
        try {
            if (!VIdever1->FormQrCodeShowing())
                VIdever1->SetFormQrCodeShowing(true);
        } catch (...) {
            Dialogs::showMessage(QStringLiteral("Error on showing qr"), this);
        }
    }
}

void Tfrmmain::VIdever1GetStatus(QObject *Sender)
{
    try {
        auto *bridge = qobject_cast<SenderBridge *>(Sender);
        if (bridge && bridge->Status() == TStatusType::Inject_Initialized) {
            stat1Panels[1]->setText("ONLINE");
            btnSend->setEnabled(!m_stepRunning);
            btn2->setEnabled(true);
            reg->WriteBool("Installed", true);
            if (Unattended() && !m_stepRunning)
                btnSendClick();
            for (QScrollArea *area : pnl2->findChildren<QScrollArea *>())
                area->horizontalScrollBar()->setFixedHeight(20);
        } else if (statusBar()) {
            stat1Panels[1]->setText("OFFLINE");
            btnSend->setEnabled(false);
            btn2->setEnabled(false);
        }
    } catch (const std::exception &e) {
        Dialogs::showMessage(QStringLiteral("Error in get status ") + QString::fromUtf8(e.what()), this);
    }
}

void Tfrmmain::VIdever1Disconnected(QObject *)
{
    Dialogs::showMessage(QStringLiteral("Connection Close"), this);
}

void Tfrmmain::VIdever1DisconnectedBrute(QObject *)
{
    Dialogs::showMessage(QStringLiteral("Connection was terminated by cell phone"), this);
}

void Tfrmmain::btn2Click()
{
    if (!VIdever1)
        return;
    if (VIdever1->Auth(true)) {
        VIdever1->Logtout();
        VIdever1->Disconnect();
    }
}

void Tfrmmain::btn9Click()
{
    if (m_settings)
        m_settings->exec();
}

void Tfrmmain::btnNetworkClick()
{
    auto *bridge = qobject_cast<VIdever *>(VIdever1);
    ConfigureNetWork(bridge ? bridge->Console() : nullptr);
}

void Tfrmmain::btn5Click()
{
    close();
}

void Tfrmmain::closeEvent(QCloseEvent *event)
{
    if (!isStopAppElapsed && !tmrStopApp->isActive()) {
        // Handlers stand still from here on, also while the shut-down below waits.
        const bool wasTerminated = isTerminated;
        isTerminated = true;
        // Taken before the shut-down, which ends the session itself.
        const bool online = VIdever1 && VIdever1->Status() == TStatusType::Inject_Initialized;
        bool go = true;
        try {
            go = !VIdever1 || VIdever1->ShutDown(true);
        } catch (const std::exception &e) {
            showError(QString::fromUtf8(e.what()));
        }
        if (!go) {
            // The operator refused: the window stays and keeps working.
            isTerminated = wasTerminated;
            m_closeDecided = false;
            event->ignore();
            return;
        }
        m_endedWithoutSession = Unattended() && !online;
    }
    isTerminated = true;
    if (isStopAppElapsed) {
        event->accept();
        return;
    }
    stat1Panels[1]->setText("Closing...");
    // A later request must not push the end back: the program ends 5 s after the first.
    if (!tmrStopApp->isActive())
        tmrStopApp->start();
    event->ignore();
}

::ExitCode Tfrmmain::RunExitCode() const
{
    // One code, the cause the caller must act on first.
    if (m_startUpFailed)
        return ::ExitCode::StartUpFailed;
    if (m_commandLineRefused)
        return ::ExitCode::CommandLineRefused;
    if (m_journal && m_journal->IsOpen() && !m_journal->Unfinished().isEmpty())
        return ::ExitCode::UnreportedOutcomes;
    if (m_endedWithoutSession)
        return ::ExitCode::SessionLost;
    return ::ExitCode::Done;
}

void Tfrmmain::tmrStopAppTimer()
{
    isStopAppElapsed = true;
    tmrStopApp->stop();
    close();
    // Ends every event loop, also that of a message box still open.
    QCoreApplication::exit(0);
}

void Tfrmmain::tmr2Timer()
{
    tmr2->stop();
    if (!isTerminated && Unattended() && stat1Panels[2]->text().isEmpty() && !m_stepRunning && !m_sendingPaused) {
        isCloseOnNoMessage = true;
        btnLoadMessageClick();
    }
}

void Tfrmmain::tmrFinalizingTimer()
{
    if (isTerminated)
        return;
    if (Finalizing >= 0)
        stat1Panels[1]->setText(QStringLiteral("FINALIZING ") + QString::number(Finalizing));
    Finalizing -= 1;
}

void Tfrmmain::btnLoadMessageClick()
{
    holdWhileSending([this] {
        lv1->clear();
        FLimitFrom = 0;
        isGetWithoutPdf = true;
        m_loadRestarted = false;
        m_loadActive = false;
        enable(tmrGetMessages);
    });
}

void Tfrmmain::tmrGetMessagesTimer()
{
    // A message this sender already handed to the page (or may have) is never listed again.
    const auto journaledOut = [this](const QString &id) {
        const auto entry = m_journal->IsOpen() ? m_journal->Find(id) : std::nullopt;
        return entry && (entry->state == SendJournal::State::Sending || entry->state == SendJournal::State::Sent ||
                         entry->state == SendJournal::State::Reported || entry->state == SendJournal::State::Unknown);
    };
    tmrGetMessages->stop();
    tmrPageAgain->stop();
    if (isTerminated)
        return;
    std::map<std::string, std::string> shortLinkCache;
    const services::SoapOptions options = ServiceOptionsFromSettings(Urlname);
    // One short-link client per run, as the loader lives for one page.
    std::unique_ptr<services::Ismswebservice> shortLinks = services::BindShortLinkService({}, options);
    btnLoadMessage->setEnabled(false);
    const bool armedBefore = isCloseOnNoMessage;
    if (!isGetWithoutPdf && m_loadActive && FLimitFrom <= 0) {
        // Everything before the position was reported: the load goes on with its first page again.
        FLimitFrom = 0;
        isGetWithoutPdf = true;
        m_loadRestarted = true;
        m_loadActive = false;
    }
    // A first page asked again inside a load that went on is no new load: nothing is decided on it.
    const bool firstPage = isGetWithoutPdf && !m_loadRestarted;
    const qint32 askedAt = FLimitFrom;
    bool loaded = false;
    bool appended = false;
    QStringList rowErrors;
    {
        std::string answer;
        bool called = false;
        try {
            const auto client = services::BindBusinessAPI(businessEndpoint(), options);
            const int from = isGetWithoutPdf ? (FLimitFrom == 0 ? -2147483647 : -FLimitFrom) : FLimitFrom;
            const int count = isGetWithoutPdf ? 20 : -1;
            answer = client->Outgoing_get(EntityID, UserName.toStdString(), Password.toStdString(), 6, 0, 0, "0",
                                          from, count);
            called = true;
        } catch (const std::exception &e) {
            // Silent on screen in an unattended run, so the log is where the cause can be found.
            AppendConsoleLog(QStringLiteral("The queue could not be loaded: ") + QString::fromUtf8(e.what()),
                             QStringLiteral("ERROR Outgoing_get"));
            if (!Unattended())
                Dialogs::showMessage(QStringLiteral("Can't connect to server"), this);
        }
        if (called) {
            const services::JsonAnswer json(answer);
            if (json.shape() == services::JsonAnswer::Shape::NotJson) {
                AppendConsoleLog(QStringLiteral("The queue answer is not JSON"), QStringLiteral("ERROR Outgoing_get"));
                if (!Unattended())
                    Dialogs::showMessage(
                        QStringLiteral("Json from web server not correct !! Please contact administrator !"), this);
            } else if (json.shape() == services::JsonAnswer::Shape::Object) {
                Dialogs::showMessage(QString::fromStdString(json.member("ResultMessage").value_or("")), this);
            } else if (json.shape() == services::JsonAnswer::Shape::Array) {
                loaded = true;
                if (isGetWithoutPdf) {
                    // A first page gives the positions anew.
                    m_loadOrder.clear();
                    m_loadIndex.clear();
                    m_loadReported.clear();
                    m_loadActive = true;
                    m_loadRestarted = false;
                }
                int repeatedAt = -1;
                QSet<QString> listed;
                for (int i = 0; i < lv1->topLevelItemCount(); ++i)
                    listed.insert(lv1->topLevelItem(i)->text(0));
                const int count = int(json.size());
                for (int i = 0; i < count; ++i) {
                    // Its place in the service's order, whether it is listed or not.
                    const auto placeId = json.isObjectAt(size_t(i)) ? json.memberAt(size_t(i), "OutgoingID") : std::nullopt;
                    const QString key = placeId ? loadKey(QString::fromStdString(*placeId))
                                                : QStringLiteral("?") + QString::number(m_loadOrder.size());
                    if (const auto seen = m_loadIndex.constFind(key); seen != m_loadIndex.cend()) {
                        if (count == 1)
                            repeatedAt = *seen;
                    } else {
                        m_loadIndex.insert(key, int(m_loadOrder.size()));
                        m_loadOrder << key;
                    }
                    try {
                        if (!json.isObjectAt(size_t(i)))
                            throw std::runtime_error("The queue element " + std::to_string(i + 1) + " is not an object.");
                        const auto id = json.memberAt(size_t(i), "OutgoingID");
                        const auto body = json.memberAt(size_t(i), "MessageBody");
                        if (!id || !body)
                            throw std::runtime_error("The queue element " + std::to_string(i + 1) +
                                                     " has no \"OutgoingID\" or \"MessageBody\".");
                        std::string expansion = *body;
                        if (QString::fromStdString(*body).toUpper().contains(QLatin1String("<SHORTURL"))) {
                            auto hit = shortLinkCache.find(*body);
                            if (hit == shortLinkCache.end())
                                hit = shortLinkCache.emplace(*body, shortLinks->ReplaceShortLink(*body)).first;
                            expansion = hit->second;
                        }
                        // The row's text is the expansion plus CR LF, byte for byte: an edit control as
                        // buffer would turn CR LF and U+2028 inside the text into its own line breaks.
                        const QString text = QString::fromStdString(expansion) + QStringLiteral("\r\n");
                        mmo1->setPlainText(text);
                        const auto destination = json.memberAt(size_t(i), "Destination");
                        if (!destination)
                            throw std::runtime_error("The queue element " + std::to_string(i + 1) +
                                                     " has no \"Destination\".");
                        const QString idText = QString::fromStdString(*id);
                        // A message already listed, or sent in this run, is not listed again.
                        if (!listed.contains(idText) && !m_sentThisRun.contains(idText) && !journaledOut(idText)) {
                            appendRow(idText, text, QString::fromStdString(*destination));
                            journal(idText, int(SendJournal::State::Listed), QString::fromStdString(*destination));
                            listed.insert(idText);
                            appended = true;
                        }
                    } catch (const std::exception &e) {
                        rowErrors << QString::fromUtf8(e.what());
                    }
                    QCoreApplication::processEvents();
                    if (isTerminated)
                        return;
                }
                // FLimitFrom has moved back by the reports made while this page was listed.
                bool again = false;
                if (isGetWithoutPdf && count == 20) {
                    FLimitFrom += 20;
                } else if (!isGetWithoutPdf && count == 1 && repeatedAt >= 0) {
                    // The position fell short (the service kept messages that were reported): ask at
                    // once from the first place not known to be listed.
                    FLimitFrom = positionAfterRepeat(repeatedAt, askedAt) + (FLimitFrom - askedAt);
                    again = true;
                } else if (!isGetWithoutPdf && count == 1) {
                    FLimitFrom += 1;
                } else {
                    FLimitFrom = 1;
                }
                const bool goesOn = isGetWithoutPdf ? count == 20 : count == 1;
                isGetWithoutPdf = false;
                m_loadActive = goesOn;
                if (!again)
                    m_pageAgainRuns = 0;
                if (goesOn && again && m_pageAgainRuns < 3) {
                    ++m_pageAgainRuns;
                    tmrPageAgain->start();
                } else {
                    m_pageAgainRuns = 0;
                    setRunning(tmrGetMessages, goesOn);
                }
            }
        }
    }
    for (const QString &e : rowErrors)
        showError(e);
    // Decided once per load, when its first page has been answered: the pages after it only append
    // rows, which the running loop reaches; deciding again at each of them would restart the loop at
    // the first row every 2 s and cut into its pause.
    if (isCloseOnNoMessage && firstPage && !isGetWithoutPdf && loaded) {
        if (lv1->topLevelItemCount() == 0)
            close();
        else if (!m_stepRunning)
            btnSendClick();
    } else if (appended) {
        resumeLoopForNewRows();
    } else if (armedBefore && !loaded && Unattended() && !isTerminated) {
        // A failed load in the armed cycle tries again 20 s later instead of waiting for the hour.
        enable(tmr2);
    }
}

QString Tfrmmain::loadKey(const QString &id)
{
    // The id as the service counts it, so that "015" listed and 15 reported are one message.
    if (const auto n = decimalInt32(id))
        return QString::number(*n);
    return QStringLiteral("text:") + id;
}

void Tfrmmain::noteReported(qint32 id)
{
    const QString key = QString::number(id);
    if (!m_loadIndex.contains(key))
        return;
    m_loadReported.insert(key);
    // Whether or not the service took it off: moving back too far only repeats a listed message. A
    // first page still to come gives the positions anew.
    if (m_loadActive)
        FLimitFrom -= 1;
}

qint32 Tfrmmain::positionAfterRepeat(int index, qint32 askedAt) const
{
    // The repeated message stands at the asked position; of those after it in the load's order only
    // the unreported are surely still queued before the first one not yet seen.
    qint32 position = askedAt + 1;
    for (int i = index + 1; i < m_loadOrder.size(); ++i)
        if (!m_loadReported.contains(m_loadOrder[i]))
            ++position;
    return position;
}

void Tfrmmain::resumeLoopForNewRows()
{
    // The loop of an unattended run that ran out while the load was still paging goes on with the
    // new rows instead of waiting for the reload 20 s later.
    if (!Unattended() || !sentClicked || isTerminated || m_stepRunning || m_sendingPaused || !VIdever1 ||
        !VIdever1->Auth(false))
        return;
    if (!stat1Panels[2]->text().isEmpty() || tmrSendOneMessage->isActive() || tmrWaitCountdown->isActive())
        return;
    btnSendClick();
}

void Tfrmmain::btnSendClick()
{
    if (m_stepRunning || m_sendingPaused)
        return;
    sentClicked = true;
    btnSend->setEnabled(false);
    FSendingRow = 0;
    const bool taken = SendNextMessage();
    btnSend->setEnabled(!taken);
    setRunning(tmr2, btnSend->isEnabled());
}

void Tfrmmain::tmrSendOneMessageTimer()
{
    tmrSendOneMessage->stop();
    if (isTerminated || m_stepRunning || m_sendingPaused)
        return;
    const bool taken = SendNextMessage();
    btnSend->setEnabled(!taken);
    setRunning(tmr2, btnSend->isEnabled());
    setRunning(tmrFinalizing, tmr2->isActive());
}

bool Tfrmmain::SendNextMessage()
{
    if (!stat1Panels[2]->text().isEmpty()) {
        enable(tmrWaitCountdown);
        return false;
    }
    if (m_stepRunning || m_journalBroken) {
        if (m_journalBroken)
            tellJournalBroken();
        return false;
    }
    while (FSendingRow < lv1->topLevelItemCount() &&
           (!sendable(lv1->topLevelItem(FSendingRow)) || m_sentThisRun.contains(lv1->topLevelItem(FSendingRow)->text(0))))
        FSendingRow += 1;
    if (FSendingRow >= lv1->topLevelItemCount())
        return false;
    QTreeWidgetItem *row = lv1->topLevelItem(FSendingRow);
    const QString id = row->text(0);
    const auto parsed = decimalInt32(id);
    if (!parsed)
        throw std::runtime_error("'" + id.toStdString() + "' is not a valid integer value");
    outgoingID = *parsed;
    const QString destination = row->text(2);
    const QString text = row->text(1);

    m_stepRunning = true;
    tmr2->stop();
    btnSend->setEnabled(false);
    struct StepEnd
    {
        Tfrmmain *w;
        ~StepEnd()
        {
            w->m_stepRunning = false;
            if (auto held = std::move(w->m_heldAction)) {
                w->m_heldAction = nullptr;
                held();
            }
        }
    } stepEnd {this};

    bool wasSent = false;
    QString bridgeError;
    // The page took the message and WhatsApp's result did not come: it may have gone out.
    QString unknownOutcome;
    const auto setStatus = [&](const QString &status) {
        if (QTreeWidgetItem *r = rowById(id)) // found again: the wait pumped events
            r->setText(3, status);
    };
    try {
        QMetaObject::Connection warning;
        if (!VIdever1)
            throw std::runtime_error(kNotConnected.toStdString());
        warning = connect(VIdever1, &SenderBridge::OnErroAndWarning, this,
                          [&](QObject *, const QString &error, const QString &info) {
                              bridgeError = info.isEmpty() ? error : error + ": " + info;
                          });
        try {
            VIdever1->Auth(true);
            // On disk before the page is asked: a crash from here on is never followed by a resend.
            if (!journal(id, int(SendJournal::State::Sending), destination))
                throw std::runtime_error(m_journal->LastError().toStdString());
            VIdever1->Send(destination + "@c.us", text, wasSent, QString());
        } catch (const SendOutcomeUnknown &e) {
            unknownOutcome = QString::fromUtf8(e.what());
        } catch (...) {
            disconnect(warning);
            throw;
        }
        disconnect(warning);
        if (!unknownOutcome.isEmpty()) {
            // Never sent again, also not after a restart; reported as failed with what is known.
            m_sentThisRun.insert(id);
            journal(id, int(SendJournal::State::Unknown), destination, unknownOutcome);
            setStatus(unknownOutcome);
            ErrorMessage = unknownOutcome;
            StatusMessage = 1;
        } else if (wasSent) {
            const QString messageId = VIdever1 ? VIdever1->LastMessageId() : QString();
            m_sentThisRun.insert(id);
            journal(id, int(SendJournal::State::Sent), destination, QString(), messageId);
            AppendConsoleLog(QStringLiteral("Outgoing %1 sent to %2, WhatsApp message id %3")
                                 .arg(id, destination, messageId.isEmpty() ? QStringLiteral("(none)") : messageId),
                             QStringLiteral("Send"));
            reg->WriteDateTime("LastSent", QDateTime::currentDateTime());
            setStatus(kSend);
            ErrorMessage = QStringLiteral("Sent");
            StatusMessage = -1;
        } else if (!bridgeError.isEmpty()) {
            // An argument the bridge refused is a failure of this message, not a retry for ever.
            throw std::runtime_error(bridgeError.toStdString());
        } else {
            ErrorMessage = kNotConnected;
            StatusMessage = 0;
        }
        DestinationNumber = destination;
        UpdateData();
        if (!unknownOutcome.isEmpty())
            journalReported(id);
        else
            journal(id, int(wasSent ? SendJournal::State::Reported : SendJournal::State::Failed), destination,
                    ErrorMessage);
    } catch (const std::exception &e) {
        QString failure = QString::fromUtf8(e.what());
        if (!wasSent && unknownOutcome.isEmpty() && isBridgeNotConnected(failure))
            failure = kNotConnected;
        setStatus(unknownOutcome.isEmpty() ? failure : unknownOutcome + " (" + failure + ")");
        DestinationNumber = destination;
        // A message that went out stays reported as sent; only the row shows the failed report.
        // An unknown outcome stays unknown.
        ErrorMessage = wasSent ? QStringLiteral("Sent") : !unknownOutcome.isEmpty() ? unknownOutcome : failure;
        StatusMessage = wasSent ? -1 : (failure == kNotConnected ? 0 : 1);
        if (!wasSent && unknownOutcome.isEmpty() && !m_journalBroken)
            journal(id, int(SendJournal::State::Failed), destination, failure);
        UpdateData();
        if (wasSent)
            journal(id, int(SendJournal::State::Reported), destination, ErrorMessage);
        else if (!unknownOutcome.isEmpty())
            journalReported(id);
    }
    QCoreApplication::processEvents();
    FSendingRow += 1;
    if (wasSent) {
        stat1Panels[2]->setText(PauseText(delayBetweenMessagesInSeconds));
        enable(tmrWaitCountdown);
    } else {
        enable(tmrSendOneMessage);
    }
    return true;
}

void Tfrmmain::tmrWaitCountdownTimer()
{
    tmrWaitCountdown->stop();
    if (isTerminated)
        return;
    const QString text = stat1Panels[2]->text();
    if (text != QLatin1String("00:00")) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        int minutes = text.left(colon).toInt();
        int seconds = text.mid(colon + 1).toInt() - 1;
        if (seconds == -1) {
            minutes -= 1;
            seconds = 59;
        }
        stat1Panels[2]->setText(PauseText(qMax(0, minutes) * 60 + qMax(0, seconds)));
        tmrWaitCountdown->start();
        return;
    }
    stat1Panels[2]->clear();
    if (sentClicked)
        enable(tmrSendOneMessage);
}

namespace {

struct StatusUpdate
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::string failure;
};

} // namespace

std::string Tfrmmain::reportOutcome(int id, int status, const QString &error, const QString &destination)
{
    noteReported(id);
    // A client of its own: a worker that outlived its wait may still be using the last one.
    std::shared_ptr<services::IBusinessAPI> client = services::BindBusinessAPI(businessEndpoint(), ServiceOptionsFromSettings());
    auto state = std::make_shared<StatusUpdate>();
    std::thread([state, client, entity = EntityID, user = UserName.toStdString(), pw = Password.toStdString(), id,
                 status, error = error.toStdString(), destination = destination.toStdString()] {
        std::string failure;
        try {
            client->Outgoing_set(entity, user, pw, id, status, error, destination);
        } catch (const std::exception &e) {
            failure = e.what();
            if (failure.empty())
                failure = "the status update failed";
        } catch (...) {
            failure = "the status update failed";
        }
        std::lock_guard<std::mutex> guard(state->lock);
        state->done = true;
        state->failure = failure;
        state->finished.notify_all();
    }).detach();
    std::unique_lock<std::mutex> wait(state->lock);
    // The documented wait does not process window messages.
    if (!state->finished.wait_for(wait, std::chrono::milliseconds(60000), [&] { return state->done; }))
        return "Update outgoing failed. OutgoingId: " + std::to_string(id);
    // A report that did not arrive counts like one that timed out.
    if (!state->failure.empty())
        return "Update outgoing failed. OutgoingId: " + std::to_string(id) + ": " + state->failure;
    return {};
}

void Tfrmmain::UpdateData()
{
    const std::string failure = reportOutcome(outgoingID, StatusMessage, ErrorMessage, DestinationNumber);
    if (!failure.empty()) {
        // The row shows it too, but nobody watches the window of an unattended run.
        AppendConsoleLog(QString::fromStdString(failure), QStringLiteral("ERROR Outgoing_set"));
        enable(tmrErrorClose);
        throw std::runtime_error(failure);
    }
}

void Tfrmmain::RecoverJournal()
{
    if (!m_journal->IsOpen())
        return;
    for (const SendJournal::Entry &e : m_journal->Unfinished()) {
        const auto id = decimalInt32(e.outgoingId);
        if (!id)
            continue;
        m_sentThisRun.insert(e.outgoingId);
        if (e.state == SendJournal::State::Sent) {
            // The page took it and the report did not arrive: report it as sent, never send it again.
            if (reportOutcome(*id, -1, QStringLiteral("Sent"), e.destination).empty())
                journal(e.outgoingId, int(SendJournal::State::Reported), e.destination, QStringLiteral("Sent"));
        } else {
            // The sender died while the page was being asked, or WhatsApp's result never came:
            // nobody knows whether it went out. On disk as unknown before the report.
            const QString note =
                e.state == SendJournal::State::Unknown && e.note.startsWith(QLatin1String("Outcome unknown: "))
                    ? e.note
                    : kUnknownOutcome;
            if (e.state != SendJournal::State::Unknown)
                journal(e.outgoingId, int(SendJournal::State::Unknown), e.destination, note);
            if (reportOutcome(*id, 1, note, e.destination).empty())
                journalReported(e.outgoingId);
            lv1->addTopLevelItem(new QTreeWidgetItem(QStringList {e.outgoingId, QString(), e.destination, note}));
        }
    }
}
