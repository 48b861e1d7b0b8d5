#include "Tfrmmain.h"

#include "Dialogs.h"
#include "NoticeBox.h"
#include "ProgramVersion.h"
#include "SenderBridge.h"
#include "TFrmConfigNetWork.h"
#include "Tfrminifile.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QToolButton *makeButton(QWidget *parent, const QString &caption, QStyle::StandardPixmap glyph, int width = 88)
{
    auto *b = new QToolButton(parent);
    b->setText(caption);
    // Only the size the button draws: the style's icon would keep its largest picture loaded.
    const QPixmap shown = parent->style()->standardIcon(glyph).pixmap(b->iconSize(), parent->devicePixelRatioF());
    b->setIcon(QIcon(shown));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFixedSize(width, 53);
    return b;
}

} // namespace

Tfrmmain::Tfrmmain(RelayCore &core, QWidget *parent) : QMainWindow(parent), m_core(&core)
{
    setObjectName("frmmain");
    setWindowTitle(QStringLiteral("Talvesco Whatsapp Sender"));

    auto *client = new QWidget(this);
    auto *column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    buttonPanel = new QFrame(client);
    buttonPanel->setObjectName("buttonPanel");
    buttonPanel->setFixedHeight(57);
    auto *buttons = new QHBoxLayout(buttonPanel);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->setSpacing(0);
    loginButton = makeButton(buttonPanel, "LOGIN", QStyle::SP_DialogApplyButton);
    loginButton->hide();
    sendButton = makeButton(buttonPanel, "SEND", QStyle::SP_ArrowRight);
    sendButton->setEnabled(false);
    loadMessagesButton = makeButton(buttonPanel, "MESSAGES LOAD", QStyle::SP_BrowserReload, 104);
    loadMessagesButton->setEnabled(false);
    settingsButton = makeButton(buttonPanel, "SETTINGS", QStyle::SP_FileDialogDetailedView);
    networkButton = makeButton(buttonPanel, "NETWORK", QStyle::SP_DriveNetIcon);
    networkButton->setToolTip(QStringLiteral("Proxy and custom header of the web client (also: Dovrelay -network)"));
    logoutButton = makeButton(buttonPanel, "LOGOUT", QStyle::SP_DialogCancelButton);
    exitButton = makeButton(buttonPanel, "EXIT", QStyle::SP_DialogCloseButton);
    for (QToolButton *b : {loginButton, sendButton, loadMessagesButton, settingsButton, networkButton})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(logoutButton);
    buttons->addWidget(exitButton);
    column->addWidget(buttonPanel);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    listPanel = new QFrame(client);
    listPanel->setObjectName("listPanel");
    listPanel->setFixedWidth(561);
    auto *left = new QVBoxLayout(listPanel);
    left->setContentsMargins(0, 0, 0, 0);
    messageList = new QTreeWidget(listPanel);
    messageList->setObjectName("messageList");
    messageList->setRootIsDecorated(false);
    messageList->setUniformRowHeights(true);
    messageList->setColumnCount(4);
    messageList->setHeaderLabels({"Message ID", "Message", "Phone", "Status"});
    const int widths[4] = {125, 200, 150, 80};
    for (int i = 0; i < 4; ++i)
        messageList->setColumnWidth(i, widths[i]);
    left->addWidget(messageList);
    browserPanel = new QFrame(client);
    browserPanel->setObjectName("browserPanel");
    auto *right = new QVBoxLayout(browserPanel);
    right->setContentsMargins(0, 0, 0, 0);
    right->addStretch(1);
    body->addWidget(listPanel);
    body->addWidget(browserPanel, 1);
    column->addLayout(body, 1);
    setCentralWidget(client);

    const int panelWidths[3] = {200, 200, 50};
    QLabel *panels[3];
    for (int i = 0; i < 3; ++i) {
        panels[i] = new QLabel(this);
        panels[i]->setFixedWidth(panelWidths[i]);
        statusBar()->addWidget(panels[i]);
    }
    titlePanel = panels[0];
    sessionPanel = panels[1];
    pausePanel = panels[2];
    statusBar()->setSizeGripEnabled(false);
    titlePanel->setText(QStringLiteral("Talvesco Whatsapp Sender"));
    sessionPanel->setText("OFFLINE");

    connect(m_core, &RelayCore::rowAppended, this, [this](int i) {
        messageList->addTopLevelItem(new QTreeWidgetItem(QStringList(4, QString())));
        drawRow(i);
    });
    connect(m_core, &RelayCore::rowChanged, this, &Tfrmmain::drawRow);
    connect(m_core, &RelayCore::rowsCleared, messageList, &QTreeWidget::clear);
    connect(m_core, &RelayCore::sessionTextChanged, sessionPanel, &QLabel::setText);
    connect(m_core, &RelayCore::pauseChanged, this, [this] {
        const auto left = m_core->PauseSecondsLeft();
        pausePanel->setText(left ? RelayCore::PauseText(*left) : QString());
    });
    connect(m_core, &RelayCore::actionsChanged, this, &Tfrmmain::drawActions);
    connect(m_core, &RelayCore::problemChanged, this, &Tfrmmain::drawProblem);
    connect(m_core, &RelayCore::noticeRequested, this, &Tfrmmain::showNotice);
    connect(m_core, &RelayCore::modeRead, this, [](bool unattended) {
        // In an unattended run no box waits for an operator.
        Dialogs::setAutoCloseSeconds(unattended ? 30 : 0);
    });
    connect(m_core, &RelayCore::settingsWanted, this, [this] {
        if (m_settings)
            m_settings->exec();
    });
    connect(m_core, &RelayCore::wentOnline, this, [this] {
        for (QScrollArea *area : browserPanel->findChildren<QScrollArea *>())
            area->horizontalScrollBar()->setFixedHeight(20);
    });
    m_core->SetCloser([this] { close(); });
    connect(sendButton, &QToolButton::clicked, this, [this] { m_core->guarded([this] { btnSendClick(); }); });
    connect(logoutButton, &QToolButton::clicked, this, [this] { m_core->guarded([this] { btn2Click(); }); });
    connect(settingsButton, &QToolButton::clicked, this, [this] { m_core->guarded([this] { btn9Click(); }); });
    connect(exitButton, &QToolButton::clicked, this, [this] { m_core->guarded([this] { btn5Click(); }); });
    connect(networkButton, &QToolButton::clicked, this, [this] { m_core->guarded([this] { btnNetworkClick(); }); });

    // Fixed dialog border: the client area keeps its documented size.
    setFixedSize(1394, 773 + statusBar()->sizeHint().height());
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    FormCreate();
}

