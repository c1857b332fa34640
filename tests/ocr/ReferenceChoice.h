#pragma once

// The choice of the text under the pointer as it was before the paragraph growth and the
// sentence check became near-linear: slow (cubic in the lines in the worst order), kept only as
// the reference the fast one must agree with.

#include "ocr/TextUnderPointer.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ReferenceChoice {

inline QStringList graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        out.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return out;
}

inline bool isOneOf(const QString &grapheme, QStringView set)
{
    return grapheme.size() == 1 && set.contains(grapheme.at(0));
}

inline const QStringView wordPunctuation =
    u".,;:!?\"'()[]{}\u00AB\u00BB\u201C\u201D\u2018\u2019\u2026";
inline const QStringView sentenceEnders = u".!?\u2026\u3002\uFF01\uFF1F";
inline const QStringView closers = u"\"'\u201D\u2019\u00BB)";

inline double distance(const QRectF &box, QPointF p)
{
    const double dx = std::max({box.left() - p.x(), 0.0, p.x() - box.right()});
    const double dy = std::max({box.top() - p.y(), 0.0, p.y() - box.bottom()});
    return std::hypot(dx, dy);
}

// QRectF's top() is the smaller y, which in this bottom-left space is the box's bottom edge.
inline double minY(const QRectF &box)
{
    return box.top();
}
inline double maxY(const QRectF &box)
{
    return box.bottom();
}

// Lines that could be neighbours in one block: lined up across, close, and of about one
// height (a clearly taller or shorter line is a heading or a caption, another block).
inline bool neighbours(const QRectF &a, const QRectF &b)
{
    const double overlap = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    const bool across =
        overlap > 0.4 * std::min(a.width(), b.width()) || std::abs(a.left() - b.left()) < 0.03;
    const double gap = std::max(minY(a) - maxY(b), minY(b) - maxY(a));
    const double taller = std::max(a.height(), b.height());
    // A line without descenders leaves a gap of about its own height at wide spacing.
    const bool close = gap < 1.2 * taller;
    const bool similar = std::abs(a.height() - b.height()) < 0.4 * taller;
    return across && close && similar;
}

// Two boxes of one row (a line the recogniser split) rather than one line above the other.
inline bool sameRow(const QRectF &a, const QRectF &b)
{
    return std::abs(a.center().y() - b.center().y()) < 0.5 * std::min(a.height(), b.height());
}

// The step from one line to the other: the step of their top edges, since nearly every line
// has letters reaching up while many have none reaching down (a line without descenders above
// another would widen the step of their bottom edges); the step of their middles where one is
// clearly lower than the other ("or" alone on its line, no letter reaching up or down); the
// step of their bottom edges where a line is cut by the image's top edge.
inline double pitch(const QRectF &a, const QRectF &b)
{
    if (maxY(a) >= 0.998 || maxY(b) >= 0.998)
        return std::abs(minY(a) - minY(b));
    if (std::min(a.height(), b.height()) < 0.75 * std::max(a.height(), b.height()))
        return std::abs(a.center().y() - b.center().y());
    return std::abs(maxY(a) - maxY(b));
}

// The step that measures a row's own spacing. Between rows of about one height a mark on one
// of them moves one edge only: an accent over a capital ("È") raises its top, descenders lower
// its bottom; one of the steps of the two edges is then the line step and the other is off by
// the mark. The longer of the two: a step the mark shortened would make the spacing too tight
// and part the paragraph around that row, one it lengthened is outweighed by the row's other
// neighbour. A box cut by the image's top or bottom edge has only one true edge.
inline double spacingStep(const QRectF &a, const QRectF &b)
{
    if (maxY(a) >= 0.998 || maxY(b) >= 0.998 || minY(a) <= 0.002 || minY(b) <= 0.002 ||
        std::min(a.height(), b.height()) < 0.75 * std::max(a.height(), b.height()))
        return pitch(a, b);
    return std::max(std::abs(maxY(a) - maxY(b)), std::abs(minY(a) - minY(b)));
}

// Neighbours belong together unless the step between them is clearly wider than the line
// spacing of either one's own block (`spacingA`, `spacingB`: the smallest step to a neighbour
// in another row): that is the gap a person sees between two paragraphs, or below a heading.
// Boxes of one row a word space or two apart are one line.
inline bool belongTogether(const QRectF &a, const QRectF &b, double spacingA, double spacingB)
{
    const double gap = std::max(a.left() - b.right(), b.left() - a.right());
    if (sameRow(a, b) && gap < 0.02)
        return true;
    return neighbours(a, b) && (sameRow(a, b) || pitch(a, b) <= 1.2 * std::min(spacingA, spacingB));
}

