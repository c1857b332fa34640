#include "ocr/TextUnderPointer.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QStringList graphemes(const QString &text)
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

bool isOneOf(const QString &grapheme, QStringView set)
{
    return grapheme.size() == 1 && set.contains(grapheme.at(0));
}

const QStringView wordPunctuation = u".,;:!?\"'()[]{}\u00AB\u00BB\u201C\u201D\u2018\u2019\u2026";
const QStringView sentenceEnders = u".!?\u2026\u3002\uFF01\uFF1F";
const QStringView closers = u"\"'\u201D\u2019\u00BB)";

double distance(const QRectF &box, QPointF p)
{
    const double dx = std::max({box.left() - p.x(), 0.0, p.x() - box.right()});
    const double dy = std::max({box.top() - p.y(), 0.0, p.y() - box.bottom()});
    return std::hypot(dx, dy);
}

// QRectF's top() is the smaller y, which in this bottom-left space is the box's bottom edge.
double minY(const QRectF &box)
{
    return box.top();
}
double maxY(const QRectF &box)
{
    return box.bottom();
}

// Lines that could be neighbours in one block: lined up across, close, and of about one
// height (a clearly taller or shorter line is a heading or a caption, another block).
bool neighbours(const QRectF &a, const QRectF &b)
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
bool sameRow(const QRectF &a, const QRectF &b)
{
    return std::abs(a.center().y() - b.center().y()) < 0.5 * std::min(a.height(), b.height());
}

// Boxes whose heights overlap by over a quarter of the shorter one: a mark the layout pass boxed
// apart from its row (a quote cut by the image's top edge), or a box across several rows. The
// step to such a box says nothing of the line spacing.
bool overlapping(const QRectF &a, const QRectF &b)
{
    const double overlap = std::min(maxY(a), maxY(b)) - std::max(minY(a), minY(b));
    return overlap > 0.25 * std::min(a.height(), b.height());
}

// The step from one line to the other: the step of their top edges, since nearly every line
// has letters reaching up while many have none reaching down (a line without descenders above
// another would widen the step of their bottom edges); the step of their middles where one is
// clearly lower than the other ("or" alone on its line, no letter reaching up or down); the
// step of their bottom edges where a line is cut by the image's top edge.
double pitch(const QRectF &a, const QRectF &b)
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
double spacingStep(const QRectF &a, const QRectF &b)
{
    if (maxY(a) >= 0.998 || maxY(b) >= 0.998 || minY(a) <= 0.002 || minY(b) <= 0.002 ||
        std::min(a.height(), b.height()) < 0.75 * std::max(a.height(), b.height()))
        return pitch(a, b);
    return std::max(std::abs(maxY(a) - maxY(b)), std::abs(minY(a) - minY(b)));
}

// Neighbours belong together unless the step between them is clearly wider than the line
// spacing of either one's own block (`spacingA`, `spacingB`: the smallest step to a neighbour
// in another row): that is the gap a person sees between two paragraphs, or below a heading.
// Boxes of one row a word space or two apart are one line the recogniser cut in two ("-q,"
// and "--quiet"); a term in a column of its own beside its text stands further off.
constexpr double wordGap = 0.02;

bool oneLine(const QRectF &a, const QRectF &b)
{
    const double gap = std::max(a.left() - b.right(), b.left() - a.right());
    return sameRow(a, b) && gap < wordGap;
}

// Boxes kept `apart` (a term and the text beside it) stand in two columns of one row.
bool belongTogether(const QRectF &a, const QRectF &b, double spacingA, double spacingB, bool apart)
{
    if (apart)
        return false;
    return oneLine(a, b) || (neighbours(a, b) &&
                             (sameRow(a, b) || pitch(a, b) <= 1.2 * std::min(spacingA, spacingB)));
}

// Rows whose inks stand out from the page clearly differently (a bold black label above its
// grey description) are two blocks, however close; boxes of one row are one line whatever
// their ink (a link in it).
bool inkApart(const RecognizedLine &a, const RecognizedLine &b)
{
    return a.contrast > 0 && b.contrast > 0 && !sameRow(a.box, b.box) &&
           10 * std::min(a.contrast, b.contrast) < 7 * std::max(a.contrast, b.contrast);
}

// Top to bottom, and the boxes of one row left to right.
void sortRows(const QList<RecognizedLine> &all, QList<qsizetype> &lines)
{
    std::stable_sort(lines.begin(), lines.end(), [&](qsizetype a, qsizetype b) {
        return all.at(a).box.center().y() > all.at(b).box.center().y();
    });
    for (qsizetype start = 0; start < lines.size();) {
        qsizetype end = start + 1;
        while (end < lines.size() &&
               sameRow(all.at(lines.at(start)).box, all.at(lines.at(end)).box))
            ++end;
        std::stable_sort(lines.begin() + start, lines.begin() + end, [&](qsizetype a, qsizetype b) {
            return all.at(a).box.left() < all.at(b).box.left();
        });
        start = end;
    }
}

// Only the Unicode space separators and the tab count as blank here, not line breaks.
bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    });
}

// A word whose box reaches a side of the image was cut there: it is not a whole word, and a
// fragment of it read as letters ("mak", "tl") is worse than nothing. About a pixel of a read:
// the recogniser marks cut words by their ink, and a whole word may end two pixels short.
constexpr double sideMargin = 0.001;

RecognizedLine withoutCutWords(const RecognizedLine &line)
{
    const QStringList words = line.text.split(QLatin1Char(' '));
    if (!line.recognized || words.size() != line.wordBoxes.size())
        return line;
    RecognizedLine out{{}, line.box, {}, true, line.contrast};
    QStringList kept;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QRectF &box = line.wordBoxes.at(i);
        if (!box.isNull() && (box.left() < sideMargin || box.right() > 1.0 - sideMargin))
            continue;
        kept.append(words.at(i));
        out.wordBoxes.append(box);
    }
    out.text = kept.join(QLatin1Char(' '));
    return out;
}

QList<RecognizedLine> withoutCutWords(const QList<RecognizedLine> &lines)
{
    QList<RecognizedLine> out;
    out.reserve(lines.size());
    for (const RecognizedLine &line : lines)
        out.append(withoutCutWords(line));
    return out;
}

// Boxes of one row a word space or two apart, both read, as one line: the right one's words go
// to the left one, which then reads as the whole row, and it is left blank. A term the layout
// pass boxed apart from its text is then cut from it as one read with it would be.
QList<RecognizedLine> rowsJoined(const QList<RecognizedLine> &given)
{
    QList<qsizetype> order;
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QRectF &b = given.at(i).box;
        if (given.at(i).recognized && std::isfinite(b.left()) && std::isfinite(b.top()) &&
            b.height() > 0 && !isBlank(given.at(i).text))
            order.append(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return given.at(a).box.left() < given.at(b).box.left();
    });
    QList<RecognizedLine> out = given;
    for (qsizetype k = 0; k < order.size(); ++k) {
        RecognizedLine &left = out[order.at(k)];
        if (left.text.isEmpty())
            continue;
        for (qsizetype m = k + 1; m < order.size(); ++m) {
            RecognizedLine &right = out[order.at(m)];
            // Boxes further on start further right still.
            if (right.box.left() - left.box.right() >= wordGap)
                break;
            const double taller = std::max(left.box.height(), right.box.height());
            if (right.text.isEmpty() || !sameRow(left.box, right.box) ||
                right.box.left() < left.box.right() ||
                right.box.left() - left.box.right() >= wordGap ||
                std::abs(left.box.height() - right.box.height()) >= 0.4 * taller)
                continue;
            left.text += QLatin1Char(' ') + right.text;
            left.wordBoxes += right.wordBoxes;
            left.box |= right.box;
            right = RecognizedLine{QString(), right.box, {}, true};
        }
    }
    return out;
}

// The line's text from the word under the pointer on: the first word whose box reaches the
// pointer, else the whole line.
QString tailFrom(const RecognizedLine &line, double px)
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

QString trimmedWord(const QString &tail)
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
qsizetype firstSentenceEnd(const QStringList &chars)
{
    const auto isRunChar = [](const QString &g) {
        return isOneOf(g, sentenceEnders) || isOneOf(g, closers);
    };
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (!isOneOf(chars.at(i), sentenceEnders))
            continue;
        // A mark quoted on its own ("adds a '!' at the start") is named, it ends nothing.
        if (i > 0 && i + 1 < chars.size() && isOneOf(chars.at(i - 1), u"'\"`\u2018\u201C\u00AB") &&
            isOneOf(chars.at(i + 1), u"'\"\u2019\u201D\u00BB") &&
            (i == 1 || chars.at(i - 2) == QLatin1String(" ") || isOneOf(chars.at(i - 2), u"([")))
            continue;
        qsizetype end = i + 1;
        while (end < chars.size() && isRunChar(chars.at(end)))
            ++end;
        if (end == chars.size() || chars.at(end) == QLatin1String(" "))
            return end;
    }
    return -1;
}

