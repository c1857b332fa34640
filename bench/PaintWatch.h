/*
 * Event filter that times the stretch from arm() to the first paint event delivered to the watched
 * widget, before that widget draws; ms() keeps the previous figure until painted() turns true
 * again.
 */
#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

// Notes the time of the first paint of the watched widget after arm().
class PaintWatch : public QObject
{
public:
    void arm()
    {
        m_painted = false;
        m_clock.start();
    }
    bool painted() const { return m_painted; }
    double ms() const { return m_ms; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            m_ms = double(m_clock.nsecsElapsed()) / 1e6;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer m_clock;
    bool m_painted = false;
    double m_ms = 0;
};
