#pragma once

#include "platform/ScreenCapture.h"

// Captures through QScreen::grabWindow of the X server's root window.
class QtScreenCapture : public ScreenCapture
{
public:
    QList<QRect> screens() const override;
    Result capture(const QRect &rect) override;
};
