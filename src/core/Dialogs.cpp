/*
 * Shows message boxes through one function that can log them, pass them to a handler or close them
 * by timer. The handler, the delay and the logger are static and have no lock, so set and use them
 * on the GUI thread.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QTimer>

namespace Dialogs {

namespace {

Handler &current()
{
    static Handler handler;
    return handler;
}

int &autoCloseSeconds()
{
    static int seconds = 0;
    return seconds;
}

std::function<void(const QString &)> &logger()
{
    static std::function<void(const QString &)> log;
    return log;
}

} // namespace

QMessageBox::StandardButton show(const Request &request)
{
    // Logging comes before the handler check, so boxes answered by a handler are logged too.
    if (autoCloseSeconds() > 0 && logger())
        logger()(request.text);
    if (current())
        return current()(request);
    QMessageBox box(request.icon, request.caption.isEmpty() ? QApplication::applicationName() : request.caption,
                    request.text, request.buttons, request.parent);
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    if (autoCloseSeconds() > 0) {
        const QMessageBox::StandardButton answer =
            request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
        // The box is the timer's context: if the operator answers first, the pending call is
        // dropped with the box. done() makes exec() return the chosen answer.
        QTimer::singleShot(autoCloseSeconds() * 1000, &box, [&box, answer] { box.done(answer); });
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void setAutoCloseSeconds(int seconds)
{
    autoCloseSeconds() = seconds;
}

void setLogger(std::function<void(const QString &)> log)
{
    logger() = std::move(log);
}

void showMessage(const QString &text, QWidget *parent)
{
    Request r;
    r.parent = parent;
    r.text = text;
    show(r);
}

Handler setHandler(Handler handler)
{
    // Handed back so that a test can restore the former handler afterwards.
    Handler old = std::move(current());
    current() = std::move(handler);
    return old;
}

} // namespace Dialogs
