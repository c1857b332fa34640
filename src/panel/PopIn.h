#pragma once

#include <QGraphicsEffect>
#include <QPointF>
#include <QVariantAnimation>

// The short animation a window plays each time it is shown: its content starts at 93 % of its
// size, transparent and blurred, and springs into place about an anchor point. Installed on a
// widget; play() restarts it, also while it runs. While at rest it draws the widget untouched.
class PopIn : public QGraphicsEffect
{
    Q_OBJECT

public:
    // The anchor as a unit point of the widget: (0, 0) top-left, (0.5, 0.5) centre.
    PopIn(QPointF anchor, QWidget *target);

    void play();
    bool isRunning() const { return m_animation.state() == QVariantAnimation::Running; }
    // 0 at the start, 1 in place (the spring overshoots a little on the way).
    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);

    // A spring released from 0 towards 1 at time t seconds; by default the pop-in's
    // (response 0.38 s, damping fraction 0.78).
    static qreal spring(qreal t, qreal response = 0.38, qreal damping = 0.78);
    static constexpr int durationMs = 600;

protected:
    void draw(QPainter *painter) override;

private:
    QPointF m_anchor;
    qreal m_progress = 1.0;
    QVariantAnimation m_animation;
};
