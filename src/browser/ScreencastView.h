#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>

class BrowserRuntime;

/// The page as the system's Chromium paints it (screencast frames), with the mouse and the keys
/// handed back to the page as input events, so the operator sees the QR code and the chats and can
/// use them. Pointer positions are in the page's pixels at `browser`'s zoom.
class ScreencastView : public QWidget
{
    Q_OBJECT

public:
    ScreencastView(BrowserRuntime *browser, QWidget *parent);
    void SetFrame(QImage frame);
    const QImage &Frame() const { return m_frame; }

signals:
    /// A DevTools input command (`method`, its `params` as a JSON object) for the page.
    void Input(const QByteArray &method, const QByteArray &params);
    void Resized(QSize size);
    void Shown(bool shown);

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
    QPointer<BrowserRuntime> m_browser;
    QImage m_frame;
};