// How far left of its block a line starts to stand out of it: about two characters of
// ordinary text across a read area.
constexpr double outdent = 0.015;
// How far right or left of the row above a row starts to be set in or out of its block.
constexpr double insetStep = 0.03;
// How far apart two left edges may lie and still start one column.
constexpr double columnTolerance = 0.008;
// How wide a heading or a term on a row of its own may be across the read area.
constexpr double shortAcross = 0.3;
// How wide a term in a table's column beside its text may be.
constexpr double shortTerm = 0.15;

// Letters and marks that stay within the height of an x: a line of them alone ("none.", "or
// newusers.") has a box far shorter than its paragraph's lines.
bool lowLetters(const QString &text)
{
    return !text.trimmed().isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return QStringView(u"acegmnopqrsuvwxyz.,;:-_ ").contains(c);
    });
}

// A row of the paragraph whose letters reach neither up nor down as its other lines do, or only
// down ("essary."): clearly shorter than the line beside it (`tall`, whose own spacing is
// `spacing`), at its left edge, with the edges facing away from each other about one line's step
// apart, and no line of its own closer than that step (`lowSpacing`: then it is a line of
// another block, below a heading). A row not read yet counts until read.
bool lowRow(const RecognizedLine &tall, const RecognizedLine &low, double spacing,
            double lowSpacing)
{
    const QRectF &a = tall.box;
    const QRectF &b = low.box;
    if (!(b.height() < 0.9 * a.height() && b.height() > 0.45 * a.height()) ||
        std::abs(a.left() - b.left()) >= insetStep || (low.recognized && !lowLetters(low.text)))
        return false;
    const double step = minY(b) < minY(a) ? minY(a) - minY(b) : maxY(b) - maxY(a);
    const double reach = std::min(1.15 * spacing, 1.45 * a.height());
    return step >= 0.6 * a.height() && step <= reach && lowSpacing > step && !sameRow(a, b);
}

// The lines that count, the one under the pointer and its paragraph, from geometry alone.
struct Layout
{
    qsizetype best = -1;
    // Top to bottom; indices into the lines given.
    QList<qsizetype> paragraph;
};

// Capitals, and no lower-case letter: "VEDERE ANCHE", "STATO D'USCITA".
bool inCapitals(const QList<RecognizedLine> &all, const QList<qsizetype> &row)
{
    qsizetype letters = 0;
    for (qsizetype i : row) {
        for (QChar c : all.at(i).text) {
            if (c.isLower())
                return false;
            // A letter without case (Han, Arabic) is no capital.
            letters += c.isUpper();
        }
    }
    return letters >= 2;
}

// A first row in capitals above one that is not is a heading wherever it starts (at the
// text's own indent, or cut by the image's left edge). Both rows must have been read.
bool capitalHeading(const QList<RecognizedLine> &all, const QList<qsizetype> &paragraph,
                    const QList<qsizetype> &row)
{
    QList<qsizetype> next;
    for (qsizetype i : paragraph) {
        if (row.contains(i))
            continue;
        if (!next.isEmpty() && !sameRow(all.at(next.first()).box, all.at(i).box))
            break;
        next.append(i);
    }
    const auto read = [&](const QList<qsizetype> &lines) {
        return std::all_of(lines.cbegin(), lines.cend(),
                           [&](qsizetype i) { return all.at(i).recognized; });
    };
    return read(row) && read(next) && inCapitals(all, row) && !inCapitals(all, next);
}

// A short first row that starts clearly left of the lines below it is a heading or a term
// of a definition list ("update" above its text, "VEDERE ANCHE" above a list), a block of its
// own; a long one is the first line of a hanging indent and stays. A row the recogniser split
// in boxes ("-c," and "--control-path") counts as one, and a term under a heading
// ("Opzioni", "-f, --file") stands out again once the heading is gone. A short row in
// capitals is a heading even where it does not stand out.
void splitHeading(const QList<RecognizedLine> &all, Layout &layout)
{
    while (layout.paragraph.size() > 1) {
        const QRectF &first = all.at(layout.paragraph.first()).box;
        QList<qsizetype> row;
        double rowLeft = std::numeric_limits<double>::infinity();
        double rowRight = -std::numeric_limits<double>::infinity();
        double column = std::numeric_limits<double>::infinity();
        double right = -std::numeric_limits<double>::infinity();
        for (qsizetype i : layout.paragraph) {
            const QRectF &box = all.at(i).box;
            if (sameRow(box, first)) {
                row.append(i);
                rowLeft = std::min(rowLeft, box.left());
                rowRight = std::max(rowRight, box.right());
            } else {
                column = std::min(column, box.left());
                right = std::max(right, box.right());
            }
        }
        if (row.size() == layout.paragraph.size())
            return;
        const bool outdented = rowLeft < column - outdent;
        // The first row below, and whether the rows below are that one alone.
        double nextRight = -std::numeric_limits<double>::infinity();
        bool oneRowBelow = true;
        QList<qsizetype> next;
        for (qsizetype i : layout.paragraph) {
            if (row.contains(i))
                continue;
            if (!next.isEmpty() && !sameRow(all.at(next.first()).box, all.at(i).box)) {
                oneRowBelow = false;
                break;
            }
            next.append(i);
            nextRight = std::max(nextRight, all.at(i).box.right());
        }
        // Where the next row's first word would end on this one, once both are read: running
        // text would have put it there if it fitted.
        double firstWordEnd = std::numeric_limits<double>::infinity();
        if (!oneRowBelow && next.size() == 1 && all.at(next.first()).recognized) {
            const QList<QRectF> &words = all.at(next.first()).wordBoxes;
            if (words.size() >= 2 && !words.at(0).isNull() && !words.at(1).isNull())
                firstWordEnd = rowRight + std::max(0.0, words.at(1).left() - words.at(0).right()) +
                               words.at(0).width();
        }
        // A filled line stops short of the block's right edge by at most a long word; one
        // standing out to the left that the next row's first word would have fitted after is
        // a long term on its own row, not a hanging indent's first line. Above a single row,
        // that row is no measure: a heading or a term is short across the area.
        const bool shortLine = rowRight < column + 0.75 * (right - column) ||
                               (outdented && firstWordEnd < right - columnTolerance) ||
                               (oneRowBelow && rowRight - rowLeft < shortAcross);
        // A short row at the block's own column above a filled one whose first word would have
        // fitted after it with room to spare: no line of running text, but a term whose tag the
        // layout pass lost ("--search pattern" above its text) or a line that ends a block.
        const bool aboveFilled = std::abs(rowLeft - column) < insetStep &&
                                 nextRight >= column + 0.9 * (right - column) &&
                                 firstWordEnd < column + 0.85 * (right - column);
        if (!(shortLine &&
              (outdented || aboveFilled || capitalHeading(all, layout.paragraph, row))))
            return;
        if (row.contains(layout.best)) {
            layout.paragraph = row;
            return;
        }
        layout.paragraph.removeIf([&](qsizetype i) { return row.contains(i); });
    }
}

// The paragraph's lines, in reading order, grouped by the row they stand on.
QList<QList<qsizetype>> rowsOf(const QList<RecognizedLine> &all, const QList<qsizetype> &paragraph)
{
    QList<QList<qsizetype>> rows;
    for (qsizetype i : paragraph) {
        if (!rows.isEmpty() && sameRow(all.at(rows.last().first()).box, all.at(i).box))
            rows.last().append(i);
        else
            rows.append(QList<qsizetype>{i});
    }
    return rows;
}

// Rows `start` to `end` (not included) become the paragraph if they hold the best line.
bool keepRowsWithBest(const QList<QList<qsizetype>> &rows, qsizetype start, qsizetype end,
                      Layout &layout)
{
    const bool holdsBest = std::any_of(rows.cbegin() + start, rows.cbegin() + end,
                                       [&](const auto &row) { return row.contains(layout.best); });
    if (!holdsBest)
        return false;
    layout.paragraph.clear();
    for (qsizetype k = start; k < end; ++k)
        layout.paragraph.append(rows.at(k));
    return true;
}

