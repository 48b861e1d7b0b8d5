#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

/// Every message box of the program goes through here, so tests can answer them and unattended
/// runs can log them instead of waiting for an operator.
namespace Dialogs {

struct Request
{
    QWidget *parent = nullptr;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

using Handler = std::function<QMessageBox::StandardButton(const Request &)>;

/// Shows a message box (or hands it to the installed handler) and answers the button pressed.
QMessageBox::StandardButton show(const Request &request);

/// Plain information box with the application title as caption.
void showMessage(const QString &text, QWidget *parent = nullptr);

/// Replaces how boxes are shown; an empty handler restores the real message box. Answers the old one.
Handler setHandler(Handler handler);

/// Unattended runs: every box is also logged and closes by itself after `seconds`, answering as its
/// default button (Ok when it has none). 0 turns this off.
void setAutoCloseSeconds(int seconds);

/// Where the texts of boxes go in unattended runs.
void setLogger(std::function<void(const QString &)> logger);

} // namespace Dialogs
