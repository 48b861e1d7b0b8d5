#include "NoticeBox.h"

#include "Dialogs.h"

void showNoticeBox(const QString &text, RelayCore::Notice kind, QWidget *parent)
{
    Dialogs::Request r;
    r.parent = parent;
    r.text = text;
    if (kind == RelayCore::Notice::Error)
        r.icon = QMessageBox::Critical;
    else if (kind == RelayCore::Notice::Warning)
        r.icon = QMessageBox::Warning;
    Dialogs::show(r);
}