Tfrmmain::~Tfrmmain()
{
    // The core outlives the window: nothing of it may call back into a window that is gone.
    m_core->SetCloser(nullptr);
    disconnect(m_core, nullptr, this, nullptr);
}

void Tfrmmain::FormCreate()
{
    setWindowTitle(windowTitle() + " " + ProgramVersion::windowText());
    sessionPanel->setText(m_core->SessionText());
    drawActions();
}

void Tfrmmain::drawRow(int index)
{
    // The index must be a valid core row, as at() does not tolerate others; only a missing list
    // item is skipped.
    const RelayRow &row = m_core->Rows().at(index);
    QTreeWidgetItem *item = messageList->topLevelItem(index);
    if (!item)
        return;
    item->setText(0, row.idText);
    item->setText(1, row.text);
    item->setText(2, row.destination);
    item->setText(3, row.status);
}

void Tfrmmain::drawActions()
{
    sendButton->setEnabled(m_core->SendEnabled());
    logoutButton->setEnabled(m_core->LogoutEnabled());
}

void Tfrmmain::drawProblem(const QString &text)
{
    titlePanel->setText(text.isEmpty() ? QStringLiteral("Talvesco Whatsapp Sender") : text);
    titlePanel->setToolTip(text);
    // The whole reason: while a problem is shown the panel grows to its text, within the status bar
    // beside the other two panels (the tooltip holds any longer one).
    constexpr int kPanelWidth = 200;
    const int room = width() - sessionPanel->width() - pausePanel->width() - 40;
    const int wanted = titlePanel->fontMetrics().horizontalAdvance(text) + 12;
    titlePanel->setFixedWidth(text.isEmpty() ? kPanelWidth
                                             : qBound(kPanelWidth, wanted, qMax(kPanelWidth, room)));
}

void Tfrmmain::showNotice(const QString &text, RelayCore::Notice kind)
{
    showNoticeBox(text, kind, this);
}

void Tfrmmain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Qt sends ActivationChange both on gaining and on losing activation; isActiveWindow lets only
    // the gain through to the core.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void Tfrmmain::btn9Click()
{
    if (m_settings)
        m_settings->exec();
}

void Tfrmmain::btnNetworkClick()
{
    ConfigureNetWork(m_core->Bridge() ? m_core->Bridge()->Page() : nullptr);
}

void Tfrmmain::btn5Click()
{
    close();
}

void Tfrmmain::closeEvent(QCloseEvent *event)
{
    // EXIT, the title bar and the core's closer all arrive here, and FormClose has the last word:
    // on false the window stays open.
    if (m_core->FormClose())
        event->accept();
    else
        event->ignore();
}

