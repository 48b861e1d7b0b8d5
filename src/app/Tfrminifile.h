#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class RelayCore;

/// The settings window: service address, user name, password and the entity id looked up on SAVE.
class Tfrminifile : public QDialog
{
    Q_OBJECT

public:
    /// Shows and edits what `core` uses; SAVE has it read the settings again and reload its list.
    Tfrminifile(RelayCore &core, QWidget *parent = nullptr);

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

    RelayCore &m_core;
    bool m_passwordEdited = false;
};
