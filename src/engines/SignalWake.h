#pragma once

#include <QList>
#include <QObject>

#include <coroutine>
#include <memory>
#include <utility>

// Resumes a suspended coroutine once, on the first of the signals it is put on: that signal
// cuts every connection before the coroutine runs on.
class SignalWake
{
public:
    explicit SignalWake(std::coroutine_handle<> handle)
        : m_handle(handle)
    {
    }

    template <typename Sender, typename Signal>
    void on(const Sender *sender, Signal signal)
    {
        m_connections->append(
            QObject::connect(sender, signal, [connections = m_connections, handle = m_handle]() {
                wake(connections, handle);
            }));
    }

private:
    // Takes copies: disconnecting destroys the very lambda that called it.
    static void wake(std::shared_ptr<QList<QMetaObject::Connection>> pending,
                     std::coroutine_handle<> waiting)
    {
        if (pending->isEmpty())
            return;
        const QList<QMetaObject::Connection> all = std::exchange(*pending, {});
        for (const auto &c : all)
            QObject::disconnect(c);
        waiting.resume();
    }

    std::shared_ptr<QList<QMetaObject::Connection>> m_connections =
        std::make_shared<QList<QMetaObject::Connection>>();
    std::coroutine_handle<> m_handle;
};

// Awaits the next emission of one signal. The connected lambda takes no arguments, so signals
// carrying Qt's private tag (QTimer::timeout) are safe to wait on.
template <typename Sender, typename Signal>
struct NextSignal
{
    const Sender *sender;
    Signal signal;

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        SignalWake wake(handle);
        wake.on(sender, signal);
    }
    void await_resume() const {}
};

template <typename Sender, typename Signal>
NextSignal<Sender, Signal> nextSignal(const Sender *sender, Signal signal)
{
    return {sender, signal};
}
