#pragma once

#include <QIcon>

// The program's icon in colour (an orange tile with two speech bubbles) and, for the tray in
// reader-only mode, the same tile with a speaker: the tile reads on light and dark panels alike.
class MenuIcon
{
public:
    static QIcon icon(bool readerOnly);
    // The program's own icon, for its windows.
    static QIcon applicationIcon();
};
