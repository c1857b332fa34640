#include "panel/Fonts.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

// Logical pixels per point on the screen in use (96 dpi unless the desktop says otherwise).
qreal pixelsPerPoint()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return (dpi > 0 ? dpi : 96.0) / 72.0;
}

} // namespace

QFont Fonts::system(qreal pixels)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pixels / pixelsPerPoint());
    return font;
}

QFont Fonts::style(Style style)
{
    QFont font = QGuiApplication::font();
    // Relative sizes of a desktop's small and large texts next to its body text.
    qreal factor = 1.0;
    switch (style) {
    case Style::body:
        break;
    case Style::callout:
        factor = 0.92;
        break;
    case Style::caption:
    case Style::footnote:
        factor = 0.85;
        break;
    case Style::caption2:
        factor = 0.8;
        break;
    case Style::title:
        factor = 1.6;
        break;
    }
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qRound(font.pixelSize() * factor));
    return font;
}
