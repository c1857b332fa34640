/*
 * Draws eight spokes in a ring, fading by age; a timer that runs from show to hide advances the
 * bright spoke and asks for a repaint.
 */
#include "panel/BusyIndicator.h"

#include <QPainter>

namespace {
constexpr int spokes = 8;
}

BusyIndicator::BusyIndicator(int side, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(side, side);
    m_timer.setInterval(90);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal r = std::min(width(), height()) / 2.0;
    QColor color = palette().color(QPalette::WindowText);
    for (int i = 0; i < spokes; ++i) {
        // Adding the spoke count keeps the remainder from going negative: at step 2, spoke 2 has
        // age 0 and alpha 1.0, spoke 1 age 1 and 0.9, spoke 3 age 7 and 0.3, so the tail trails
        // the turn.
        const int age = (m_step - i + spokes) % spokes;
        color.setAlphaF(float(1.0 - 0.8 * age / spokes));
        painter.setPen(QPen(color, std::max(1.5, r / 4.5), Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * i / spokes);
        painter.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
        painter.restore();
    }
}
