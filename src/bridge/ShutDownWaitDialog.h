#pragma once

#include <QDialog>
#include <functional>

class QCloseEvent;

/// The wait window of the shut-down: a busy indicator and the terminating text. It closes only
/// once `canClose` answers true, or when closeNow is called.
class ShutDownWaitDialog : public QDialog
{
public:
    explicit ShutDownWaitDialog(std::function<bool()> canClose);
    void closeNow();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::function<bool()> m_canClose;
    bool m_force = false;
};
