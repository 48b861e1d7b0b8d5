/*
 * Shows the page as a picture and turns what the operator does on it into DevTools commands.
 * Frames come in through SetFrame and are painted scaled to the widget; pointer, wheel and key
 * events leave as Input signals with ready JSON parameters, so this class never talks to the page
 * itself. The browser is asked only for its zoom, by which pointer positions are divided. It is
 * held by a guarded pointer: once it is gone, events are swallowed and only painting goes on.
 */
#include "ScreencastView.h"

#include "BrowserRuntime.h"
#include "DevToolsPipe.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

ScreencastView::ScreencastView(BrowserRuntime *browser, QWidget *parent) : QWidget(parent), m_browser(browser)
{
    // Key events reach only a focused widget; this policy accepts focus by Tab as well as by
    // click.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is held, so plain hovering sends the
    // page nothing.
    setMouseTracking(false);
    // Promises Qt that every pixel is painted here, so no background is erased first. The white
    // fill in paintEvent keeps that promise.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScreencastView::SetFrame(QImage frame)
{
    m_frame = std::move(frame);
    update();
}

void ScreencastView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The frame keeps its proportions and sits at the top left: a 1000x500 frame in a 500x500
    // widget is drawn 500x250, and the lower half stays white.
    if (!m_frame.isNull())
        painter.drawImage(QRect(QPoint(0, 0), m_frame.size().scaled(size(), Qt::KeepAspectRatio)), m_frame);
}

void ScreencastView::resizeEvent(QResizeEvent *)
{
    if (m_browser)
        emit Resized(size());
}

void ScreencastView::showEvent(QShowEvent *)
{
    if (m_browser)
        emit Shown(true);
}

void ScreencastView::hideEvent(QHideEvent *)
{
    if (m_browser)
        emit Shown(false);
}

namespace {

// Positions go from widget pixels to page pixels: x = 300 at zoom 1.5 becomes 200. The zoom must
// not be zero. Buttons other than the three named are sent as "none".
QByteArray mouseParams(const char *type, const QPointF &pos, qreal zoom, Qt::MouseButton button, int clicks)
{
    const char *name = button == Qt::LeftButton     ? "left"
                       : button == Qt::RightButton  ? "right"
                       : button == Qt::MiddleButton ? "middle"
                                                    : "none";
    return DevToolsParams()
        .str("type", QByteArray(type))
        .num("x", pos.x() / zoom)
        .num("y", pos.y() / zoom)
        .str("button", QByteArray(name))
        .integer("clickCount", clicks)
        .text();
}

} // namespace

void ScreencastView::mousePressEvent(QMouseEvent *event)
{
    setFocus();
    if (m_browser)
        emit Input("Input.dispatchMouseEvent",
                             mouseParams("mousePressed", event->position(), m_browser->ZoomFactor(), event->button(), 1));
}

void ScreencastView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_browser)
        emit Input("Input.dispatchMouseEvent", mouseParams("mouseReleased", event->position(),
                                                                     m_browser->ZoomFactor(), event->button(), 1));
}

void ScreencastView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_browser)
        emit Input("Input.dispatchMouseEvent",
                             mouseParams("mouseMoved", event->position(), m_browser->ZoomFactor(), Qt::NoButton, 0));
}

void ScreencastView::wheelEvent(QWheelEvent *event)
{
    if (!m_browser)
        return;
    const qreal zoom = m_browser->ZoomFactor();
    // Qt counts a wheel turn away from the user as positive, DevTools counts scrolling down as
    // positive, hence the minus signs: one notch up, 120, is sent as deltaY -120.
    emit Input("Input.dispatchMouseEvent", DevToolsParams()
                                                         .str("type", QByteArray("mouseWheel"))
                                                         .num("x", event->position().x() / zoom)
                                                         .num("y", event->position().y() / zoom)
                                                         .num("deltaX", -event->angleDelta().x())
                                                         .num("deltaY", -event->angleDelta().y())
                                                         .text());
}

namespace {

// The keys that edit or move rather than type text.
bool controlKey(int key, const char **name, int *code)
{
    // Links a Qt key to the DOM key name and the Windows virtual key code that DevTools expects.
    struct Entry
    {
        int key;
        const char *name;
        int code;
    };
    static const Entry keys[] = {{Qt::Key_Return, "Enter", 13}, {Qt::Key_Enter, "Enter", 13},
                                 {Qt::Key_Backspace, "Backspace", 8}, {Qt::Key_Tab, "Tab", 9},
                                 {Qt::Key_Escape, "Escape", 27},  {Qt::Key_Delete, "Delete", 46},
                                 {Qt::Key_Left, "ArrowLeft", 37}, {Qt::Key_Up, "ArrowUp", 38},
                                 {Qt::Key_Right, "ArrowRight", 39}, {Qt::Key_Down, "ArrowDown", 40},
                                 {Qt::Key_Home, "Home", 36},      {Qt::Key_End, "End", 35}};
    for (const Entry &e : keys) {
        if (e.key == key) {
            *name = e.name;
            *code = e.code;
            return true;
        }
    }
    // The outputs are left untouched here, so callers may use them only after a true result.
    return false;
}

} // namespace

// Keys take one of two ways: the listed control keys go out as key events, anything else as
// inserted text if its first character is printable. Ctrl+C, whose text is a control character,
// therefore sends nothing.
void ScreencastView::keyPressEvent(QKeyEvent *event)
{
    if (!m_browser)
        return;
    const char *name = nullptr;
    int code = 0;
    if (controlKey(event->key(), &name, &code)) {
        DevToolsParams p;
        p.str("type", QByteArray("rawKeyDown")).str("key", QByteArray(name)).integer("windowsVirtualKeyCode", code);
        // Return and keypad Enter both arrive as 13; they are the only listed keys that also carry
        // a text.
        if (code == 13)
            p.str("text", QStringLiteral("\r"));
        emit Input("Input.dispatchKeyEvent", p.text());
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        emit Input("Input.insertText", DevToolsParams().str("text", event->text()).text());
    }
}

// Only control keys are released, because text sent by insertText never pressed a key in the page.
void ScreencastView::keyReleaseEvent(QKeyEvent *event)
{
    const char *name = nullptr;
    int code = 0;
    if (m_browser && controlKey(event->key(), &name, &code))
        emit Input("Input.dispatchKeyEvent", DevToolsParams()
                                                           .str("type", QByteArray("keyUp"))
                                                           .str("key", QByteArray(name))
                                                           .integer("windowsVirtualKeyCode", code)
                                                           .text());
}
