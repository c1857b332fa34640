/*
 * Paints a screen box with the read area centred in it, from a size in screen pixels that
 * setArea() stores and areaRect() scales down on each paint.
 */
#include "settings/AreaPreview.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

AreaPreview::AreaPreview(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(144, 90);
}

void AreaPreview::setArea(double width, double height)
{
    m_width = width;
    m_height = height;
    update();
}

QRectF AreaPreview::areaRect() const
{
    // Clamping keeps the rectangle inside the box. The default 900 × 440 gives 90 × 44 at (27,
    // 23).
    const double w = std::clamp(m_width, 0.0, 1440.0) * 0.1;
    const double h = std::clamp(m_height, 0.0, 900.0) * 0.1;
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

void AreaPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor screen = palette().color(QPalette::WindowText);
    screen.setAlphaF(0.1f);
    p.setPen(Qt::NoPen);
    p.setBrush(screen);
    p.drawRoundedRect(QRectF(rect()), 6, 6);

    const QColor orange(255, 149, 0);
    QColor fill = orange;
    fill.setAlphaF(0.12f);
    const QRectF area = areaRect();
    p.setBrush(fill);
    p.drawRoundedRect(area, 4, 4);
    // The border lies inside the area's edge.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(orange, 2));
    // A pen 2 wide reaches 1 to each side of its path, so moving the path in by 1 puts the
    // border's outer edge on the area's edge.
    p.drawRoundedRect(area.adjusted(1, 1, -1, -1), 3, 3);
}