// A row clearly shorter than the line beside it, at its left edge, its edges facing away one
// line's step apart, whose letters (once read) stay within an x's height or reach only down.
inline bool lowRow(const RecognizedLine &tall, const RecognizedLine &low, double spacing,
                   double lowSpacing)
{
    const QRectF a = tall.box;
    const QRectF b = low.box;
    if (b.height() >= 0.9 * a.height() || b.height() <= 0.45 * a.height())
        return false;
    if (std::abs(a.left() - b.left()) >= 0.03 || sameRow(a, b))
        return false;
    if (low.recognized) {
        if (low.text.trimmed().isEmpty())
            return false;
        for (QChar c : low.text) {
            if (!QStringView(u"acegmnopqrsuvwxyz.,;:-_ ").contains(c))
                return false;
        }
    }
    const double step = minY(b) < minY(a) ? minY(a) - minY(b) : maxY(b) - maxY(a);
    const double reach = std::min(1.15 * spacing, 1.45 * a.height());
    return step >= 0.6 * a.height() && step <= reach && lowSpacing > step;
}

// Only the Unicode space separators and the tab count as blank here, not line breaks.
inline bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    });
}

// Words whose boxes reach a side of the image are dropped.
inline RecognizedLine withoutCutWords(const RecognizedLine &line)
{
    const QStringList words = line.text.split(QLatin1Char(' '));
    if (!line.recognized || words.size() != line.wordBoxes.size())
        return line;
    RecognizedLine out{{}, line.box, {}, true};
    QStringList kept;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QRectF &box = line.wordBoxes.at(i);
        if (!box.isNull() && (box.left() < 0.001 || box.right() > 0.999))
            continue;
        kept.append(words.at(i));
        out.wordBoxes.append(box);
    }
    out.text = kept.join(QLatin1Char(' '));
    return out;
}

// The line's text from the word under the pointer on: the first word whose box reaches the
// pointer, else the whole line.
inline QString tailFrom(const RecognizedLine &line, double px)
{
    qsizetype start = 0;
    for (qsizetype word = 0;; ++word) {
        if (word < line.wordBoxes.size() && !line.wordBoxes.at(word).isNull() &&
            line.wordBoxes.at(word).right() >= px)
            return line.text.mid(start);
        const qsizetype space = line.text.indexOf(QLatin1Char(' '), start);
        if (space < 0)
            return line.text;
        start = space + 1;
    }
}

inline QString trimmedWord(const QString &tail)
{
    const qsizetype space = tail.indexOf(QLatin1Char(' '));
    QStringList parts = graphemes(space < 0 ? tail : tail.left(space));
    while (!parts.isEmpty() && isOneOf(parts.first(), wordPunctuation))
        parts.removeFirst();
    while (!parts.isEmpty() && isOneOf(parts.last(), wordPunctuation))
        parts.removeLast();
    return parts.join(QString());
}

// Where the first sentence ends, after its closing marks (graphemes), or -1.
inline qsizetype firstSentenceEnd(const QStringList &chars)
{
    const auto isRunChar = [](const QString &g) {
        return isOneOf(g, sentenceEnders) || isOneOf(g, closers);
    };
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (!isOneOf(chars.at(i), sentenceEnders))
            continue;
        qsizetype end = i + 1;
        while (end < chars.size() && isRunChar(chars.at(end)))
            ++end;
        if (end == chars.size() || chars.at(end) == QLatin1String(" "))
            return end;
    }
    return -1;
}

// The lines that count, the one under the pointer and its paragraph, from geometry alone.
struct Layout
{
    qsizetype best = -1;
    // Top to bottom; indices into the lines given.
    QList<qsizetype> paragraph;
};

