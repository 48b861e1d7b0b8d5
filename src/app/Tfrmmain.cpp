#include "Tfrmmain.h"

#include "Dialogs.h"
#include "ExecutablePath.h"
#include "IniFile.h"
#include "ProgramArguments.h"
#include "SettingsFile.h"
#include "TCEFConfig.h"

#include <QFileInfo>
#include <QFrame>
#include <QRegularExpression>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <limits>
#include <optional>

namespace {

QToolButton *makeButton(QWidget *parent, const QString &caption, QStyle::StandardPixmap glyph, int width = 88)
{
    auto *b = new QToolButton(parent);
    b->setText(caption);
    b->setIcon(parent->style()->standardIcon(glyph));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFixedSize(width, 53);
    return b;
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
    btn2 = makeButton(pnl3, "LOGOUT", QStyle::SP_DialogCancelButton);
    btn5 = makeButton(pnl3, "EXIT", QStyle::SP_DialogCloseButton);
    for (QToolButton *b : {btnLogin, btnSend, btnLoadMessage, btn9})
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
    lv1->setColumnCount(4);
    lv1->setHeaderLabels({"Message ID", "Message", "Destination", "Status"});
    left->addWidget(lv1);
    pnl2 = new QFrame(client);
    pnl2->setObjectName("pnl2");
    body->addWidget(pnl1);
    body->addWidget(pnl2, 1);
    column->addLayout(body, 1);
    setCentralWidget(client);

    tmrGetMessages = new QTimer(this);
    tmrGetMessages->setInterval(2000);

    const int widths[3] = {200, 200, 50};
    for (int i = 0; i < 3; ++i) {
        stat1Panels[i] = new QLabel(this);
        stat1Panels[i]->setFixedWidth(widths[i]);
        statusBar()->addWidget(stat1Panels[i]);
    }
    statusBar()->setSizeGripEnabled(false);
    stat1Panels[1]->setText("OFFLINE");

    // Fixed dialog border: the client area keeps its documented size.
    setFixedSize(1394, 773 + statusBar()->sizeHint().height());
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    FormCreate();
}

Tfrmmain::~Tfrmmain() = default;

void Tfrmmain::FormCreate()
{
    if (GlobalCEFApp)
        GlobalCEFApp->SetLogConsoleActive(true);
    setWindowTitle(windowTitle() + " " + GetVersionText());
    sentClicked = false;
    isNoIniFile = !IniFileRead();
}

QString Tfrmmain::SettingsFileName() const
{
    const QString dir = GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString::fromStdString(platform::executableDir());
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

namespace {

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

void Tfrmmain::ReadCommandLine()
{
    const QStringList &args = ProgramArguments::get();
    parameterout = args.isEmpty() ? QString() : args.first().toLower();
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
            Urlname = value;
        } else if (key == "entityid") {
            if (const auto id = decimalInt32(value)) {
                EntityID = *id;
            } else {
                Dialogs::showMessage(QStringLiteral("Incorrect EntityId in params"), this);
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
    lv1->clear();
    IniFileRead();
    tmrGetMessages->start();
}

void Tfrmmain::RequestClose()
{
    emit closeRequested();
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

QString Tfrmmain::GetVersionText()
{
    return QString::asprintf("%d.%d%d %d", DOVRELAY_VERSION_MAJOR, DOVRELAY_VERSION_MINOR, DOVRELAY_VERSION_PATCH,
                             DOVRELAY_VERSION_TWEAK);
}
