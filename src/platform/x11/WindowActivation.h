#pragma once

#include <chrono>

class QWidget;

// Brings one of our ordinary windows (session, settings, feedback) to the front from the tray:
// shows, raises and activates it, and once more a moment later when it is still visible (a
// window manager may refuse the first request while the tray menu holds the pointer).
class WindowActivation
{
public:
    static constexpr std::chrono::milliseconds againAfter{250};

    static void bringToFront(QWidget *window, std::chrono::milliseconds again = againAfter);
};
