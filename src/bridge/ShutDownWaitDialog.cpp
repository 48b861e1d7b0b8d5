/*
 * Shows the wait window while the program ends and decides whether it may close. A close request
 * arrives in closeEvent, which asks the callback unless closeNow has set the force flag.
 */
#include "ShutDownWaitDialog.h"

#include "LocalizedTexts.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

// CustomizeWindowHint turns off the default title bar buttons, and no close button is requested
// among the flags.
ShutDownWaitDialog::ShutDownWaitDialog(std::function<bool()> canClose)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowStaysOnTopHint),
      m_canClose(std::move(canClose))
{
    setWindowTitle(Txt(TTextKey::TxtTerminatingCaption));
    resize(298, 124);
    auto *layout = new QHBoxLayout(this);
    auto *panel = new QWidget(this);
    panel->setFixedWidth(81);
    auto *panelLayout = new QHBoxLayout(panel);
    auto *indicator = new QProgressBar(panel);
    indicator->setRange(0, 0); // a busy bar: the animated activity indicator
    indicator->setTextVisible(false);
    panelLayout->addWidget(indicator, 0, Qt::AlignCenter);
    layout->addWidget(panel);
    auto *label = new QLabel(Txt(TTextKey::TxtTerminatingThreads), this);
    QFont font = label->font();
    font.setPointSize(10);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 1);
}

void ShutDownWaitDialog::closeNow()
{
    m_force = true;
    close();
}

void ShutDownWaitDialog::closeEvent(QCloseEvent *event)
{
    // The force flag is tested first, so the callback is not run after closeNow. Otherwise it must
    // hold a function, as calling an empty one throws.
    if (m_force || m_canClose())
        event->accept();
    else
        event->ignore();
}
