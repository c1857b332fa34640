/*
 * Fronts a window twice, at once and from a single-shot timer whose context object and QPointer
 * keep it from touching a destroyed window.
 */
#include "platform/x11/WindowActivation.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

void front(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void WindowActivation::bringToFront(QWidget *window, std::chrono::milliseconds again)
{
    if (!window)
        return;
    front(window);
    QTimer::singleShot(again, window, [w = QPointer<QWidget>(window)] {
        if (w && w->isVisible())
            front(w);
    });
}
