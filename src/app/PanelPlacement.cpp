/*
 * Computes the panel's corner from the pointer and a list of screens. The overload without a list
 * turns Qt's screens into plain rectangles and passes them to the one that does the arithmetic.
 * The pointer's screen is found by its full frame, while the limits come from its available area.
 */
#include "app/PanelPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

QPoint PanelPlacement::topLeftNear(QPoint pointer, const QList<Screen> &screens, int primary)
{
    QPoint topLeft(pointer.x() - 24, pointer.y() + 18);
    const Screen *screen = nullptr;
    for (const Screen &candidate : screens) {
        if (candidate.frame.contains(pointer)) {
            screen = &candidate;
            break;
        }
    }
    if (!screen && primary >= 0 && primary < screens.size())
        screen = &screens.at(primary);
    if (!screen)
        return topLeft;
    const QRect &area = screen->available;
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    // On an area 1920 wide from x 0, a pointer at x 1900 gives 1876, pulled back to 1920 - 420 - 8
    // = 1492. The right limit is applied last, so it wins where the area is too narrow for both.
    topLeft.setX(std::min(std::max(topLeft.x(), area.x() + margin), right - startWidth - margin));
    // The top edge stays at least roomBelow above the bottom of the visible area.
    topLeft.setY(std::min(topLeft.y(), bottom - roomBelow));
    return topLeft;
}

QPoint PanelPlacement::topLeftNear(QPoint pointer)
{
    QList<Screen> screens;
    int primary = -1;
    const QList<QScreen *> all = QGuiApplication::screens();
    for (QScreen *screen : all) {
        // Taken before the append, the list's size is the index this screen is about to get.
        if (screen == QGuiApplication::primaryScreen())
            primary = int(screens.size());
        screens.append({screen->geometry(), screen->availableGeometry()});
    }
    return topLeftNear(pointer, screens, primary);
}
