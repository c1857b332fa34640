#pragma once

#include <QRect>

#include <chrono>
#include <functional>

class OCRFlashWindow;

// Shows which area of the screen was just read: a frame that fades in over it, holds and fades
// out (about 1.1 s), only while "ocrShowArea" is on. Main thread only. A newer flash or a hide()
// ends the current one at once; its pending steps then do nothing.
class OCRFlash
{
public:
    using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    // `rect` in Qt global coordinates.
    static void show(const QRect &rect);
    static void hide();
    // The flash on screen, or null.
    static OCRFlashWindow *window();

    static constexpr std::chrono::milliseconds fadeIn{150};
    static constexpr std::chrono::milliseconds hold{600};
    static constexpr std::chrono::milliseconds fadeOut{350};

    // Whether an X compositing manager runs (someone owns _NET_WM_CM_S<screen>).
    static bool compositorRunning();

    // Tests replace the timer and the compositor check; an empty function restores the default.
    static void setScheduler(Scheduler scheduler);
    static void setCompositorCheck(std::function<bool()> check);
};
