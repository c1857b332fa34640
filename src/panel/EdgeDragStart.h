#pragma once

#include <cmath>

// Where a drag of a floating window's edges began: its width, the height its bottom edge
// resizes, and its left side; and what the pointer's travel makes of them.
struct EdgeDragStart
{
    double width = 0;
    double height = 0;
    double left = 0;

    // The width asked for, before clamping: each side edge dragged moves by the travel.
    double widthAfter(double dx, bool leftEdge, bool rightEdge) const
    {
        double w = width;
        if (rightEdge)
            w += dx;
        if (leftEdge)
            w -= dx;
        return w;
    }
    // With the left edge dragged to `newWidth`: the left side that keeps the right edge where it
    // was.
    int leftAt(double newWidth) const { return int(std::lround(left + (width - newWidth))); }
};
