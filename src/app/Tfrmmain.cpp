#include "Tfrmmain.h"

#include "TCEFConfig.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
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
}

QString Tfrmmain::GetVersionText()
{
    return QString::asprintf("%d.%d%d %d", DOVRELAY_VERSION_MAJOR, DOVRELAY_VERSION_MINOR, DOVRELAY_VERSION_PATCH,
                             DOVRELAY_VERSION_TWEAK);
}