// Below its first row a block's rows start at one column: a row that starts clearly right or
// left of the row above it begins another block (an example set in under its paragraph, the
// text going on after it). The first row may stand out either way (a first-line indent, a
// hanging indent, a heading).
void splitInsets(const QList<RecognizedLine> &all, Layout &layout)
{
    const QList<QList<qsizetype>> rows = rowsOf(all, layout.paragraph);
    const auto left = [&](const QList<qsizetype> &row) {
        double out = std::numeric_limits<double>::infinity();
        for (qsizetype i : row)
            out = std::min(out, all.at(i).box.left());
        return out;
    };
    double right = -std::numeric_limits<double>::infinity();
    double column = std::numeric_limits<double>::infinity();
    for (qsizetype i : layout.paragraph) {
        right = std::max(right, all.at(i).box.right());
        column = std::min(column, all.at(i).box.left());
    }
    // A row set in whose first word would not have fitted after the row above, which ends well
    // short of the block's right edge (a long address put on a line of its own), goes on with
    // it; a row not read yet counts until read. Below a filled row it is an example.
    const auto longWordSetIn = [&](const QList<qsizetype> &above, const QList<qsizetype> &row) {
        if (row.size() != 1 || !(left(row) >= left(above) + insetStep))
            return false;
        const RecognizedLine &line = all.at(row.first());
        double aboveRight = -std::numeric_limits<double>::infinity();
        for (qsizetype i : above)
            aboveRight = std::max(aboveRight, all.at(i).box.right());
        if (!(aboveRight < column + 0.75 * (right - column)))
            return false;
        if (!line.recognized)
            return true;
        const QString first = line.text.section(QLatin1Char(' '), 0, 0);
        if (line.wordBoxes.isEmpty() || line.wordBoxes.first().isNull() || first.isEmpty())
            return false;
        const QRectF &word = line.wordBoxes.first();
        return aboveRight + word.width() / first.size() + word.width() > right + columnTolerance;
    };
    qsizetype start = 0;
    for (qsizetype r = 2; r <= rows.size(); ++r) {
        if (r < rows.size() && (std::abs(left(rows.at(r)) - left(rows.at(r - 1))) < insetStep ||
                                longWordSetIn(rows.at(r - 1), rows.at(r))))
            continue;
        if (keepRowsWithBest(rows, start, r, layout))
            return;
        start = r;
    }
}

// Rows of a table of definitions: below the first row, a row whose text stands beside a term
// of its own begins another block, so each definition is one; a row without one goes on with
// the definition above it (its text wrapped). `terms` holds the rows' lines with a term and the
// term's left edge (NaN for a term cut from the line): boxes to the left count only where two
// rows have them at one column, as a table's terms are.
void splitDefinitions(const QList<RecognizedLine> &all, Layout &layout,
                      const QList<std::pair<qsizetype, double>> &terms)
{
    const QList<QList<qsizetype>> rows = rowsOf(all, layout.paragraph);
    const auto beside = [&](const QList<qsizetype> &row) {
        return std::any_of(terms.cbegin(), terms.cend(), [&](const auto &term) {
            if (!row.contains(term.first))
                return false;
            if (std::isnan(term.second))
                return true;
            return std::any_of(terms.cbegin(), terms.cend(), [&](const auto &other) {
                return !row.contains(other.first) &&
                       std::abs(other.second - term.second) < columnTolerance;
            });
        });
    };
    qsizetype start = 0;
    for (qsizetype r = 1; r <= rows.size(); ++r) {
        if (r < rows.size() && !beside(rows.at(r)))
            continue;
        if (keepRowsWithBest(rows, start, r, layout))
            return;
        start = r;
    }
}

// Boxes standing exactly level, as the cells of one table row do on a terminal's grid.
bool level(const QRectF &a, const QRectF &b)
{
    const double low = std::min(a.height(), b.height());
    return std::abs(a.height() - b.height()) < 0.3 * std::max(a.height(), b.height()) &&
           (std::abs(maxY(a) - maxY(b)) < 0.3 * low ||
            std::abs(a.center().y() - b.center().y()) < 0.25 * low);
}

// The boxes level with line `i`, left to right (`i` among them), when they are two or more
// short cells a word space or more apart; else none.
QList<qsizetype> tableCells(const QList<RecognizedLine> &all, const QList<qsizetype> &lines,
                            qsizetype i)
{
    QList<qsizetype> row;
    for (qsizetype k : lines) {
        if (level(all.at(k).box, all.at(i).box))
            row.append(k);
    }
    std::sort(row.begin(), row.end(), [&](qsizetype a, qsizetype b) {
        return all.at(a).box.left() < all.at(b).box.left();
    });
    for (qsizetype k = 0; k < row.size(); ++k) {
        if (all.at(row.at(k)).box.width() >= shortTerm ||
            (k > 0 && all.at(row.at(k)).box.left() - all.at(row.at(k - 1)).box.right() < wordGap))
            return {};
    }
    return row.size() >= 2 ? row : QList<qsizetype>();
}

// A row of a table whose columns the layout pass boxed apart ("-exec ... +", "4.2.12",
// "POSIX"): short cells level with line `i`, whose columns the row just above or below repeats
// (two of its cells start where two of this row's do). Gives the row's cells and the left edge
// of the table's first column, the leftmost cell of the rows on from there that share a column
// with the row before them (a row may lack its first cell), or no cells.
std::pair<QList<qsizetype>, double> tableRow(const QList<RecognizedLine> &all,
                                             const QList<qsizetype> &lines, qsizetype i)
{
    const QList<qsizetype> row = tableCells(all, lines, i);
    if (row.isEmpty())
        return {};
    const auto shared = [&](const QList<qsizetype> &a, const QList<qsizetype> &b) {
        qsizetype same = 0;
        for (qsizetype k : a) {
            same += std::any_of(b.cbegin(), b.cend(), [&](qsizetype m) {
                return std::abs(all.at(k).box.left() - all.at(m).box.left()) < columnTolerance;
            });
        }
        return same;
    };
    double first = all.at(row.first()).box.left();
    bool repeated = false;
    for (const double side : {-1.0, 1.0}) {
        QList<qsizetype> current = row;
        qsizetype at = i;
        for (qsizetype steps = 0; steps < 40; ++steps) {
            const QRectF &box = all.at(at).box;
            qsizetype next = -1;
            double step = 2.5 * box.height();
            for (qsizetype k : lines) {
                const QRectF &b = all.at(k).box;
                const double d = side * (b.center().y() - box.center().y());
                if (d > 0.5 * box.height() && d < step) {
                    next = k;
                    step = d;
                }
            }
            if (next < 0)
                break;
            const QList<qsizetype> other = tableCells(all, lines, next);
            const qsizetype same = shared(current, other);
            if (steps == 0 && same >= 2)
                repeated = true;
            if (same < 1)
                break;
            first = std::min(first, all.at(other.first()).box.left());
            current = other;
            at = next;
        }
    }
    return repeated ? std::pair{row, first} : std::pair<QList<qsizetype>, double>{};
}

// The table row under the pointer is a block of its own: the first column's cell alone (a
// term), or the row's cells right of it read as one. A short cell with none beside it, in a
// column of such rows, is a row of its own too (a cell beside it left out by the layout pass).
bool splitTable(const QList<RecognizedLine> &all, const QList<qsizetype> &lines, Layout &layout)
{
    const auto [row, first] = tableRow(all, lines, layout.best);
    if (!row.isEmpty()) {
        layout.paragraph.clear();
        if (std::abs(all.at(layout.best).box.left() - first) < columnTolerance) {
            layout.paragraph.append(layout.best);
            return true;
        }
        for (qsizetype k : row) {
            if (all.at(k).box.left() >= first + columnTolerance)
                layout.paragraph.append(k);
        }
        return true;
    }
    const QList<QList<qsizetype>> rows = rowsOf(all, layout.paragraph);
    qsizetype cells = 0;
    for (const QList<qsizetype> &r : rows) {
        if (r.size() != 1 || all.at(r.first()).box.width() >= shortTerm)
            return false;
        cells += !tableRow(all, lines, r.first()).first.isEmpty();
    }
    if (cells < 2)
        return false;
    layout.paragraph = {layout.best};
    return true;
}

