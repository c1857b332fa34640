#pragma once

#include <coroutine>
#include <deque>
#include <utility>

// The clipboard is one resource: every copy-read and every paste holds this lock from saving
// the user's clipboard to restoring it, so an overlapping operation never takes our marker or
// result for the user's content. Waiters get it in the order they asked; main thread only.
class ClipboardLock
{
public:
    class Guard
    {
    public:
        Guard() = default;
        explicit Guard(ClipboardLock *lock)
            : m_lock(lock)
        {
        }
        Guard(Guard &&other) noexcept
            : m_lock(std::exchange(other.m_lock, nullptr))
        {
        }
        Guard &operator=(Guard &&other) noexcept
        {
            if (this != &other) {
                release();
                m_lock = std::exchange(other.m_lock, nullptr);
            }
            return *this;
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { release(); }
        void release()
        {
            if (m_lock)
                std::exchange(m_lock, nullptr)->unlock();
        }

    private:
        ClipboardLock *m_lock = nullptr;
    };

    struct Awaiter
    {
        ClipboardLock *lock;
        bool await_ready() noexcept { return lock->tryLock(); }
        void await_suspend(std::coroutine_handle<> handle) { lock->m_waiters.push_back(handle); }
        Guard await_resume() noexcept { return Guard(lock); }
    };

    // The program's one lock.
    static ClipboardLock &shared();

    // co_await acquire() gives a Guard that holds the lock until it goes.
    Awaiter acquire() { return Awaiter{this}; }
    bool isLocked() const { return m_locked; }

private:
    bool tryLock();
    void unlock();

    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};
