#pragma once

#include <QMainWindow>

class QFrame;
class QLabel;
class QToolButton;
class QTreeWidget;
class Tfrminifile;

/// The sender's main window: button row, message list on the left, the browser's host panel on the
/// right, and the three status panels.
class Tfrmmain : public QMainWindow
{
    Q_OBJECT

public:
    explicit Tfrmmain(QWidget *parent = nullptr);
    ~Tfrmmain() override;

    void SetSettingsWindow(Tfrminifile *window) { m_settings = window; }

    /// "%d.%d%d %d" of major, minor, release and build of the program's version.
    static QString GetVersionText();

    QToolButton *btnLogin = nullptr;
    QToolButton *btnSend = nullptr;
    QToolButton *btnLoadMessage = nullptr;
    QToolButton *btn9 = nullptr;
    QToolButton *btn5 = nullptr;
    QToolButton *btn2 = nullptr;
    QFrame *pnl1 = nullptr;
    QFrame *pnl2 = nullptr;
    QFrame *pnl3 = nullptr;
    QTreeWidget *lv1 = nullptr;
    QLabel *stat1Panels[3] = {nullptr, nullptr, nullptr};

private:
    void FormCreate();

    Tfrminifile *m_settings = nullptr;
};
