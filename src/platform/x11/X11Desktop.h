#pragma once

#include <QRegion>
#include <QtGlobal>

// What our windows ask of the X desktop: whether a compositing manager runs (translucent pixels
// are black without one) and the hints that keep a floating panel out of the taskbar and the
// window switcher and on every virtual desktop. Every call is harmless without an X display
// (other platforms, offscreen).
class X11Desktop
{
public:
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    static bool compositorRunning();
    // Whether the compositor blurs what lies behind a window that asks for it (KWin announces
    // its blur with a root window property named after the request).
    static bool blurBehindAvailable();
    // Asks for the blur behind `region` (window coordinates); an empty region takes the request
    // back.
    static void setBlurBehind(quintptr window, const QRegion &region);
    // Marks the window skip-taskbar and skip-pager, before it is mapped (the property) and
    // after (the request to the window manager).
    static void keepOutOfTaskbar(quintptr window);
    // Puts the window on every virtual desktop (sticky), before it is mapped and after.
    static void joinAllDesktops(quintptr window);
    // The X input focus window (the window keys go to); 0 without a display.
    static quintptr focusWindow();
};