inline std::optional<Layout> locate(const QList<RecognizedLine> &all, QPointF p,
                                    const TextUnderPointer::Pairs &apart)
{
    // A line not read yet counts: its text is read before it is used.
    QList<qsizetype> lines;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!all.at(i).recognized || !isBlank(all.at(i).text))
            lines.append(i);
    }
    if (lines.isEmpty())
        return std::nullopt;
    const auto box = [&](qsizetype i) -> const QRectF & { return all.at(lines.at(i)).box; };

    qsizetype best = 0;
    double bestDistance = distance(box(0), p);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const double d = distance(box(i), p);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (bestDistance > TextUnderPointer::maxDistance)
        return std::nullopt;

    const auto spacing = [&](qsizetype j) {
        double smallest = std::numeric_limits<double>::infinity();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Not to a box overlapping the line's height by over a quarter of the shorter one.
            const double overlap =
                std::min(maxY(box(i)), maxY(box(j))) - std::max(minY(box(i)), minY(box(j)));
            if (i != j && neighbours(box(i), box(j)) && !sameRow(box(i), box(j)) &&
                !(overlap > 0.25 * std::min(box(i).height(), box(j).height())))
                smallest = std::min(smallest, spacingStep(box(i), box(j)));
        }
        return smallest;
    };
    QList<bool> member(lines.size(), false);
    member[best] = true;
    for (bool grew = true; grew;) {
        grew = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (member.at(i))
                continue;
            for (qsizetype j = 0; j < lines.size(); ++j) {
                // A term and the text beside it never belong together.
                const bool kept = apart.contains({lines.at(i), lines.at(j)}) ||
                                  apart.contains({lines.at(j), lines.at(i)});
                if (member.at(j) && !kept &&
                    (belongTogether(box(i), box(j), spacing(i), spacing(j)) ||
                     lowRow(all.at(lines.at(i)), all.at(lines.at(j)), spacing(i), spacing(j)) ||
                     lowRow(all.at(lines.at(j)), all.at(lines.at(i)), spacing(j), spacing(i)))) {
                    member[i] = true;
                    grew = true;
                    break;
                }
            }
        }
    }
    Layout layout;
    layout.best = lines.at(best);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (member.at(i))
            layout.paragraph.append(lines.at(i));
    }
    std::stable_sort(layout.paragraph.begin(), layout.paragraph.end(),
                     [&](qsizetype a, qsizetype b) {
                         return all.at(a).box.center().y() > all.at(b).box.center().y();
                     });
    // The boxes of one row left to right.
    for (qsizetype start = 0; start < layout.paragraph.size();) {
        const QRectF first = all.at(layout.paragraph.at(start)).box;
        qsizetype end = start + 1;
        while (end < layout.paragraph.size() &&
               sameRow(first, all.at(layout.paragraph.at(end)).box))
            ++end;
        std::stable_sort(
            layout.paragraph.begin() + start, layout.paragraph.begin() + end,
            [&](qsizetype a, qsizetype b) { return all.at(a).box.left() < all.at(b).box.left(); });
        start = end;
    }
    // A short first row standing out to the left is a heading: a block of its own, and so
    // on down while the next row stands out too.
    while (layout.paragraph.size() > 1) {
        const QRectF top = all.at(layout.paragraph.first()).box;
        QList<qsizetype> row;
        QList<QRectF> rowBoxes;
        QList<QRectF> below;
        for (qsizetype i : layout.paragraph) {
            if (sameRow(all.at(i).box, top)) {
                row.append(i);
                rowBoxes.append(all.at(i).box);
            } else {
                below.append(all.at(i).box);
            }
        }
        if (below.isEmpty())
            break;
        const auto byLeft = [](auto &a, auto &b) { return a.left() < b.left(); };
        const auto byRight = [](auto &a, auto &b) { return a.right() < b.right(); };
        const auto leftmost = std::min_element(below.cbegin(), below.cend(), byLeft);
        const auto rightmost = std::max_element(below.cbegin(), below.cend(), byRight);
        const double rowLeft = std::min_element(rowBoxes.cbegin(), rowBoxes.cend(), byLeft)->left();
        const double rowRight =
            std::max_element(rowBoxes.cbegin(), rowBoxes.cend(), byRight)->right();
        // A row in capitals above a read row that is not stands out wherever it starts.
        QList<qsizetype> next;
        for (qsizetype i : layout.paragraph) {
            if (!row.contains(i) &&
                (next.isEmpty() || sameRow(all.at(next.first()).box, all.at(i).box)))
                next.append(i);
            else if (!row.contains(i))
                break;
        }
        const auto capitals = [&](const QList<qsizetype> &lines) {
            QString text;
            for (qsizetype i : lines) {
                if (!all.at(i).recognized)
                    return std::optional<bool>();
                text += all.at(i).text;
            }
            const bool lower =
                std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLower(); });
            return std::optional<bool>(!lower &&
                                       std::count_if(text.cbegin(), text.cend(),
                                                     [](QChar c) { return c.isUpper(); }) >= 2);
        };
        const std::optional<bool> rowCapitals = capitals(row);
        const std::optional<bool> nextCapitals = capitals(next);
        const bool heading = rowCapitals && nextCapitals && *rowCapitals && !*nextCapitals;
        const double column = leftmost->left();
        const double right = rightmost->right();
        const bool oneRowBelow = next.size() + row.size() == layout.paragraph.size();
        double nextRight = -std::numeric_limits<double>::infinity();
        for (qsizetype i : next)
            nextRight = std::max(nextRight, all.at(i).box.right());
        // Where the next read row's first word would end on this one.
        double firstWordEnd = std::numeric_limits<double>::infinity();
        if (!oneRowBelow && next.size() == 1 && all.at(next.first()).recognized) {
            const QList<QRectF> &words = all.at(next.first()).wordBoxes;
            if (words.size() >= 2 && !words.at(0).isNull() && !words.at(1).isNull())
                firstWordEnd = rowRight + std::max(0.0, words.at(1).left() - words.at(0).right()) +
                               words.at(0).width();
        }
        const bool outdented = rowLeft < column - 0.015;
        // Short: well short of the block's right edge, or standing out with room after it for
        // the next row's first word, or above a single row short across the area.
        const bool shortRow = rowRight < column + 0.75 * (right - column) ||
                              (outdented && firstWordEnd < right - 0.008) ||
                              (oneRowBelow && rowRight - rowLeft < 0.3);
        // A short row at the column above a filled row whose first word would have fitted after
        // it with room to spare.
        const bool aboveFilled = std::abs(rowLeft - column) < 0.03 &&
                                 nextRight >= column + 0.9 * (right - column) &&
                                 firstWordEnd < column + 0.85 * (right - column);
        if (!((outdented || heading || aboveFilled) && shortRow))
            break;
        if (row.contains(layout.best)) {
            layout.paragraph = row;
            break;
        }
        QList<qsizetype> rest;
        for (qsizetype i : layout.paragraph) {
            if (!row.contains(i))
                rest.append(i);
        }
        layout.paragraph = rest;
    }
    // Below the first row, a row starting 0.03 or more right or left of the row above begins
    // another block.
    QList<QList<qsizetype>> rows;
    for (qsizetype i : layout.paragraph) {
        if (rows.isEmpty() || !sameRow(all.at(rows.last().first()).box, all.at(i).box))
            rows.append(QList<qsizetype>());
        rows.last().append(i);
    }
    QList<double> lefts;
    for (const QList<qsizetype> &row : rows) {
        double left = std::numeric_limits<double>::infinity();
        for (qsizetype i : row)
            left = std::min(left, all.at(i).box.left());
        lefts.append(left);
    }
    // A row alone set in 0.03 or more whose first word would not have fitted after the row
    // above (by 0.008) goes on; unread, it counts until read.
    double paragraphRight = -std::numeric_limits<double>::infinity();
    double paragraphLeft = std::numeric_limits<double>::infinity();
    for (qsizetype i : layout.paragraph) {
        paragraphRight = std::max(paragraphRight, all.at(i).box.right());
        paragraphLeft = std::min(paragraphLeft, all.at(i).box.left());
    }
    const auto goesOn = [&](qsizetype r) {
        if (rows.at(r).size() != 1 || !(lefts.at(r) >= lefts.at(r - 1) + 0.03))
            return false;
        double aboveRight = -std::numeric_limits<double>::infinity();
        for (qsizetype i : rows.at(r - 1))
            aboveRight = std::max(aboveRight, all.at(i).box.right());
        // The row above ends well short of the block's right edge.
        if (!(aboveRight < paragraphLeft + 0.75 * (paragraphRight - paragraphLeft)))
            return false;
        const RecognizedLine &line = all.at(rows.at(r).first());
        if (!line.recognized)
            return true;
        const QString first = line.text.section(QLatin1Char(' '), 0, 0);
        if (line.wordBoxes.isEmpty() || line.wordBoxes.first().isNull() || first.isEmpty())
            return false;
        const double w = line.wordBoxes.first().width();
        return aboveRight + w / first.size() + w > paragraphRight + 0.008;
    };
    QList<qsizetype> block;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (r >= 2 && !(std::abs(lefts.at(r) - lefts.at(r - 1)) < 0.03) && !goesOn(r)) {
            if (block.contains(layout.best))
                break;
            block.clear();
        }
        block += rows.at(r);
    }
    layout.paragraph = block;
    // A table whose columns were boxed apart: cells are boxes exactly level with a line (heights
    // within 0.3, tops within 0.3 of the lower or middles within 0.25), two or more, each
    // narrower than 0.15, 0.02 or more apart. A row is a table row when the nearest row above or
    // below (0.5 to 2.5 heights off) has two cells at its cells' columns (within 0.008); the
    // first column is the leftmost cell of the rows on from it, each sharing a column with the
    // row before.
    const auto level = [&](const QRectF &a, const QRectF &b) {
        const double low = std::min(a.height(), b.height());
        return std::abs(a.height() - b.height()) < 0.3 * std::max(a.height(), b.height()) &&
               (std::abs(maxY(a) - maxY(b)) < 0.3 * low ||
                std::abs(a.center().y() - b.center().y()) < 0.25 * low);
    };
    const auto cellsOf = [&](qsizetype i) {
        QList<qsizetype> row;
        for (qsizetype k : lines) {
            if (level(all.at(k).box, all.at(i).box))
                row.append(k);
        }
        std::sort(row.begin(), row.end(), [&](qsizetype a, qsizetype b) {
            return all.at(a).box.left() < all.at(b).box.left();
        });
        for (qsizetype k = 0; k < row.size(); ++k) {
            if (all.at(row.at(k)).box.width() >= 0.15 ||
                (k > 0 && all.at(row.at(k)).box.left() - all.at(row.at(k - 1)).box.right() < 0.02))
                return QList<qsizetype>();
        }
        return row.size() >= 2 ? row : QList<qsizetype>();
    };
    const auto shared = [&](const QList<qsizetype> &a, const QList<qsizetype> &b) {
        int same = 0;
        for (qsizetype k : a) {
            bool found = false;
            for (qsizetype m : b)
                found = found || std::abs(all.at(k).box.left() - all.at(m).box.left()) < 0.008;
            same += found;
        }
        return same;
    };
    const auto tableRow = [&](qsizetype i, double &first) {
        const QList<qsizetype> row = cellsOf(i);
        if (row.isEmpty())
            return QList<qsizetype>();
        first = all.at(row.first()).box.left();
        bool repeated = false;
        for (const double side : {-1.0, 1.0}) {
            QList<qsizetype> current = row;
            qsizetype at = i;
            for (int steps = 0; steps < 40; ++steps) {
                const QRectF b = all.at(at).box;
                qsizetype next = -1;
                double step = 2.5 * b.height();
                for (qsizetype k : lines) {
                    const double d = side * (all.at(k).box.center().y() - b.center().y());
                    if (d > 0.5 * b.height() && d < step) {
                        next = k;
                        step = d;
                    }
                }
                if (next < 0)
                    break;
                const QList<qsizetype> other = cellsOf(next);
                const int same = shared(current, other);
                if (steps == 0 && same >= 2)
                    repeated = true;
                if (same < 1)
                    break;
                first = std::min(first, all.at(other.first()).box.left());
                current = other;
                at = next;
            }
        }
        return repeated ? row : QList<qsizetype>();
    };
    // The pointer's table row: the first column's cell alone, or the cells right of it. A short
    // line alone on its row, in a column of such rows two of which are table rows, alone.
    double first = 0;
    const QList<qsizetype> tableCells = tableRow(layout.best, first);
    if (!tableCells.isEmpty()) {
        if (std::abs(all.at(layout.best).box.left() - first) < 0.008) {
            layout.paragraph = {layout.best};
            return layout;
        }
        layout.paragraph.clear();
        for (qsizetype k : tableCells) {
            if (all.at(k).box.left() >= first + 0.008)
                layout.paragraph.append(k);
        }
        return layout;
    }
    {
        bool column = true;
        int cells = 0;
        for (qsizetype i : layout.paragraph) {
            int inRow = 0;
            for (qsizetype k : layout.paragraph)
                inRow += sameRow(all.at(k).box, all.at(i).box);
            double unused = 0;
            column = column && inRow == 1 && all.at(i).box.width() < 0.15;
            cells += !tableRow(i, unused).isEmpty();
        }
        if (column && cells >= 2) {
            layout.paragraph = {layout.best};
            return layout;
        }
    }
    // Below the first row, a row whose text stands beside a term begins another block: a term
    // cut from it, or a narrow box outside the paragraph 0.02 or more to its left across its
    // middle, at the column of another row's such box.
    QList<std::pair<qsizetype, double>> terms;
    for (qsizetype m : layout.paragraph) {
        bool cut = false;
        for (const auto &pair : apart)
            cut = cut || pair.second == m;
        if (cut) {
            terms.append({m, qQNaN()});
            continue;
        }
        const QRectF text = all.at(m).box;
        for (qsizetype i : lines) {
            const QRectF term = all.at(i).box;
            if (!layout.paragraph.contains(i) && minY(term) <= text.center().y() &&
                text.center().y() <= maxY(term) && term.right() <= text.left() - 0.02 &&
                term.width() < 0.15)
                terms.append({m, term.left()});
        }
    }
    rows.clear();
    for (qsizetype i : layout.paragraph) {
        if (rows.isEmpty() || !sameRow(all.at(rows.last().first()).box, all.at(i).box))
            rows.append(QList<qsizetype>());
        rows.last().append(i);
    }
    block.clear();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        bool beside = false;
        for (const auto &[line, left] : terms) {
            if (!rows.at(r).contains(line))
                continue;
            if (std::isnan(left))
                beside = true;
            for (const auto &[otherLine, otherLeft] : terms) {
                if (!rows.at(r).contains(otherLine) && std::abs(otherLeft - left) < 0.008)
                    beside = true;
            }
        }
        if (r >= 1 && beside) {
            if (block.contains(layout.best))
                break;
            block.clear();
        }
        block += rows.at(r);
    }
    layout.paragraph = block;
    // A term and its text both left in: the paragraph keeps the side of the pointer's line,
    // unless another row starts at the term's left edge (within 0.008).
    for (const auto &[term, text] : apart) {
        if (!layout.paragraph.contains(term) || !layout.paragraph.contains(text))
            continue;
        bool running = false;
        for (qsizetype i : layout.paragraph) {
            if (i != term && !sameRow(all.at(i).box, all.at(term).box) &&
                std::abs(all.at(i).box.left() - all.at(term).box.left()) < 0.008)
                running = true;
        }
        if (running)
            continue;
        if (layout.best == term)
            layout.paragraph = {term};
        else
            layout.paragraph.removeOne(term);
    }
    return layout;
}

