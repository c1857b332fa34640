#include "ocr/TextUnderPointer.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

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

bool belongTogether(const QRectF &a, const QRectF &b)
{
    const double overlap = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    const bool across =
        overlap > 0.4 * std::min(a.width(), b.width()) || std::abs(a.left() - b.left()) < 0.03;
    const double gap = std::max(minY(a) - maxY(b), minY(b) - maxY(a));
    const double taller = std::max(a.height(), b.height());
    const bool close = gap < 0.9 * taller;
    const bool similar = std::abs(a.height() - b.height()) < 0.6 * taller;
    return across && close && similar;
}

// Only the Unicode space separators and the tab count as blank here, not line breaks.
bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    });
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

} // namespace

std::optional<QString> TextUnderPointer::choose(const QList<RecognizedLine> &recognized, QPointF p,
                                                const QString &mode, Clip &clip)
{
    QList<const RecognizedLine *> lines;
    for (const RecognizedLine &line : recognized) {
        if (!isBlank(line.text))
            lines.append(&line);
    }
    if (lines.isEmpty())
        return std::nullopt;

    qsizetype best = 0;
    double bestDistance = distance(lines.first()->box, p);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const double d = distance(lines.at(i)->box, p);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (bestDistance > maxDistance)
        return std::nullopt;

    QList<bool> member(lines.size(), false);
    member[best] = true;
    for (bool grew = true; grew;) {
        grew = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (member.at(i))
                continue;
            for (qsizetype j = 0; j < lines.size(); ++j) {
                if (member.at(j) && belongTogether(lines.at(i)->box, lines.at(j)->box)) {
                    member[i] = true;
                    grew = true;
                    break;
                }
            }
        }
    }
    QList<const RecognizedLine *> paragraph;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (member.at(i))
            paragraph.append(lines.at(i));
    }
    std::stable_sort(paragraph.begin(), paragraph.end(),
                     [](auto *a, auto *b) { return a->box.center().y() > b->box.center().y(); });

    for (const RecognizedLine *line : paragraph) {
        if (line->box.right() > 0.985 || line->box.left() < 0.012)
            clip.width = true;
        if (minY(line->box) < 0.015)
            clip.height = true;
    }

    QStringList texts;
    if (mode == QLatin1String("paragraph")) {
        for (const RecognizedLine *line : paragraph)
            texts.append(line->text);
        return texts.join(QLatin1Char(' '));
    }

    const RecognizedLine *bestLine = lines.at(best);
    const QString tail = tailFrom(*bestLine, p.x());
    if (mode == QLatin1String("word")) {
        const QString word = trimmedWord(tail);
        if (word.isEmpty())
            return std::nullopt;
        return word;
    }

    texts.append(tail);
    const qsizetype at = paragraph.indexOf(bestLine);
    for (qsizetype i = at + 1; i < paragraph.size(); ++i)
        texts.append(paragraph.at(i)->text);
    const QString text = texts.join(QLatin1Char(' '));
    return mode == QLatin1String("sentence") ? sentenceEnd(text) : text;
}

QString TextUnderPointer::sentenceEnd(const QString &text)
{
    const QStringList chars = graphemes(text);
    const auto isRunChar = [](const QString &g) {
        return isOneOf(g, sentenceEnders) || isOneOf(g, closers);
    };
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (!isOneOf(chars.at(i), sentenceEnders))
            continue;
        qsizetype end = i + 1;
        while (end < chars.size() && isRunChar(chars.at(end)))
            ++end;
        if (end == chars.size())
            return text;
        if (chars.at(end) == QLatin1String(" "))
            return chars.mid(0, end).join(QString());
    }
    return text;
}
