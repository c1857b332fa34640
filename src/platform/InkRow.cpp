#include "platform/InkRow.h"

#include <algorithm>

namespace {

// Half the width of the column round the point whose ink gives the row's height: a few letters.
constexpr int halfColumn = 24;
// How far above or below the point a row may start or end.
constexpr int reach = 12;

bool inkInRow(const QImage &binary, int y, int left, int right)
{
    const uchar *line = binary.constScanLine(y);
    for (int x = left; x <= right; ++x) {
        if (line[x] < 128)
            return true;
    }
    return false;
}

bool inkInColumn(const QImage &binary, int x, int top, int bottom)
{
    for (int y = top; y <= bottom; ++y) {
        if (binary.constScanLine(y)[x] < 128)
            return true;
    }
    return false;
}

} // namespace

QRect InkRow::at(const QImage &binary, QPoint point)
{
    if (binary.format() != QImage::Format_Grayscale8 || !binary.rect().contains(point))
        return {};
    const int columnLeft = std::max(0, point.x() - halfColumn);
    const int columnRight = std::min(binary.width() - 1, point.x() + halfColumn);
    // A pointer a little above or below the letters (between rows, in a row's gap) means the
    // nearest row.
    int y = point.y();
    for (int step = 1; !inkInRow(binary, y, columnLeft, columnRight); ++step) {
        if (step > 2 * reach)
            return {};
        y = point.y() + (step % 2 ? -(step + 1) / 2 : step / 2);
        if (y < 0 || y >= binary.height())
            y = point.y();
    }
    int top = y;
    while (top > 0 && inkInRow(binary, top - 1, columnLeft, columnRight))
        --top;
    int bottom = y;
    while (bottom < binary.height() - 1 && inkInRow(binary, bottom + 1, columnLeft, columnRight))
        ++bottom;
    // Sideways along the band of the point's letters, across spaces, not across a gutter.
    const int gutter = 2 * (bottom - top + 1);
    int left = point.x();
    for (int x = point.x(), blank = 0; x >= 0 && blank <= gutter; --x) {
        if (inkInColumn(binary, x, top, bottom)) {
            left = x;
            blank = 0;
        } else {
            ++blank;
        }
    }
    int right = point.x();
    for (int x = point.x(), blank = 0; x < binary.width() && blank <= gutter; ++x) {
        if (inkInColumn(binary, x, top, bottom)) {
            right = x;
            blank = 0;
        } else {
            ++blank;
        }
    }
    // The ascenders and descenders of letters beyond the point's column.
    while (top > 0 && inkInRow(binary, top - 1, left, right))
        --top;
    while (bottom < binary.height() - 1 && inkInRow(binary, bottom + 1, left, right))
        ++bottom;
    // Accents a blank row or two above their letters: a short run of ink over a narrow gap (the
    // descenders of a row above run on into its letters).
    const int height = bottom - top + 1;
    for (int gap = 1; gap <= std::max(2, height / 6) && top - gap > 0; ++gap) {
        if (inkInRow(binary, top - gap, left, right))
            break;
        int accent = top - gap - 1;
        while (accent >= 0 && top - gap - accent <= height / 3 &&
               inkInRow(binary, accent, left, right))
            --accent;
        if (accent < top - gap - 1 && top - gap - accent <= height / 3 &&
            (accent < 0 || !inkInRow(binary, accent, left, right))) {
            top = accent + 1;
            break;
        }
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect InkRow::below(const QImage &binary, const QRect &row)
{
    return nextRow(binary, row, 1);
}

QRect InkRow::above(const QImage &binary, const QRect &row)
{
    return nextRow(binary, row, -1);
}

QRect InkRow::nextRow(const QImage &binary, const QRect &row, int step)
{
    if (binary.format() != QImage::Format_Grayscale8 || row.isEmpty())
        return {};
    const QRect across = row & binary.rect();
    if (across.isEmpty())
        return {};
    const int start = step > 0 ? across.bottom() + 1 : across.top() - 1;
    const int end = std::clamp(start + step * (2 * across.height() - 1), 0, binary.height() - 1);
    for (int y = start; y != end + step; y += step) {
        const uchar *line = binary.constScanLine(y);
        for (int x = across.left(); x <= across.right(); ++x) {
            // Half a row on: the first ink met may be an accent above the letters below, or a
            // descender below the letters above.
            if (line[x] < 128)
                return at(binary, QPoint(x, std::clamp(y + step * (across.height() / 2),
                                                       std::min(y, end), std::max(y, end))));
        }
    }
    return {};
}

bool InkRow::textLike(const QImage &binary, const QRect &row)
{
    if (binary.format() != QImage::Format_Grayscale8)
        return false;
    const QRect box = row & binary.rect();
    const int h = box.height();
    // From small print enlarged for reading to a large heading.
    if (box.isEmpty() || h < 6 || h > 64 || box.width() < h)
        return false;
    int marks = 0;
    int run = 0;
    qint64 ink = 0;
    for (int x = box.left(); x <= box.right() + 1; ++x) {
        int column = 0;
        for (int y = box.top(); x <= box.right() && y <= box.bottom(); ++y)
            column += binary.constScanLine(y)[x] < 128;
        ink += column;
        if (column) {
            ++run;
            continue;
        }
        // Small letters set close touch once thresholded: a few of them make one mark.
        if (run > 6 * h)
            return false;
        marks += run > 0;
        run = 0;
    }
    return marks >= 3 && ink * 2 < qint64(box.width()) * h;
}