// The mode's text. Lines it needs whose text is not read yet go to `unread`, in reading order,
// and then there is no text.
inline std::optional<QString> compose(const QList<RecognizedLine> &all, const Layout &layout,
                                      QPointF p, const QString &mode, QList<qsizetype> &unread)
{
    const auto known = [&](qsizetype i) {
        if (!all.at(i).recognized)
            unread.append(i);
        return all.at(i).recognized;
    };
    QStringList texts;
    // The paragraph's end, unless its last line is the area's last row.
    const QRectF &last = all.at(layout.paragraph.last()).box;
    const bool runsOn = minY(last) < 1.5 * last.height();
    if (mode == QLatin1String("paragraph")) {
        for (qsizetype i : layout.paragraph) {
            if (known(i))
                texts.append(all.at(i).text);
        }
        if (!unread.isEmpty())
            return std::nullopt;
        const QString text = TextUnderPointer::mendLetters(TextUnderPointer::joinLines(texts));
        return runsOn ? text : TextUnderPointer::paragraphEnd(text);
    }

    if (!known(layout.best))
        return std::nullopt;
    const QString tail = tailFrom(all.at(layout.best), p.x());
    const qsizetype at = layout.paragraph.indexOf(layout.best);
    if (mode == QLatin1String("word")) {
        QString word = tail.section(QLatin1Char(' '), 0, 0);
        if (tail == all.at(layout.best).text && at > 0) {
            if (!known(layout.paragraph.at(at - 1)))
                return std::nullopt;
            const QString start =
                all.at(layout.paragraph.at(at - 1)).text.section(QLatin1Char(' '), -1);
            if (TextUnderPointer::brokenAtHyphen(start, word))
                word = start + word;
        }
        if (!tail.contains(QLatin1Char(' ')) && TextUnderPointer::endsInWordHyphen(word) &&
            at + 1 < layout.paragraph.size()) {
            if (!known(layout.paragraph.at(at + 1)))
                return std::nullopt;
            const QString rest =
                all.at(layout.paragraph.at(at + 1)).text.section(QLatin1Char(' '), 0, 0);
            if (TextUnderPointer::brokenAtHyphen(word, rest))
                word += rest;
        }
        word = trimmedWord(TextUnderPointer::mendLetters(word));
        if (word.isEmpty())
            return std::nullopt;
        return word;
    }

    // A sentence needs the lines below only until it ends.
    const bool sentence = mode == QLatin1String("sentence");
    texts.append(tail);
    bool ended = false;
    for (qsizetype i = at + 1; i <= layout.paragraph.size(); ++i) {
        ended = sentence && firstSentenceEnd(graphemes(texts.join(QLatin1Char(' ')))) >= 0;
        if (ended || i == layout.paragraph.size())
            break;
        if (known(layout.paragraph.at(i)))
            texts.append(all.at(layout.paragraph.at(i)).text);
        else if (sentence)
            break;
    }
    if (!unread.isEmpty())
        return std::nullopt;
    QString text = TextUnderPointer::mendLetters(TextUnderPointer::joinLines(texts));
    if (!ended && !runsOn)
        text = TextUnderPointer::paragraphEnd(text);
    return sentence ? TextUnderPointer::sentenceEnd(text) : text;
}

