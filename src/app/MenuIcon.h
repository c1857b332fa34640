#pragma once

#include <QColor>
#include <QIcon>

// The tray icon: our own one-colour drawing (two speech bubbles) or, in reader-only mode, the
// speaker, both painted in the panel's text colour so they read on light and dark panels.
class MenuIcon
{
public:
    static QIcon icon(bool readerOnly, const QColor &ink);
    // The ink of the application palette: dark on light themes, light on dark ones.
    static QColor paletteInk();
};
