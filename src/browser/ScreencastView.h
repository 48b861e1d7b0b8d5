#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class ChromiumBrowser;

/// The page as the system's Chromium paints it (screencast frames), with the mouse and the keys
/// handed back to the page, so the operator sees the QR code and the chats and can use them.
class ScreencastView : public QWidget
{
    Q_OBJECT

public:
    explicit ScreencastView(ChromiumBrowser *browser, QWidget *parent);
    void SetFrame(QImage frame);
    const QImage &Frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    QPointer<ChromiumBrowser> m_browser;
    QImage m_frame;
};