// Read boxes of one row a word space or two apart (under 0.02) and of about one height, taken
// left to right: each one's words go to the first line of its row it follows, which grows by
// them, and it is left blank.
inline QList<RecognizedLine> rowsJoined(QList<RecognizedLine> lines)
{
    QList<qsizetype> order;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRectF b = lines.at(i).box;
        if (lines.at(i).recognized && std::isfinite(b.left()) && std::isfinite(b.top()) &&
            b.height() > 0 && !isBlank(lines.at(i).text))
            order.append(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return lines.at(a).box.left() < lines.at(b).box.left();
    });
    for (qsizetype k = 0; k < order.size(); ++k) {
        if (lines.at(order.at(k)).text.isEmpty())
            continue;
        for (qsizetype m = k + 1; m < order.size(); ++m) {
            const RecognizedLine left = lines.at(order.at(k));
            const RecognizedLine right = lines.at(order.at(m));
            const double gap = right.box.left() - left.box.right();
            if (right.text.isEmpty() || !sameRow(left.box, right.box) || gap < 0 || gap >= 0.02 ||
                std::abs(left.box.height() - right.box.height()) >=
                    0.4 * std::max(left.box.height(), right.box.height()))
                continue;
            lines[order.at(k)].text = left.text + u' ' + right.text;
            lines[order.at(k)].wordBoxes = left.wordBoxes + right.wordBoxes;
            lines[order.at(k)].box = left.box | right.box;
            lines[order.at(m)] = RecognizedLine{QString(), right.box, {}, true};
        }
    }
    return lines;
}

