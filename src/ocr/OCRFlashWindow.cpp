/*
 * Paints the frame in one of two ways fixed at construction: with translucency, an antialiased
 * border and a faint fill; without it, a plain orange fill that the mask set in resizeEvent() cuts
 * down to a ring.
 */
#include "ocr/OCRFlashWindow.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor orange(255, 149, 0);

QPainterPath rounded(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

OCRFlashWindow::OCRFlashWindow(bool translucent)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
    , m_translucent(translucent)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    if (m_translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }
}

void OCRFlashWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_translucent) {
        painter.fillRect(rect(), orange);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so moving the path in by half of 2.5, that is 1.25, keeps the
    // whole border inside the window.
    const double inset = borderWidth / 2;
    QColor fill = orange;
    fill.setAlphaF(0.1);
    painter.setPen(QPen(orange, borderWidth));
    painter.setBrush(fill);
    painter.drawPath(rounded(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius));
}

void OCRFlashWindow::resizeEvent(QResizeEvent *)
{
    if (m_translucent)
        return;
    const QRectF outer(rect());
    // The ring is rounded up to whole pixels, from 2.5 to 3; the inner radius of 10 - 3 = 7 then
    // keeps both corner arcs concentric.
    const int ring = qCeil(borderWidth);
    const QPainterPath path =
        rounded(outer, cornerRadius) -
        rounded(outer.adjusted(ring, ring, -ring, -ring), cornerRadius - ring);
    setMask(QRegion(path.toFillPolygon().toPolygon(), Qt::OddEvenFill));
}
