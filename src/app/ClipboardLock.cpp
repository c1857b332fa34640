#include "app/ClipboardLock.h"

#include <QCoreApplication>
#include <QMetaObject>

ClipboardLock &ClipboardLock::shared()
{
    static ClipboardLock lock;
    return lock;
}

bool ClipboardLock::tryLock()
{
    if (m_locked)
        return false;
    m_locked = true;
    return true;
}

void ClipboardLock::unlock()
{
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // The lock passes straight to the next waiter, resumed on a later turn of the loop so the
    // releasing coroutine finishes first.
    const std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}
