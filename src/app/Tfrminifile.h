#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class Tfrmmain;

/// The settings window: service address, user name, password and the entity id looked up on SAVE.
class Tfrminifile : public QDialog
{
    Q_OBJECT

public:
    explicit Tfrminifile(Tfrmmain *main);

    /// Logs in to the business service with the window's values and answers the account's entity id.
    /// Throws with the failure's text; a refused login shows the service's message first and then
    /// fails with "Operation aborted".
    int GetEntityIdFromWS();

    QLineEdit *urlEdit = nullptr;
    QLineEdit *usernameEdit = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QLineEdit *entityIdEdit = nullptr;
    QPushButton *saveButton = nullptr;
    bool wasChanged = false;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void edurlChange();
    void btn1Click();

    Tfrmmain *m_main;
    bool m_passwordEdited = false;
};
