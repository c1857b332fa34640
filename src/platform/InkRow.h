#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

// Where a row of text lies, guessed from the ink of a thresholded image (dark ink on white)
// without a layout pass: cheap enough to run while the layout pass runs, so that the row can be
// read meanwhile. The guess is a pixel box as the layout pass draws one round a row's ink.
class InkRow
{
public:
    // The row at `point`: the rows of ink around the point's column, grown sideways along the
    // row until a gap wider than twice its height (a column's gutter), then up and down to the
    // whole ink of its width. Null when there is no ink at the point's height near its column.
    static QRect at(const QImage &binary, QPoint point);
    // The next row under `row` whose ink starts within twice its height below it, across the
    // row's width; null when there is none.
    static QRect below(const QImage &binary, const QRect &row);
    // The next row over `row` whose ink ends within twice its height above it; null when there
    // is none.
    static QRect above(const QImage &binary, const QRect &row);
    // Whether the ink in `row` looks like a row of letters rather than an icon, a picture or a
    // frame: about a text's height, several marks side by side parted by blank columns, none of
    // them far wider than the row is high, and not solid.
    static bool textLike(const QImage &binary, const QRect &row);

private:
    // below (step 1) or above (step -1).
    static QRect nextRow(const QImage &binary, const QRect &row, int step);
};
