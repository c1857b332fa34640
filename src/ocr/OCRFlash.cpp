/*
 * Puts one frame window at a time on screen and takes it through timed steps: fade in, hold, fade
 * out, remove. show() chains these through a replaceable scheduler, and the steps that touch the
 * window first check that it is still the shared current one. So hide() or a newer show() ends a
 * flash without cancelling timers.
 */
#include "ocr/OCRFlash.h"

#include "engines/Settings.h"
#include "ocr/OCRFlashWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

#include <X11/Xlib.h>

namespace {

struct State
{
    QPointer<OCRFlashWindow> window;
    OCRFlash::Scheduler scheduler;
    std::function<bool()> compositorCheck;
};

State &state()
{
    static State instance;
    return instance;
}

void schedule(std::chrono::milliseconds delay, std::function<void()> step)
{
    if (state().scheduler)
        state().scheduler(delay, std::move(step));
    else
        QTimer::singleShot(delay, qApp, std::move(step));
}

void animateOpacity(OCRFlashWindow *window, double to, std::chrono::milliseconds duration)
{
    // With no start value, the fade begins at the opacity the window has at that moment. The
    // window owns the animation, so a running fade goes with it.
    auto *animation = new QPropertyAnimation(window, "windowOpacity", window);
    animation->setDuration(int(duration.count()));
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

OCRFlashWindow *OCRFlash::window()
{
    return state().window;
}

void OCRFlash::hide()
{
    if (OCRFlashWindow *window = state().window) {
        window->hide();
        window->deleteLater();
    }
    // deleteLater() leaves the object alive until the event loop runs, so the pointer is cleared
    // by hand: window() is null at once and pending steps see that their flash is over.
    state().window = nullptr;
}

void OCRFlash::show(const QRect &rect)
{
    // Comes before the setting is read, so a frame still showing goes away even when flashes are
    // now off.
    hide();
    if (!Settings::ocrShowArea())
        return;
    const bool translucent =
        state().compositorCheck ? state().compositorCheck() : compositorRunning();
    auto *window = new OCRFlashWindow(translucent);
    window->setGeometry(rect);
    if (translucent)
        window->setWindowOpacity(0);
    window->show();
    state().window = window;
    if (translucent)
        animateOpacity(window, 1, fadeIn);

    const QPointer<OCRFlashWindow> flash = window;
    // The null test matters: once a flash is destroyed and none is current, both pointers are null
    // and would compare equal.
    const auto current = [flash] { return flash && state().window == flash; };
    schedule(fadeIn, [=] {
        schedule(hold, [=] {
            if (!current())
                return;
            if (flash->isTranslucent())
                animateOpacity(flash, 0, fadeOut);
            schedule(fadeOut, [=] {
                if (current())
                    hide();
            });
        });
    });
}

bool OCRFlash::compositorRunning()
{
    const auto *x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != 0;
}

void OCRFlash::setScheduler(Scheduler scheduler)
{
    state().scheduler = std::move(scheduler);
}

void OCRFlash::setCompositorCheck(std::function<bool()> check)
{
    state().compositorCheck = std::move(check);
}
