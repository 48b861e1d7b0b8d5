#include "Tfrminifile.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

Tfrminifile::Tfrminifile(QWidget *parent) : QDialog(parent)
{
    setObjectName("frminifile");
    setWindowTitle(QStringLiteral("INI File Settings"));
    setFixedSize(513, 327);

    auto *column = new QVBoxLayout(this);
    auto *upper = new QFrame(this);
    auto *fields = new QVBoxLayout(upper);
    const auto addField = [&](const QString &caption, const char *name) {
        fields->addWidget(new QLabel(caption, upper));
        auto *edit = new QLineEdit(upper);
        edit->setObjectName(name);
        fields->addWidget(edit);
        return edit;
    };
    edurl = addField("WEBSERVICE URL", "edurl");
    edusername = addField("USERNAME", "edusername");
    edpassword = addField("PASSWORD", "edpassword");
    edpassword->setEchoMode(QLineEdit::Password);
    edentityid = addField("ENTITY ID", "edentityid");
    edentityid->setEnabled(false);
    column->addWidget(upper, 1);

    auto *lower = new QFrame(this);
    auto *row = new QHBoxLayout(lower);
    row->addStretch(1);
    btn1 = new QPushButton("SAVE", lower);
    btn1->setObjectName("btn1");
    row->addWidget(btn1);
    column->addWidget(lower);
}
