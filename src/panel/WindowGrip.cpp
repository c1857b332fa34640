/*
 * Draws a capsule in the middle of a strip of fixed height, with a child drag handle over the
 * whole strip. Hovering only sets the flag behind capsuleOpacity, so each change must ask for a
 * repaint.
 */
#include "panel/WindowGrip.h"

#include "panel/WindowDragHandle.h"

#include <QPainter>

WindowGrip::WindowGrip(QWidget *parent)
    : QWidget(parent)
    , m_handle(new WindowDragHandle(this))
{
    setFixedHeight(gripHeight);
    setToolTip(QStringLiteral("Trascina per spostare la finestra"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void WindowGrip::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void WindowGrip::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void WindowGrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout holds the handle: without this it would not cover the strip after a resize.
    m_handle->setGeometry(rect());
}

void WindowGrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(float(capsuleOpacity()));
    // In a strip 560 wide the capsule starts at x 261, y 8.
    const QRectF capsule((width() - 38) / 2.0, (gripHeight - 4) / 2.0, 38, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(capsule, 2, 2);
}
