/*
 * Draws a widget through a pixmap that grows, sharpens and fades in along a damped spring. play()
 * enables the effect and starts a linear clock, whose ticks become spring progress; each change of
 * progress repaints through draw(). When the clock ends, the effect disables itself until the next
 * play().
 */
#include "panel/PopIn.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <numbers>

namespace {

constexpr qreal startScale = 0.93;
constexpr qreal startBlur = 6.0;

// A cheap blur: down-scale and up-scale again, smooth both ways.
QPixmap blurred(const QPixmap &source, qreal radius)
{
    if (radius < 0.5)
        return source;
    // Radius 6 gives 1 / (1 + 4) = 0.2, so 200 pixels shrink to 40 and back. At least one pixel is
    // kept per side, as an empty size would give a null pixmap.
    const qreal factor = 1.0 / (1.0 + radius / 1.5);
    const QSize small = (QSizeF(source.size()) * factor).toSize().expandedTo(QSize(1, 1));
    QPixmap out = source.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.setDevicePixelRatio(source.devicePixelRatio());
    return out;
}

} // namespace

PopIn::PopIn(QPointF anchor, QWidget *target)
    : QGraphicsEffect(target)
    , m_anchor(anchor)
{
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(durationMs);
    // The value is the elapsed share of the duration: 0.5 means 0.3 s into the spring.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        setProgress(spring(value.toReal() * durationMs / 1000.0));
    });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        // The spring merely approaches 1, so the end value is set exactly.
        setProgress(1.0);
        // At rest the widget paints as if there were no effect at all.
        setEnabled(false);
    });
    // The widget takes ownership of the effect.
    target->setGraphicsEffect(this);
    setEnabled(false);
}

qreal PopIn::spring(qreal t, qreal response, qreal damping)
{
    if (t <= 0)
        return 0;
    const qreal omega = 2 * std::numbers::pi / response;
    const qreal decay = damping * omega;
    // Damping must stay below 1: at 1 this is zero and the division below fails.
    const qreal omegaD = omega * std::sqrt(1 - damping * damping);
    return 1 -
           std::exp(-decay * t) * (std::cos(omegaD * t) + decay / omegaD * std::sin(omegaD * t));
}

void PopIn::setProgress(qreal progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

void PopIn::play()
{
    m_animation.stop();
    setEnabled(true);
    setProgress(0.0);
    // The spring starts on the next turn of the event loop, from the hidden state.
    QTimer::singleShot(0, this, [this] {
        // If play() ran twice before this turn, the second timer restarts the clock too.
        m_animation.stop();
        m_animation.start();
    });
}

void PopIn::draw(QPainter *painter)
{
    // Progress can pass 1 while the spring overshoots, so being at rest also needs a stopped
    // animation.
    if (m_progress >= 1.0 && !isRunning()) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    const qreal p = m_progress;
    const qreal scale = startScale + (1.0 - startScale) * p;
    const QSizeF size = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    const QPointF anchor(offset.x() + m_anchor.x() * size.width(),
                         offset.y() + m_anchor.y() * size.height());
    painter->save();
    painter->setOpacity(std::clamp(p, 0.0, 1.0));
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaling between the two translations keeps the anchor point fixed.
    painter->translate(anchor);
    painter->scale(scale, scale);
    painter->translate(-anchor);
    painter->drawPixmap(offset, blurred(pixmap, startBlur * std::max(0.0, 1.0 - p)));
    painter->restore();
}
