#include "Dialogs.h"

#include <QApplication>

namespace Dialogs {

namespace {

Handler &current()
{
    static Handler handler;
    return handler;
}

} // namespace

QMessageBox::StandardButton show(const Request &request)
{
    if (current())
        return current()(request);
    QMessageBox box(request.icon, request.caption.isEmpty() ? QApplication::applicationName() : request.caption,
                    request.text, request.buttons, request.parent);
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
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
    Handler old = std::move(current());
    current() = std::move(handler);
    return old;
}

} // namespace Dialogs
