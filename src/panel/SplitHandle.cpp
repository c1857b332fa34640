/*
 * Turns mouse input on a thin strip into callbacks and draws its line. A left press records the
 * starting height, moves report the total travel through onDrag, and the release calls onDragEnd
 * if a drag took place. No source height is kept here; applying the travel is up to the callbacks.
 */
#include "panel/SplitHandle.h"

#include "panel/CursorArea.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

SplitHandle::SplitHandle(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("splitHandle"));
    setFixedHeight(grabHeight);
    setToolTip(QStringLiteral("Tieni premuto e trascina per cambiare lo spazio dell'originale "
                              "\u00B7 doppio clic: automatico"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CursorArea(Qt::SizeVerCursor, this));
}

void SplitHandle::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void SplitHandle::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void SplitHandle::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void SplitHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_dragging = false;
    // Global coordinates keep the travel right even when the handle itself moves during the drag.
    m_pressY = event->globalPosition().y();
}

void SplitHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const qreal dy = event->globalPosition().y() - m_pressY;
    // A drag starts after one pixel of travel.
    if (!m_dragging && std::abs(dy) < 1)
        return;
    m_dragging = true;
    if (onDrag)
        onDrag(dy);
}

void SplitHandle::mouseReleaseEvent(QMouseEvent *)
{
    const bool dragged = m_dragging;
    // Both flags are cleared before the callback, so onDragEnd already finds the drag over.
    m_pressed = m_dragging = false;
    if (dragged && onDragEnd)
        onDragEnd();
}

void SplitHandle::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base handler is not called, so the second press does not arm a drag.
    if (event->button() == Qt::LeftButton && onReset)
        onReset();
}

void SplitHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(m_hover || m_active ? 0.5f : 0.18f);
    // With a height of 13, row 6 leaves six rows free on either side.
    painter.fillRect(QRectF(0, reach, width(), 1), color);
}
