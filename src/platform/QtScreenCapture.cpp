/*
 * Lists the screens' rectangles and grabs a rectangle given in the same desktop coordinates,
 * returning either an image or an Italian error text.
 */
#include "platform/QtScreenCapture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

QList<QRect> QtScreenCapture::screens() const
{
    // Qt keeps the primary screen first.
    QList<QRect> frames;
    const auto all = QGuiApplication::screens();
    for (const QScreen *screen : all)
        frames.append(screen->geometry());
    return frames;
}

ScreenCapture::Result QtScreenCapture::capture(const QRect &rect)
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return {{}, QStringLiteral("non disponibile sotto Wayland")};
    // The rectangle's centre picks the screen; a centre in a gap between monitors falls back to
    // the primary one.
    QScreen *screen = QGuiApplication::screenAt(rect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {{}, QStringLiteral("nessuno schermo")};
    // Window 0 is the whole screen; its coordinates are relative to the screen's corner.
    const QRect local = rect.translated(-screen->geometry().topLeft());
    // For a screen whose corner is at (1920, 0), a rectangle at (2000, 100) is grabbed from (80,
    // 100).
    const QPixmap pixmap =
        screen->grabWindow(0, local.x(), local.y(), local.width(), local.height());
    if (pixmap.isNull())
        return {{}, QStringLiteral("immagine vuota")};
    return {pixmap.toImage(), {}};
}