std::optional<Layout> locate(const QList<RecognizedLine> &all, QPointF p,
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

    // Grow the paragraph outwards from the best line. A line can only be a neighbour of lines
    // whose bottom edge lies within a few of its heights of its own (the heights differ by less
    // than 1.7 times, the gap is below 1.2 of the taller), so each member and each line's
    // spacing look at that band of the lines sorted by bottom edge, not at every line.
    // A line without a finite bottom edge and a finite, positive height belongs with none.
    const auto placed = [](const QRectF &b) {
        return std::isfinite(minY(b)) && std::isfinite(b.height()) && b.height() > 0;
    };
    QList<qsizetype> byBottom;
    byBottom.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (placed(box(i)))
            byBottom.append(i);
    }
    std::sort(byBottom.begin(), byBottom.end(),
              [&](qsizetype a, qsizetype b) { return minY(box(a)) < minY(box(b)); });

    // Every line the closure looks at lies in the band of the lines sorted by bottom edge
    // around one of its members.
    const auto forBand = [&](qsizetype j, auto &&visit) {
        const QRectF &b = box(j);
        // Wider than the exact band (3.7 heights below, 2 above) to absorb rounding.
        const double slack = 1e-9 * (1.0 + std::abs(minY(b)) + b.height());
        const double low = minY(b) - 5.0 * b.height() - slack;
        const double high = maxY(b) + 2.5 * b.height() + slack;
        auto it = std::lower_bound(byBottom.cbegin(), byBottom.cend(), low,
                                   [&](qsizetype i, double y) { return minY(box(i)) < y; });
        for (; it != byBottom.cend() && minY(box(*it)) <= high; ++it)
            visit(*it);
    };
    // Each line's own spacing, worked out when first needed.
    QList<double> spacings(lines.size(), -1.0);
    const auto spacing = [&](qsizetype j) {
        if (spacings.at(j) < 0) {
            double smallest = std::numeric_limits<double>::infinity();
            forBand(j, [&](qsizetype i) {
                if (i != j && neighbours(box(i), box(j)) && !sameRow(box(i), box(j)) &&
                    !overlapping(box(i), box(j)))
                    smallest = std::min(smallest, spacingStep(box(i), box(j)));
            });
            spacings[j] = smallest;
        }
        return spacings.at(j);
    };

    QList<QList<qsizetype>> partners(all.size());
    for (const auto &[a, b] : apart) {
        if (a >= 0 && b >= 0 && a < all.size() && b < all.size()) {
            partners[a].append(b);
            partners[b].append(a);
        }
    }
    QList<bool> member(lines.size(), false);
    member[best] = true;
    QList<qsizetype> todo{best};
    while (!todo.isEmpty()) {
        const qsizetype j = todo.takeLast();
        if (!placed(box(j)))
            continue;
        forBand(j, [&](qsizetype i) {
            const bool kept = partners.at(lines.at(i)).contains(lines.at(j));
            const RecognizedLine &a = all.at(lines.at(i));
            const RecognizedLine &b = all.at(lines.at(j));
            if (!member.at(i) && !inkApart(a, b) &&
                (belongTogether(box(i), box(j), spacing(i), spacing(j), kept) ||
                 (!kept && (lowRow(a, b, spacing(i), spacing(j)) ||
                            lowRow(b, a, spacing(j), spacing(i)))))) {
                member[i] = true;
                todo.append(i);
            }
        });
    }
    Layout layout;
    layout.best = lines.at(best);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (member.at(i))
            layout.paragraph.append(lines.at(i));
    }
    sortRows(all, layout.paragraph);
    splitHeading(all, layout);
    splitInsets(all, layout);
    if (splitTable(all, lines, layout))
        return layout;
    // The paragraph's rows whose text stands beside a term: cut from it, or a narrow box
    // outside the paragraph a word space or more to its left across the row's middle (the
    // layout pass may box a column of short terms as one).
    QList<std::pair<qsizetype, double>> terms;
    for (qsizetype m : std::as_const(layout.paragraph)) {
        if (!partners.at(m).isEmpty() &&
            std::any_of(apart.cbegin(), apart.cend(),
                        [&](const auto &pair) { return pair.second == m; })) {
            terms.append({m, std::numeric_limits<double>::quiet_NaN()});
            continue;
        }
        const QRectF &text = all.at(m).box;
        for (qsizetype i : lines) {
            const QRectF &term = all.at(i).box;
            if (minY(term) <= text.center().y() && text.center().y() <= maxY(term) &&
                term.right() <= text.left() - wordGap && term.width() < shortTerm &&
                !layout.paragraph.contains(i))
                terms.append({m, term.left()});
        }
    }
    splitDefinitions(all, layout, terms);
    // A term and its text joined through other lines (a heading above both) are still two
    // columns: the paragraph keeps the one under the pointer. Unless other rows start where the
    // term does: then it was the start of running text.
    for (const auto &[term, text] : apart) {
        if (!layout.paragraph.contains(term) || !layout.paragraph.contains(text) ||
            std::any_of(layout.paragraph.cbegin(), layout.paragraph.cend(), [&](qsizetype i) {
                return i != term && !sameRow(all.at(i).box, all.at(term).box) &&
                       std::abs(all.at(i).box.left() - all.at(term).box.left()) < columnTolerance;
            }))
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
std::optional<QString> compose(const QList<RecognizedLine> &all, const Layout &layout, QPointF p,
                               const QString &mode, QList<qsizetype> &unread)
{
    const auto known = [&](qsizetype i) {
        if (!all.at(i).recognized)
            unread.append(i);
        return all.at(i).recognized;
    };
    QStringList texts;
    // A paragraph whose last line is the area's last row may go on below it.
    const QRectF &last = all.at(layout.paragraph.last()).box;
    const auto ending = [&](const QString &text) {
        return minY(last) < 1.5 * last.height() ? text : TextUnderPointer::paragraphEnd(text);
    };
    if (mode == QLatin1String("paragraph")) {
        for (qsizetype i : layout.paragraph) {
            if (known(i))
                texts.append(all.at(i).text);
        }
        if (!unread.isEmpty())
            return std::nullopt;
        return ending(TextUnderPointer::mendLetters(TextUnderPointer::joinLines(texts)));
    }

    if (!known(layout.best))
        return std::nullopt;
    const QString tail = tailFrom(all.at(layout.best), p.x());
    const qsizetype at = layout.paragraph.indexOf(layout.best);
    if (mode == QLatin1String("word")) {
        QString word = tail.section(QLatin1Char(' '), 0, 0);
        // The line's first word may be the end of a word broken at the line above.
        if (tail.size() == all.at(layout.best).text.size() && at > 0) {
            const qsizetype previous = layout.paragraph.at(at - 1);
            if (!known(previous))
                return std::nullopt;
            const QString start = all.at(previous).text.section(QLatin1Char(' '), -1);
            if (TextUnderPointer::brokenAtHyphen(start, word))
                word = start + word;
        }
        // The line's last word broken at its hyphen goes on at the next line's start.
        if (!tail.contains(QLatin1Char(' ')) && at + 1 < layout.paragraph.size() &&
            TextUnderPointer::endsInWordHyphen(word)) {
            const qsizetype next = layout.paragraph.at(at + 1);
            if (!known(next))
                return std::nullopt;
            const QString rest = all.at(next).text.section(QLatin1Char(' '), 0, 0);
            if (TextUnderPointer::brokenAtHyphen(word, rest))
                word += rest;
        }
        word = trimmedWord(TextUnderPointer::mendLetters(word));
        if (word.isEmpty())
            return std::nullopt;
        return word;
    }

    // A sentence needs the lines below only until it ends. The text so far has no end, and the
    // space that joins a line cannot make one in it (an end needs a space or the text's end
    // after its marks), so only the line added can hold a new end: look at it alone.
    const bool sentence = mode == QLatin1String("sentence");
    texts.append(tail);
    bool ended = sentence && firstSentenceEnd(graphemes(tail)) >= 0;
    for (qsizetype i = at + 1; i < layout.paragraph.size() && !ended; ++i) {
        if (known(layout.paragraph.at(i))) {
            const QString &line = all.at(layout.paragraph.at(i)).text;
            texts.append(line);
            ended = sentence && firstSentenceEnd(graphemes(line)) >= 0;
        } else if (sentence) {
            break;
        }
    }
    if (!unread.isEmpty())
        return std::nullopt;
    QString text = TextUnderPointer::mendLetters(TextUnderPointer::joinLines(texts));
    if (!ended)
        text = ending(text);
    return sentence ? TextUnderPointer::sentenceEnd(text) : text;
}

} // namespace

