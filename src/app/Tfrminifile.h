#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

/// The settings window: service address, user name, password and the entity id looked up on SAVE.
class Tfrminifile : public QDialog
{
    Q_OBJECT

public:
    explicit Tfrminifile(QWidget *parent = nullptr);

    QLineEdit *edurl = nullptr;
    QLineEdit *edusername = nullptr;
    QLineEdit *edpassword = nullptr;
    QLineEdit *edentityid = nullptr;
    QPushButton *btn1 = nullptr;
    bool wasChanged = false;
};
