#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

// Grabs pixels of the screen. Rectangles are Qt global logical coordinates (top-left origin).
// Main thread only.
class ScreenCapture
{
public:
    struct Result
    {
        QImage image;
        // Empty on success; otherwise a short Italian reason.
        QString error;
    };

    virtual ~ScreenCapture() = default;
    // X11 has no screen-recording permission, so the real capture always answers true.
    virtual bool permissionGranted() { return true; }
    virtual void requestPermission() {}
    // The screens' geometries, the primary screen first.
    virtual QList<QRect> screens() const = 0;
    virtual Result capture(const QRect &rect) = 0;
};