namespace {

// A term's word that another form of it follows ("-S," "--partsize", "-i |" "-include"): the
// term goes on after it, however wide the space.
bool alternative(const QString &word)
{
    return word.endsWith(QLatin1Char(',')) || word == QLatin1String("|");
}

// A word that ends a sentence: two spaces after it are the sentence's, not a column's.
bool endsSentence(const QString &word)
{
    // A mark alone ("." for a list's bullet) ends nothing.
    return word.size() > 1 && QStringView(u".!?:;").contains(word.back());
}

} // namespace

QList<RecognizedLine> TextUnderPointer::termsApart(const QList<RecognizedLine> &given, Pairs *apart)
{
    QList<RecognizedLine> lines = given;
    // The left edges of the lines by bottom edge, for the lines just above and below each one.
    QList<qsizetype> byBottom;
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QRectF &b = given.at(i).box;
        if (std::isfinite(minY(b)) && std::isfinite(b.height()) && b.height() > 0 &&
            std::isfinite(b.left()))
            byBottom.append(i);
    }
    std::sort(byBottom.begin(), byBottom.end(), [&](qsizetype a, qsizetype b) {
        return minY(given.at(a).box) < minY(given.at(b).box);
    });
    const auto band = [&](const QRectF &box, auto &&visit) {
        const double low = minY(box) - 5.0 * box.height();
        const double high = maxY(box) + 2.5 * box.height();
        auto it =
            std::lower_bound(byBottom.cbegin(), byBottom.cend(), low,
                             [&](qsizetype j, double y) { return minY(given.at(j).box) < y; });
        for (; it != byBottom.cend() && minY(given.at(*it).box) <= high; ++it)
            visit(*it);
    };
    for (qsizetype i : std::as_const(byBottom)) {
        const RecognizedLine &line = given.at(i);
        const QRectF &box = line.box;
        // Lines of about one height a row or two above or below, starting right of this one.
        QList<double> edges;
        band(box, [&](qsizetype j) {
            const QRectF &other = given.at(j).box;
            const double gap = std::max(minY(box) - maxY(other), minY(other) - maxY(box));
            const double taller = std::max(box.height(), other.height());
            // A mark narrower than a letter (a quote boxed apart from its row) starts no column.
            if (j != i && !sameRow(box, other) && gap < 2.5 * taller &&
                std::abs(box.height() - other.height()) < 0.4 * taller &&
                other.left() > box.left() && other.width() >= columnTolerance)
                edges.append(other.left());
        });
        const auto aligned = [&](double x) {
            return std::any_of(edges.cbegin(), edges.cend(),
                               [&](double edge) { return std::abs(edge - x) < columnTolerance; });
        };
        const QStringList words = line.text.split(QLatin1Char(' '));
        if (!line.recognized || words.size() < 2 || words.size() != line.wordBoxes.size())
            continue;
        qsizetype cut = -1;
        for (qsizetype k = 1; k < words.size() && cut < 0; ++k) {
            const QRectF &before = line.wordBoxes.at(k - 1);
            const QRectF &word = line.wordBoxes.at(k);
            if (before.isNull() || word.isNull() || word.left() - before.right() < outdent ||
                word.left() < box.left() + outdent || alternative(words.at(k - 1)))
                continue;
            if (aligned(word.left()))
                cut = k;
        }
        // A row of a table: a gap of three spaces or more after its first words, twice any
        // other gap, where a justified line would spread its spaces evenly.
        if (cut < 0 && std::none_of(line.wordBoxes.cbegin(), line.wordBoxes.cend(),
                                    [](const QRectF &b) { return b.isNull(); })) {
            double ink = 0;
            qsizetype letters = 0;
            for (qsizetype k = 0; k < words.size(); ++k) {
                ink += line.wordBoxes.at(k).width();
                letters += words.at(k).size();
            }
            const double letter = letters > 0 ? ink / letters : 0;
            QList<double> gaps;
            for (qsizetype k = 1; k < words.size(); ++k)
                gaps.append(line.wordBoxes.at(k).left() - line.wordBoxes.at(k - 1).right());
            for (qsizetype k = 1; k <= std::min<qsizetype>(3, words.size() - 1) && cut < 0; ++k) {
                double others = 0;
                // Two spaces after a sentence's end are the sentence's, not a column's.
                for (qsizetype g = 0; g < gaps.size(); ++g) {
                    if (g != k - 1 && !endsSentence(words.at(g)))
                        others = std::max(others, gaps.at(g));
                }
                const double gap = gaps.at(k - 1);
                // Or a table of more columns: a row next to it starting where this one does has
                // a word after as wide a gap starting where this word does.
                const auto lined = [&] {
                    const double x = line.wordBoxes.at(k).left();
                    bool found = false;
                    band(box, [&](qsizetype j) {
                        const RecognizedLine &other = given.at(j);
                        const double between =
                            std::max(minY(box) - maxY(other.box), minY(other.box) - maxY(box));
                        const double taller = std::max(box.height(), other.box.height());
                        if (found || j == i || sameRow(box, other.box) || between >= 2.5 * taller ||
                            std::abs(box.height() - other.box.height()) >= 0.4 * taller ||
                            std::abs(other.box.left() - box.left()) >= columnTolerance)
                            return;
                        const QStringList otherWords = other.text.split(QLatin1Char(' '));
                        if (otherWords.size() != other.wordBoxes.size())
                            return;
                        for (qsizetype m = 1; m < other.wordBoxes.size() && !found; ++m) {
                            const QRectF &w = other.wordBoxes.at(m);
                            const QRectF &before = other.wordBoxes.at(m - 1);
                            found = !w.isNull() && !before.isNull() &&
                                    std::abs(w.left() - x) < columnTolerance &&
                                    w.left() - before.right() >= 2.6 * letter &&
                                    !endsSentence(otherWords.at(m - 1));
                        }
                    });
                    return found;
                };
                if (letter > 0 && gap >= 2.6 * letter && !alternative(words.at(k - 1)) &&
                    !endsSentence(words.at(k - 1)) &&
                    line.wordBoxes.at(k).left() >= box.left() + outdent &&
                    (gap >= 2 * others || lined()))
                    cut = k;
            }
        }
        // A term exactly as wide as its column, a space before its text ("-prune True; if"):
        // the second word starts where the next row starts, and a term nearby starts where
        // this line does on a short row of its own, its text below it at that column. A
        // hanging indent's first line has no such neighbour.
        if (cut < 0 && words.size() >= 4 && !line.wordBoxes.at(0).isNull() &&
            !line.wordBoxes.at(1).isNull() && !alternative(words.at(0)) &&
            !endsSentence(words.at(0)) && aligned(line.wordBoxes.at(1).left())) {
            const double column = line.wordBoxes.at(1).left();
            const auto near = [&](double low, double high, auto &&visit) {
                auto it = std::lower_bound(
                    byBottom.cbegin(), byBottom.cend(), low,
                    [&](qsizetype j, double y) { return minY(given.at(j).box) < y; });
                for (; it != byBottom.cend() && minY(given.at(*it).box) <= high; ++it)
                    visit(*it);
            };
            const auto similar = [&](const QRectF &other) {
                return std::abs(box.height() - other.height()) <
                       0.4 * std::max(box.height(), other.height());
            };
            // Its text goes on at the column on the next row, and nothing on that row stands at
            // the term's own left edge (running text whose next row the layout pass boxed in
            // two).
            bool goesOn = false;
            bool runsOn = false;
            near(minY(box) - 2.5 * box.height(), minY(box), [&](qsizetype u) {
                const QRectF &other = given.at(u).box;
                if (u == i || sameRow(other, box) || !similar(other) || maxY(other) >= minY(box) ||
                    pitch(other, box) > 2.0 * box.height())
                    return;
                goesOn = goesOn || std::abs(other.left() - column) < columnTolerance;
                runsOn = runsOn || std::abs(other.left() - box.left()) < columnTolerance;
            });
            // The last row the area shows whole: what follows it is out of sight.
            const bool lastRow = minY(box) < 1.2 * box.height();
            goesOn = (goesOn || lastRow) && !runsOn;
            near(minY(box) - 12.0 * box.height(), maxY(box) + 12.0 * box.height(),
                 [&](qsizetype t) {
                     const QRectF &term = given.at(t).box;
                     if (!goesOn || cut >= 0 || t == i || sameRow(term, box) || !similar(term) ||
                         std::abs(term.left() - box.left()) >= columnTolerance)
                         return;
                     // Or a term beside its text, which starts at the column after a gap wider
                     // than a space: read with it as its first word, or boxed apart.
                     const QList<QRectF> &termWords = given.at(t).wordBoxes;
                     const bool readBeside =
                         given.at(t).recognized && termWords.size() >= 2 &&
                         !termWords.at(0).isNull() && !termWords.at(1).isNull() &&
                         std::abs(termWords.at(1).left() - column) < columnTolerance &&
                         termWords.at(1).left() - termWords.at(0).right() >= outdent;
                     if (!readBeside && term.width() >= shortAcross)
                         return;
                     // Alone on its row, its text on the next row at the column, or beside it
                     // with no line at its left on the next row (running text whose first word
                     // the layout pass boxed apart), and no line of its own paragraph just above
                     // it at its left.
                     bool textBelow = false;
                     bool lineAbove = false;
                     bool beside = false;
                     bool textBeside = readBeside;
                     bool lineBelow = false;
                     near(minY(term) - 2.5 * term.height(), maxY(term) + 2.5 * term.height(),
                          [&](qsizetype u) {
                              const QRectF &other = given.at(u).box;
                              // A box a word space on is the rest of its row's line; one
                              // further on at the column is the term's text.
                              if (u != t && sameRow(other, term) && !oneLine(other, term)) {
                                  if (std::abs(other.left() - column) < columnTolerance)
                                      textBeside = true;
                                  else
                                      beside = true;
                              }
                              if (u == t || sameRow(other, term) || !similar(other) ||
                                  pitch(other, term) > 2.0 * term.height())
                                  return;
                              if (maxY(other) < minY(term) &&
                                  std::abs(other.left() - column) < columnTolerance)
                                  textBelow = true;
                              if (maxY(other) < minY(term) &&
                                  std::abs(other.left() - term.left()) < columnTolerance)
                                  lineBelow = true;
                              if (minY(other) > maxY(term) &&
                                  std::abs(other.left() - term.left()) < columnTolerance)
                                  lineAbove = true;
                          });
                     if ((textBelow || (textBeside && !lineBelow)) && !lineAbove && !beside)
                         cut = 1;
                 });
        }
        if (cut < 0)
            continue;
        const QRectF &before = line.wordBoxes.at(cut - 1);
        const QRectF &word = line.wordBoxes.at(cut);
        RecognizedLine term{
            words.mid(0, cut).join(QLatin1Char(' ')),
            QRectF(QPointF(box.left(), minY(box)), QPointF(before.right(), maxY(box))),
            line.wordBoxes.mid(0, cut), true};
        RecognizedLine text{
            words.mid(cut).join(QLatin1Char(' ')),
            QRectF(QPointF(word.left(), minY(box)), QPointF(box.right(), maxY(box))),
            line.wordBoxes.mid(cut), true};
        lines[i] = term;
        lines.append(text);
        if (apart)
            apart->append({i, lines.size() - 1});
    }
    return lines;
}

