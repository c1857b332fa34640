#include "panel/WindowDragHandle.h"

#include <QMouseEvent>
#include <QWindow>

WindowDragHandle::WindowDragHandle(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::OpenHandCursor);
}

void WindowDragHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    m_grab.reset();
    QWindow *handle = window()->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    m_grab = QPointF(window()->pos()) - event->globalPosition();
}

void WindowDragHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_grab) {
        event->ignore();
        return;
    }
    window()->move((event->globalPosition() + *m_grab).toPoint());
}

void WindowDragHandle::mouseReleaseEvent(QMouseEvent *event)
{
    m_grab.reset();
    event->accept();
}
