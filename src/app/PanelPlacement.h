#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

// Where the floating panel goes for a pointer position, in Qt's global top-left coordinates:
// its top-left corner 24 px left of and 18 px below the pointer, kept inside the visible area
// of the pointer's screen with room for the panel's starting size (420 × 120).
class PanelPlacement
{
public:
    struct Screen
    {
        QRect frame;
        QRect available;
    };

    static constexpr int startWidth = 420;
    static constexpr int margin = 8;
    // Room below the top edge for the starting height and then some.
    static constexpr int roomBelow = 140;

    // `screens` in the system's order; `primary` the index of the main screen, -1 for none.
    static QPoint topLeftNear(QPoint pointer, const QList<Screen> &screens, int primary);
    // With the application's screens.
    static QPoint topLeftNear(QPoint pointer);
};