std::optional<QString> TextUnderPointer::choose(const QList<RecognizedLine> &given, QPointF p,
                                                const QString &mode, Clip &clip)
{
    Pairs apart;
    const QList<RecognizedLine> lines = termsApart(rowsJoined(withoutCutWords(given)), &apart);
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

QList<qsizetype> TextUnderPointer::unreadLines(const QList<RecognizedLine> &given, QPointF p,
                                               const QString &mode)
{
    Pairs apart;
    const QList<RecognizedLine> lines = termsApart(rowsJoined(withoutCutWords(given)), &apart);
    QList<qsizetype> unread;
    if (const std::optional<Layout> layout = locate(lines, p, apart))
        compose(lines, *layout, p, mode, unread);
    return unread;
}

bool TextUnderPointer::endsInWordHyphen(const QString &text)
{
    // ASCII's hyphen-minus, or the typographic hyphen some programs break words with.
    return text.size() > 1 && (text.back() == QLatin1Char('-') || text.back() == QChar(0x2010)) &&
           text.at(text.size() - 2).isLetter();
}

bool TextUnderPointer::brokenAtHyphen(const QString &line, const QString &next)
{
    return endsInWordHyphen(line) && !next.isEmpty() && next.at(0).isLetter();
}

QString TextUnderPointer::joinLines(const QStringList &lines)
{
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0 && !brokenAtHyphen(out, lines.at(i)))
            out += QLatin1Char(' ');
        out += lines.at(i);
    }
    return out;
}

namespace {

bool hasVowel(QStringView letters)
{
    return std::any_of(letters.cbegin(), letters.cend(), [](QChar c) {
        const QChar base =
            c.decomposition().isEmpty() ? c.toLower() : c.decomposition().at(0).toLower();
        return QStringView(u"aeiouy").contains(base);
    });
}

bool allLetters(QStringView text)
{
    return !text.isEmpty() &&
           std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
}

// Where a token's core starts and ends, its punctuation around it aside.
std::pair<qsizetype, qsizetype> coreOf(const QString &token)
{
    qsizetype a = 0;
    qsizetype b = token.size();
    while (a < b && wordPunctuation.contains(token.at(a)))
        ++a;
    while (b > a && wordPunctuation.contains(token.at(b - 1)))
        --b;
    return {a, b};
}

// "h/erarchy", "fl/es": one slash between lower-case letters in a word of letters, one side
// without a vowel (no word of its own, as "and/or" has). Anything else with a slash is a path,
// an option list or code.
QString mendSlash(const QString &token)
{
    const auto [a, b] = coreOf(token);
    const QStringView core = QStringView(token).mid(a, b - a);
    const qsizetype slash = core.indexOf(QLatin1Char('/'));
    if (slash <= 0 || core.count(QLatin1Char('/')) != 1)
        return token;
    const QStringView left = core.left(slash);
    const QStringView right = core.mid(slash + 1);
    if (!allLetters(left) || !allLetters(right) || !left.back().isLower() ||
        !right.front().isLower() || left.size() + right.size() < 5 ||
        (hasVowel(left) && hasVowel(right)))
        return token;
    QString out = token;
    out[a + slash] = QLatin1Char('i');
    return out;
}

// "0nly", "Get::0nly", "0S": a zero read for the capital O at the start of a run of lower-case
// letters with a vowel (not a number with its unit, "0px", nor "0x1f"), or within a run of
// capitals that is no hexadecimal number ("0A", "FF00").
QString mendZero(const QString &token)
{
    QString out = token;
    const auto isZero = [](QChar c) { return c == QLatin1Char('0'); };
    for (qsizetype start = 0; start < out.size();) {
        qsizetype end = start;
        while (end < out.size() && out.at(end).isLetterOrNumber())
            ++end;
        const QStringView run = QStringView(out).mid(start, end - start);
        const qsizetype zeros = std::count_if(run.cbegin(), run.cend(), isZero);
        const auto capitalOrZero = [&](QChar c) { return c.isUpper() || isZero(c); };
        if (run.size() >= 4 && isZero(run.front()) && zeros == 1) {
            const QStringView rest = run.mid(1);
            if (allLetters(rest) && hasVowel(rest) &&
                std::all_of(rest.cbegin(), rest.cend(), [](QChar c) { return c.isLower(); }))
                out[start] = QLatin1Char('O');
        } else if (run.size() >= 2 && zeros >= 1 && zeros < run.size() &&
                   std::all_of(run.cbegin(), run.cend(), capitalOrZero) &&
                   std::any_of(run.cbegin(), run.cend(), [](QChar c) { return c > u'F'; })) {
            for (qsizetype i = start; i < end; ++i) {
                if (isZero(out.at(i)))
                    out[i] = QLatin1Char('O');
            }
        }
        start = end + 1;
    }
    return out;
}

// "-s © >", "(©)": a zero read as the copyright sign, which never stands before punctuation
// and comes before a year or a name ("© 2024", "© Free Software Foundation").
QString mendCopyright(const QString &token, const QString &next)
{
    const auto [a, b] = coreOf(token);
    if (b - a != 1 || token.at(a) != QChar(0x00A9))
        return token;
    const bool beforeName =
        b == token.size() && !next.isEmpty() && (next.front().isDigit() || next.front().isUpper());
    if (beforeName)
        return token;
    QString out = token;
    out[a] = QLatin1Char('0');
    return out;
}

// "lst", "llth": an ordinal whose digit one was read as the letter it looks like.
QString mendOrdinal(const QString &token)
{
    const auto [a, b] = coreOf(token);
    const QStringView core = QStringView(token).mid(a, b - a);
    if (core.size() < 3)
        return token;
    const QStringView suffix = core.right(2);
    if (suffix != u"st" && suffix != u"nd" && suffix != u"rd" && suffix != u"th")
        return token;
    const QStringView number = core.chopped(2);
    const auto one = [](QChar c) { return c == QLatin1Char('l') || c == QLatin1Char('I'); };
    if (!std::all_of(number.cbegin(), number.cend(),
                     [&](QChar c) { return c.isDigit() || one(c); }) ||
        !std::any_of(number.cbegin(), number.cend(), one))
        return token;
    QString out = token;
    for (qsizetype i = a; i < a + number.size(); ++i) {
        if (one(out.at(i)))
            out[i] = QLatin1Char('1');
    }
    return out;
}

bool singleCloser(QChar c)
{
    return c == QLatin1Char('\'') || c == QChar(0x2019);
}

bool singleOpener(QChar c)
{
    return c == QLatin1Char('\'') || c == QChar(0x2018);
}

bool doubleQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QChar(0x201C) || c == QChar(0x201D);
}

