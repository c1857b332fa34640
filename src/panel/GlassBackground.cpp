/*
 * Paints a rounded, glass-like backdrop behind the contents of its parent. An event filter on the
 * parent keeps it at the parent's full size and at the bottom of the sibling stack. Painting goes
 * in layers: the window colour, a diagonal white sheen, then a thin bright rim.
 */
#include "panel/GlassBackground.h"

#include "platform/x11/FloatingPanel.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

GlassBackground::GlassBackground(qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The parent is used without a check here, so it must not be null.
    setGeometry(parent->rect());
    lower();
    parent->installEventFilter(this);
}

bool GlassBackground::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        lower();
    }
    // The resize is only observed: the base class's result lets it go on to the parent.
    return QWidget::eventFilter(watched, event);
}

qreal GlassBackground::materialOpacity(bool translucent, bool blurred)
{
    // Without blur behind it, or without a translucent window, the material is fully opaque.
    return translucent && blurred ? blurredMaterialOpacity : 1.0;
}

void GlassBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, m_radius, m_radius);
    painter.setClipPath(shape);

    const bool translucent = window()->testAttribute(Qt::WA_TranslucentBackground);
    const auto *panel = qobject_cast<const FloatingPanel *>(window());
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(float(materialOpacity(translucent, panel && panel->isBlurred())));
    // Source mode replaces the pixels together with their alpha instead of blending with what is
    // there; the sheen and rim need SourceOver again to lie on top of the material.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillPath(shape, material);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const auto white = [](qreal alpha) {
        QColor c(Qt::white);
        c.setAlphaF(float(alpha));
        return c;
    };
    QLinearGradient sheen(box.topLeft(), box.bottomRight());
    sheen.setColorAt(0.0, white(0.16));
    sheen.setColorAt(0.5, white(0.02));
    sheen.setColorAt(1.0, white(0.07));
    painter.fillPath(shape, sheen);

    // The rim: a 1-pixel line inside the edge.
    QLinearGradient rim(box.topLeft(), box.bottomRight());
    rim.setColorAt(0.0, white(0.6));
    rim.setColorAt(0.5, white(0.08));
    rim.setColorAt(1.0, white(0.28));
    QPainterPath border;
    // A 1-pixel pen straddles its path, so half a pixel of inset keeps it inside the clip: on the
    // left edge it covers x from 0 to 1.
    const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
    border.addRoundedRect(inner, m_radius - 0.5, m_radius - 0.5);
    painter.strokePath(border, QPen(QBrush(rim), 1.0));
}