inline std::optional<QString> choose(const QList<RecognizedLine> &given, QPointF p,
                                     const QString &mode, TextUnderPointer::Clip &clip)
{
    QList<RecognizedLine> cut;
    for (const RecognizedLine &line : given)
        cut.append(withoutCutWords(line));
    TextUnderPointer::Pairs apart;
    const QList<RecognizedLine> lines = TextUnderPointer::termsApart(rowsJoined(cut), &apart);
    const std::optional<Layout> layout = locate(lines, p, apart);
    if (!layout)
        return std::nullopt;
    for (qsizetype i : layout->paragraph) {
        const QRectF &box = lines.at(i).box;
        if (box.right() > 0.985 || box.left() < 0.012)
            clip.width = true;
        if (minY(box) < 0.015)
            clip.height = true;
    }
    QList<qsizetype> unread;
    return compose(lines, *layout, p, mode, unread);
}

inline QList<qsizetype> unreadLines(const QList<RecognizedLine> &given, QPointF p,
                                    const QString &mode)
{
    QList<RecognizedLine> cut;
    for (const RecognizedLine &line : given)
        cut.append(withoutCutWords(line));
    TextUnderPointer::Pairs apart;
    const QList<RecognizedLine> lines = TextUnderPointer::termsApart(rowsJoined(cut), &apart);
    QList<qsizetype> unread;
    if (const std::optional<Layout> layout = locate(lines, p, apart))
        compose(lines, *layout, p, mode, unread);
    return unread;
}

} // namespace ReferenceChoice