// Where the token's last mark stands, the punctuation after a quotation aside.
qsizetype lastMark(const QString &token)
{
    qsizetype b = token.size();
    while (b > 0 && QStringView(u".,;:!?)]").contains(token.at(b - 1)))
        --b;
    return b - 1;
}

bool closesSingle(const QString &token)
{
    const qsizetype at = lastMark(token);
    return at > 0 && singleCloser(token.at(at));
}

// A single quotation's opening mark, thin and high (a grave accent, a left single quote), is
// often read as a double quote, a tilde, a degree sign, an asterisk or a copyright sign: when
// a single quote closes the quotation, it was opened by one ("“a'", "~z'.", "°cat'", "*.'").
// A tilde or a degree sign never opens a word otherwise, so its quotation may run over a few
// words; a double quote only when the quoted text starts with a sign ("-exec ... ;'"), as a
// plural's apostrophe ("the users' files") closes nothing; an asterisk or a copyright sign
// only within one word. The quoted text starts right after the mark (not "~/path"), and the
// closing quote comes before any double quote.
void mendOpeners(QStringList &tokens)
{
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        QString &token = tokens[i];
        if (token.size() < 3)
            continue;
        // "'"{}'": the mark read twice, as both.
        if (singleOpener(token.front()) && doubleQuote(token.at(1)) && closesSingle(token) &&
            !QStringView(token).mid(2).contains(QLatin1Char('"'))) {
            token.remove(1, 1);
            continue;
        }
        // A quotation in brackets: "(**', '?')".
        const qsizetype open = QStringView(u"([").contains(token.front()) ? 1 : 0;
        if (token.size() < open + 3)
            continue;
        const QChar mark = token.at(open);
        const bool wide = mark == QLatin1Char('~') || mark == QChar(0x00B0);
        const bool quote = mark == QLatin1Char('"') || mark == QChar(0x201C);
        if (!wide && !quote && mark != QLatin1Char('*') && mark != QChar(0x00A9))
            continue;
        if (QStringView(u" /'").contains(token.at(open + 1)) || doubleQuote(token.at(open + 1)))
            continue;
        const qsizetype reach = wide || (quote && !token.at(open + 1).isLetter()) ? 6 : 1;
        for (qsizetype j = i; j < tokens.size() && j < i + reach; ++j) {
            const QString &other = tokens.at(j);
            const QStringView inside =
                j == i ? QStringView(other).mid(open + 1) : QStringView(other);
            if (std::any_of(inside.cbegin(), inside.cend(), doubleQuote))
                break;
            // A word opening a single quote of its own ends that one, not ours.
            if (j > i && !other.isEmpty() && singleOpener(other.front()))
                break;
            if (closesSingle(other)) {
                token[open] = QLatin1Char('\'');
                break;
            }
        }
    }
    // "'-quit°", "'-files0-from -°": the closing quote read as a degree sign, a few words after
    // an opening one that nothing closed yet (a degree sign follows a number, "n°" a letter
    // alone). Its opening mark may have been read as a double quote ("\"find ... -quit°"): a
    // degree sign closes no double quotation, so both were single quotes.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        QString &token = tokens[i];
        // The opening mark may also have been read as a closing one ("\u2019-files0-from").
        const bool single =
            token.size() >= 2 && (singleOpener(token.front()) || token.front() == QChar(0x2019));
        const bool asDouble = token.size() >= 2 &&
                              (token.front() == QLatin1Char('"') || token.front() == QChar(0x201C));
        if (!single && !asDouble)
            continue;
        for (qsizetype j = i; j < tokens.size() && j < i + 6; ++j) {
            QString &other = tokens[j];
            if (closesSingle(other) && (j > i || lastMark(other) > 0))
                break;
            const QStringView inside = j == i ? QStringView(other).mid(1) : QStringView(other);
            if (asDouble && std::any_of(inside.cbegin(), inside.cend(), doubleQuote))
                break;
            const qsizetype at = lastMark(other);
            const qsizetype from = j == i ? 2 : 1;
            const auto loneLetter = [&] {
                return other.at(at - 1).isLetter() && (at < 2 || !other.at(at - 2).isLetter());
            };
            if (at >= from && other.at(at) == QChar(0x00B0) && !other.at(at - 1).isDigit() &&
                !other.at(at - 1).isSpace() && !loneLetter()) {
                other[at] = QLatin1Char('\'');
                token[0] = QLatin1Char('\'');
                break;
            }
        }
    }
}

// "\"L'=loop", "\"/'": a single quotation within one word whose opening mark was read as a
// double quote; the single quote closes it where no letter follows (an apostrophe stands
// between letters: "\"don't").
void mendQuotedInWord(QStringList &tokens)
{
    for (QString &token : tokens) {
        if (token.isEmpty())
            continue;
        const qsizetype open = QStringView(u"([").contains(token.front()) ? 1 : 0;
        if (token.size() < open + 3 || !doubleQuote(token.at(open)) ||
            std::count_if(token.cbegin(), token.cend(), doubleQuote) != 1)
            continue;
        for (qsizetype k = open + 2; k < token.size(); ++k) {
            if (!singleCloser(token.at(k)))
                continue;
            if (k + 1 == token.size() || !token.at(k + 1).isLetter())
                token[open] = QLatin1Char('\'');
            break;
        }
    }
}

// "“:help ‘filetype’.": a single quotation closed at the end of a double one, its mark and
// the double one's close together and are read as the single mark alone. A double quotation
// that nothing closes before its sentence ends, holding a single one closed at that end, was
// closed there too.
void mendDoubleCloser(QStringList &tokens)
{
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString &token = tokens.at(i);
        const qsizetype open = token.startsWith(QLatin1Char('(')) ? 1 : 0;
        if (token.size() < open + 2 ||
            (token.at(open) != QLatin1Char('"') && token.at(open) != QChar(0x201C)))
            continue;
        bool single = false;
        for (qsizetype j = i; j < tokens.size() && j < i + 8; ++j) {
            const QString &other = tokens.at(j);
            const QStringView inside =
                j == i ? QStringView(other).mid(open + 1) : QStringView(other);
            if (inside.isEmpty() || std::any_of(inside.cbegin(), inside.cend(), doubleQuote))
                break;
            single = single || singleOpener(inside.front());
            const qsizetype at = lastMark(other);
            const QStringView after = QStringView(other).mid(at + 1);
            const bool ends = j + 1 == tokens.size() ||
                              std::any_of(after.cbegin(), after.cend(),
                                          [](QChar c) { return sentenceEnders.contains(c); });
            // Nor closed later: a quotation of a few sentences.
            const auto closedLater = [&] {
                for (qsizetype k = j + 1; k < tokens.size(); ++k) {
                    const QString &later = tokens.at(k);
                    if (!later.isEmpty() && doubleQuote(later.front()))
                        return false;
                    if (std::any_of(later.cbegin(), later.cend(), doubleQuote))
                        return true;
                }
                return false;
            };
            if (single && at > (j == i ? open + 1 : 0) && singleCloser(other.at(at)) && ends &&
                !closedLater()) {
                tokens[j].insert(at + 1, token.at(open) == QChar(0x201C) ? QChar(0x201D)
                                                                         : QLatin1Char('"'));
                break;
            }
            if (ends)
                break;
        }
    }
}

// "-printO", "-filesO-from": a zero read as the capital O at the end of a run of lower-case
// letters (a capital ends no word of lower case: "fooOpen" goes on after it).
QString mendCapitalO(const QString &token)
{
    QString out = token;
    for (qsizetype k = 2; k < out.size(); ++k) {
        if (out.at(k) != QLatin1Char('O') || !out.at(k - 1).isLower() || !out.at(k - 2).isLower())
            continue;
        if (k + 1 < out.size() && out.at(k + 1).isLetter())
            continue;
        // A word of its own case throughout, with no other capital ("McDonaldO" stays).
        qsizetype start = k;
        while (start > 0 && out.at(start - 1).isLetter())
            --start;
        if (out.at(start).isUpper())
            continue;
        out[k] = QLatin1Char('0');
    }
    return out;
}

