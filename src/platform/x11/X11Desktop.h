#pragma once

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
    // Marks the window skip-taskbar and skip-pager, before it is mapped (the property) and
    // after (the request to the window manager).
    static void keepOutOfTaskbar(quintptr window);
    // Puts the window on every virtual desktop (sticky), before it is mapped and after.
    static void joinAllDesktops(quintptr window);
    // The X input focus window (the window keys go to); 0 without a display.
    static quintptr focusWindow();
};
