#pragma once

#include <QList>
#include <QObject>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <functional>

// Waits that end only when the test says so: fire() ends the pending waits of one length.
// With autoFire on, every wait ends at the next turn of the event loop.
class ManualSleep : public QObject
{
    Q_OBJECT

public:
    std::function<QCoro::Task<>(std::chrono::milliseconds)> function()
    {
        return [this](std::chrono::milliseconds ms) { return wait(ms); };
    }

    void setAutoFire(bool on) { m_autoFire = on; }
    int pending(std::chrono::milliseconds ms) const
    {
        int n = 0;
        for (const auto &entry : m_pending)
            n += entry.second == ms ? 1 : 0;
        return n;
    }
    // Ends every wait of this length that is pending now.
    void fire(std::chrono::milliseconds ms)
    {
        QList<quint64> due;
        for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
            if (m_pending[i].second == ms) {
                due.prepend(m_pending[i].first);
                m_pending.removeAt(i);
            }
        }
        for (quint64 id : due)
            Q_EMIT woke(id);
    }

Q_SIGNALS:
    void woke(quint64 id);

private:
    QCoro::Task<> wait(std::chrono::milliseconds ms)
    {
        const quint64 id = ++m_last;
        if (m_autoFire) {
            auto turn = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await std::move(turn);
            co_return;
        }
        m_pending.append({id, ms});
        for (;;) {
            auto signal = qCoro(this, &ManualSleep::woke);
            const quint64 woken = co_await std::move(signal);
            if (woken == id)
                co_return;
        }
    }

    QList<std::pair<quint64, std::chrono::milliseconds>> m_pending;
    quint64 m_last = 0;
    bool m_autoFire = false;
};