// "-1s", "--1ist": an option's letter l read as the digit one right after its dashes, in an
// option of letters (not a number with its unit, "-1px", nor "-1" alone).
QString mendOptionOne(const QString &token)
{
    qsizetype dashes = 0;
    while (dashes < token.size() && dashes < 2 && token.at(dashes) == QLatin1Char('-'))
        ++dashes;
    if (dashes == 0 || dashes + 1 >= token.size() || token.at(dashes) != QLatin1Char('1'))
        return token;
    const auto [a, b] = coreOf(token);
    if (a != 0 || b <= dashes + 1)
        return token;
    const QStringView rest = QStringView(token).mid(dashes + 1, b - dashes - 1);
    if (!std::all_of(rest.cbegin(), rest.cend(),
                     [](QChar c) { return c.isLower() || c == QLatin1Char('-'); }) ||
        !rest.front().isLower())
        return token;
    const QStringView units[] = {u"px", u"pt", u"em", u"ex", u"rem",
                                 u"ms", u"ns", u"us", u"mm", u"cm"};
    if (std::find(std::begin(units), std::end(units), rest) != std::end(units))
        return token;
    QString out = token;
    out[dashes] = QLatin1Char('l');
    return out;
}

// "expr1 -o exprl": a name's number one read as the letter l (or I) at its end, where the text
// has the same name with another number ("expr2"), as names numbered in turn are.
void mendNumbered(QStringList &tokens)
{
    QSet<QString> numbered;
    for (const QString &token : tokens) {
        const auto [a, b] = coreOf(token);
        if (b - a >= 3 && token.at(b - 1).isDigit() && token.at(b - 2).isLetter())
            numbered.insert(token.mid(a, b - a - 1));
    }
    if (numbered.isEmpty())
        return;
    for (QString &token : tokens) {
        const auto [a, b] = coreOf(token);
        if (b - a >= 3 &&
            (token.at(b - 1) == QLatin1Char('l') || token.at(b - 1) == QLatin1Char('I')) &&
            numbered.contains(token.mid(a, b - a - 1)))
            token[b - 1] = QLatin1Char('1');
    }
}

} // namespace

QString TextUnderPointer::mendLetters(const QString &text)
{
    QStringList tokens = text.split(QLatin1Char(' '));
    // "APT: :Get": a double colon read with a space inside it.
    for (qsizetype i = tokens.size() - 1; i > 0; --i) {
        const QString &left = tokens.at(i - 1);
        const QString &right = tokens.at(i);
        if (left.size() > 1 && left.back() == QLatin1Char(':') &&
            left.at(left.size() - 2).isLetterOrNumber() && right.size() > 1 &&
            right.front() == QLatin1Char(':') && right.at(1).isLetterOrNumber()) {
            tokens[i - 1] += right;
            tokens.removeAt(i);
        }
        // "(001. .366)": a range's two dots split the same way.
        else if (left.size() > 1 && left.back() == QLatin1Char('.') &&
                 left.at(left.size() - 2).isDigit() && right.size() > 1 &&
                 right.front() == QLatin1Char('.') && right.at(1).isDigit()) {
            tokens[i - 1] += right;
            tokens.removeAt(i);
        }
    }
    // "[MEMBER. ..]": an ellipsis read with a space inside it.
    const auto dots = [](QStringView token, bool fromEnd) {
        qsizetype n = 0;
        while (n < token.size() && token.at(fromEnd ? token.size() - 1 - n : n) == QLatin1Char('.'))
            ++n;
        return n;
    };
    for (qsizetype i = tokens.size() - 1; i > 0; --i) {
        const QString &left = tokens.at(i - 1);
        const QString &right = tokens.at(i);
        const qsizetype before = dots(left, true);
        const qsizetype after = dots(right, false);
        if (before > 0 && after > 0 && before + after == 3 && left.size() > before &&
            left.at(left.size() - before - 1).isLetterOrNumber() &&
            std::all_of(right.cbegin() + after, right.cend(),
                        [](QChar c) { return QStringView(u")],;:").contains(c); })) {
            tokens[i - 1] += right;
            tokens.removeAt(i);
        }
    }
    mendOpeners(tokens);
    mendQuotedInWord(tokens);
    mendDoubleCloser(tokens);
    mendNumbered(tokens);
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        QString &token = tokens[i];
        if (token.contains(QLatin1Char('/')))
            token = mendSlash(token);
        if (token.contains(QLatin1Char('0')))
            token = mendZero(token);
        // "-print®", "-files®-from": a zero read as the registered sign, which follows a
        // name ("Linux®") and nothing else.
        for (qsizetype k = token.indexOf(QChar(0x00AE)); k >= 0;
             k = token.indexOf(QChar(0x00AE), k + 1)) {
            const bool option =
                token.startsWith(QLatin1Char('-')) && k > 0 && token.at(k - 1).isLower();
            const bool within = k + 1 < token.size() && (token.at(k + 1).isLetterOrNumber() ||
                                                         token.at(k + 1) == QLatin1Char('-'));
            if (option || within)
                token[k] = QLatin1Char('0');
        }
        if (token.contains(QChar(0x00A9)))
            token = mendCopyright(token, i + 1 < tokens.size() ? tokens.at(i + 1) : QString());
        token = mendOrdinal(token);
        if (token.contains(QLatin1Char('O')))
            token = mendCapitalO(token);
        token = mendOptionOne(token);
        // "https://ww.gnu.org": the three w of a host name read as two.
        if (const qsizetype host = token.indexOf(u"://ww."); host >= 0)
            token.insert(host + 3, QLatin1Char('w'));
        // "--Catenate": a long option's first letter read as a capital; long options are
        // lower case.
        if (token.size() > 4 && token.startsWith(u"--") && token.at(2).isUpper() &&
            token.at(3).isLower())
            token[2] = token.at(2).toLower();
        // "-|", "--|ist": an option's letter l read as a bar; a pipe stands apart from an
        // option's dashes.
        if (const qsizetype dashes = token.indexOf(QLatin1Char('|'));
            dashes > 0 && dashes <= 2 &&
            std::all_of(token.cbegin(), token.cbegin() + dashes,
                        [](QChar c) { return c == QLatin1Char('-'); })) {
            const auto [a, b] = coreOf(token);
            const QStringView rest = QStringView(token).mid(dashes + 1, b - dashes - 1);
            if (a == 0 && std::all_of(rest.cbegin(), rest.cend(),
                                      [](QChar c) { return c.isLower() || c == QLatin1Char('-'); }))
                token[dashes] = QLatin1Char('l');
        }
        if (!token.startsWith(QLatin1Char('|')))
            continue;
        // A sentence starts at the text's start or after a word that ends one.
        const bool start = i == 0 || (!tokens.at(i - 1).isEmpty() &&
                                      sentenceEnders.contains(tokens.at(i - 1).back()));
        const QStringView rest = QStringView(token).mid(1);
        const bool alone = rest.isEmpty() && i + 1 < tokens.size() && !tokens.at(i + 1).isEmpty() &&
                           tokens.at(i + 1).front().isLetter();
        const bool glued = allLetters(rest) && std::all_of(rest.cbegin(), rest.cend(),
                                                           [](QChar c) { return c.isLower(); });
        if (start && (alone || glued))
            token[0] = QLatin1Char('I');
    }
    return tokens.join(QLatin1Char(' '));
}

QString TextUnderPointer::paragraphEnd(const QString &text)
{
    if (!text.endsWith(QLatin1Char(',')) || text.count(QLatin1Char(' ')) < 2)
        return text;
    const QStringView last =
        QStringView(text).mid(text.lastIndexOf(QLatin1Char(' ')) + 1).chopped(1);
    if (last.size() < 3 ||
        !std::all_of(last.cbegin(), last.cend(), [](QChar c) { return c.isLower(); }))
        return text;
    return text.chopped(1) + QLatin1Char('.');
}

QString TextUnderPointer::sentenceEnd(const QString &text)
{
    const QStringList chars = graphemes(text);
    const qsizetype end = firstSentenceEnd(chars);
    return end < 0 || end == chars.size() ? text : chars.mid(0, end).join(QString());
}
