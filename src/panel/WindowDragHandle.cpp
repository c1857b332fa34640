/*
 * Moves a window with the left button, from a strip of its own or from the free background of
 * another widget. Both ways share the static press and move, and each keeps its own grab offset
 * between events. A press first asks the platform to run the move; the offset is stored only when
 * that fails, and pointer moves act only while it is set.
 */
#include "panel/WindowDragHandle.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWindow>

#include <utility>

// Watches one widget for the presses its children leave to it.
class BackgroundDrag : public QObject
{
public:
    explicit BackgroundDrag(QWidget *widget)
        : QObject(widget)
        , m_widget(widget)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_widget)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            return WindowDragHandle::press(m_widget, static_cast<QMouseEvent *>(event), m_grab);
        case QEvent::MouseMove:
            return WindowDragHandle::move(m_widget, static_cast<QMouseEvent *>(event), m_grab);
        case QEvent::MouseButtonRelease:
            // Takes the release only when we moved the window ourselves; otherwise the widget
            // still gets it.
            return std::exchange(m_grab, std::nullopt).has_value();
        default:
            return false;
        }
    }

private:
    QWidget *m_widget;
    std::optional<QPointF> m_grab;
};

WindowDragHandle::WindowDragHandle(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::OpenHandCursor);
}

void WindowDragHandle::moveWindowByBackground(QWidget *widget)
{
    // The widget is the filter's parent and deletes it.
    new BackgroundDrag(widget);
}

bool WindowDragHandle::press(QWidget *widget, QMouseEvent *event, std::optional<QPointF> &grab)
{
    grab.reset();
    if (event->button() != Qt::LeftButton)
        return false;
    event->accept();
    QWindow *handle = widget->window()->windowHandle();
    if (handle && handle->startSystemMove())
        return true;
    // Window at (100, 50), pointer at (130, 60): the offset is (-30, -10), and a pointer at (200,
    // 90) then puts the window at (170, 80).
    grab = QPointF(widget->window()->pos()) - event->globalPosition();
    return true;
}

bool WindowDragHandle::move(QWidget *widget, QMouseEvent *event, const std::optional<QPointF> &grab)
{
    if (!grab)
        return false;
    widget->window()->move((event->globalPosition() + *grab).toPoint());
    return true;
}

void WindowDragHandle::mousePressEvent(QMouseEvent *event)
{
    if (!press(this, event, m_grab))
        event->ignore();
}

void WindowDragHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!move(this, event, m_grab))
        event->ignore();
}

void WindowDragHandle::mouseReleaseEvent(QMouseEvent *event)
{
    m_grab.reset();
    event->accept();
}
