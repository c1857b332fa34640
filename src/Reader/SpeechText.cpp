/*
 * Prepares text for reading aloud in separate passes that keep no state between calls. reflow
 * judges line lengths and returns a new string, so positions found before it need not fit its
 * result. sentences takes boundaries from Qt's finder, hands them to splitLong and drops blank
 * pieces; splitPoint then turns a character position into a place to begin within such ranges.
 * words returns ranges of the whole text, while cleanForSpeech alters the text and returns a map
 * leading each unit back to its source index.
 */
#include "Reader/SpeechText.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

// Horizontal white space: what trimming a line removes (line feeds are already gone).
bool isBlank(QChar c)
{
    // Separator_Space also takes in the no-break space.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimBlanks(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

int graphemeCount(QStringView s)
{
    if (s.isEmpty())
        return 0;
    // Plain text is mostly single units: count those without the boundary finder.
    bool simple = true;
    for (QChar c : s) {
        // Combining marks start at U+0300, and line breaks are already gone, so each unit below it
        // is one grapheme. A single higher unit sends the whole line to the finder.
        if (c.unicode() >= 0x300) {
            simple = false;
            break;
        }
    }
    if (simple)
        return int(s.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.data(), int(s.size()));
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// An empty view gives 0, which is neither a letter nor lower case; a lone surrogate comes back as
// its own unit value.
char32_t firstScalar(QStringView s)
{
    if (s.isEmpty())
        return 0;
    if (s.size() > 1 && s[0].isHighSurrogate() && s[1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[0], s[1]);
    return s[0].unicode();
}

char32_t lastScalar(QStringView s)
{
    if (s.isEmpty())
        return 0;
    const qsizetype n = s.size();
    if (n > 1 && s[n - 1].isLowSurrogate() && s[n - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(s[n - 2], s[n - 1]);
    return s[n - 1].unicode();
}

// Closing quotes and brackets count as ends because the full stop often stands just before them.
bool isSentenceEnd(char32_t c)
{
    switch (c) {
    case u'.':
    case u'!':
    case u'?':
    case 0x2026:
    case u':':
    case u';':
    case 0x00BB:
    case u'"':
    case 0x201D:
    case u')':
        return true;
    default:
        return false;
    }
}

bool isCut(QChar c)
{
    const char16_t u = c.unicode();
    return u == u',' || u == u';' || u == u':' || u == 0x2014 || u == 0x2013;
}

// A surrogate unit counts as a space, so it is never a letter.
bool isLetterUnit(QChar c)
{
    return !c.isSurrogate() && c.isLetter();
}

bool isLowerUnit(QChar c)
{
    return !c.isSurrogate() && c.isLower();
}

} // namespace

QString SpeechText::reflow(const QString &text)
{
    QString normalized = text;
    // The pair goes first; otherwise the next replacement would turn it into two line feeds and
    // make a false blank line.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    if (!normalized.contains(u'\n'))
        return normalized;

    const QList<QStringView> lines = QStringView(normalized).split(u'\n');
    QList<QStringView> trimmed;
    QList<int> counts;
    trimmed.reserve(lines.size());
    counts.reserve(lines.size());
    for (QStringView line : lines) {
        trimmed.append(trimBlanks(line));
        counts.append(graphemeCount(trimmed.last()));
    }
    QList<int> sorted = counts;
    std::sort(sorted.begin(), sorted.end());
    const qsizetype n = sorted.size();
    // The 90th percentile stands for the wrap width, so one unusually long line in a long text
    // does not set it: with 20 lines the index is 18, the second longest. Blank lines count as 0.
    const int p90 = sorted[std::min(n - 1, qsizetype(std::floor(0.9 * double(n))))];

    QString out;
    out.reserve(normalized.size());
    out += trimmed[0];
    // The paragraph built so far: the output after its last line feed, and its graphemes.
    qsizetype paragraphStart = 0;
    int paragraph = counts[0];
    for (qsizetype i = 1; i < trimmed.size(); ++i) {
        const QStringView line = trimmed[i];
        if (line.isEmpty()) {
            // A run of blank lines shrinks to one, since nothing is added once the output ends in
            // two line feeds.
            if (!out.endsWith(QStringLiteral("\n\n")))
                out += out.endsWith(u'\n') ? QStringLiteral("\n") : QStringLiteral("\n\n");
            paragraphStart = out.size();
            paragraph = 0;
            continue;
        }
        if (out.isEmpty() || out.endsWith(u'\n')) {
            paragraphStart = out.size();
            out += line;
            paragraph = counts[i];
            continue;
        }
        // This is a view into out, so it has to be read before the branches below change out.
        const QStringView prev = trimBlanks(QStringView(out).mid(paragraphStart));
        const bool lineStartsLower = QChar::isLower(firstScalar(line));
        // "exam-" and "ple" become "example" whatever the line lengths. The letter before the
        // hyphen and the lower-case start keep dashes and list marks out, and paragraph > 1
        // ensures that something stands before the hyphen.
        if (prev.endsWith(u'-') && paragraph > 1 && lineStartsLower &&
            QChar::isLetter(lastScalar(prev.first(prev.size() - 1)))) {
            out.chop(1);
            out += line;
            paragraph += counts[i] - 1;
        } else if (p90 >= 30 && double(paragraph) >= 0.75 * double(p90)) {
            // A line this full was probably broken by wrapping: at a p90 of 60, that means 45
            // graphemes or more. The count spans joined lines, so after one join the length test
            // keeps passing until a new output line starts.
            if (!isSentenceEnd(lastScalar(prev)) || lineStartsLower) {
                out += u' ';
                out += line;
                paragraph += 1 + counts[i];
            } else {
                out += u'\n';
                paragraphStart = out.size();
                out += line;
                paragraph = counts[i];
            }
        } else {
            out += u'\n';
            paragraphStart = out.size();
            out += line;
            paragraph = counts[i];
        }
    }
    return out;
}

TextRanges SpeechText::sentences(const QString &text)
{
    const auto isBlankRange = [&](TextRange range) {
        return QStringView(text).mid(range.location, range.length).trimmed().isEmpty();
    };
    TextRanges ranges;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
    qsizetype start = 0;
    // The finder gives -1 after the last boundary. Each range begins where the one before ended,
    // so trailing spaces belong to the sentence they follow.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const TextRange range{int(start), int(end - start)};
        if (!isBlankRange(range))
            ranges.append(range);
        start = end;
    }
    // A cut can leave a piece of blanks only (splitLong skips plain spaces, not the others).
    TextRanges pieces = splitLong(ranges, text, maxSentence, minSentence);
    pieces.removeIf(isBlankRange);
    return pieces;
}

TextRanges SpeechText::splitLong(const TextRanges &ranges, const QString &text, int maxLen,
                                 int minLen)
{
    TextRanges out;
    out.reserve(ranges.size());
    const auto findCut = [&](int loc, auto &&matches) {
        // Searching backwards makes the piece as long as possible, and the returned length
        // includes the matched character: with limits 160 and 60, a comma at offset 120 gives a
        // piece of 121 units. Zero means no match.
        for (int g = maxLen - 1; g >= minLen; --g) {
            if (loc + g < text.size() && matches(text[loc + g]))
                return g + 1;
        }
        return 0;
    };
    for (TextRange range : ranges) {
        int loc = range.location;
        int len = range.length;
        while (len > maxLen) {
            // Punctuation is tried over the whole window first, so a comma at offset 70 beats a
            // space at 150. With neither, the range stays over-long rather than being cut inside a
            // word.
            int cut = findCut(loc, isCut);
            if (cut == 0)
                cut = findCut(loc, [](QChar c) { return c == u' '; });
            if (cut == 0)
                break;
            out.append({loc, cut});
            const int end = loc + len;
            int j = loc + cut;
            // The skipped spaces belong to neither piece. If nothing follows them, an empty range
            // is appended below, which sentences() removes as blank.
            while (j < end && text[j] == u' ')
                ++j;
            loc = j;
            len = end - j;
        }
        out.append({loc, len});
    }
    return out;
}

SpeechText::SplitPoint SpeechText::splitPoint(const TextRanges &sentences, const QString &text,
                                              int character)
{
    // The list must be in order and not empty. A position in a gap belongs to the sentence before
    // it, and one ahead of the first sentence to the first.
    int k = 0;
    for (int s = 0; s < sentences.size(); ++s) {
        if (sentences[s].location <= character)
            k = s;
        else
            break;
    }
    const int f = sentences[k].location;
    const int end = sentences[k].end();
    const auto isSpace = [&](int p) {
        if (p < 0 || p >= text.size())
            return true;
        const QChar c = text[p];
        return c.isSurrogate() || c.isSpace();
    };
    int i = std::min(std::max(character, f), end);
    // In "Hello big world", position 7 goes back to 6, and the space at 5 goes forward to 6.
    if (std::max(character, f) < end && isSpace(i)) {
        while (i < end && isSpace(i))
            ++i;
    } else {
        while (i > f && !isSpace(i - 1))
            --i;
    }
    // Position 2 of that example walks back to 0, so the whole sentence is read; the same happens
    // when only blanks follow the position and i reaches the end.
    if (i <= f || i >= end)
        return {k, f};
    return {k, i};
}

SpeechText::Cleaned SpeechText::cleanForSpeech(const QString &source)
{
    Cleaned out;
    out.text.reserve(source.size());
    out.map.reserve(source.size());
    const qsizetype n = source.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t u = source[i].unicode();
        if (u != u'\r' && u != u'\n') {
            out.text += source[i];
            out.map.append(int(i));
            ++i;
            continue;
        }
        qsizetype c = i;
        int breaks = 0;
        // The run swallows tabs and spaces after a break, while those before it were already
        // copied: "a\n\n  b" becomes "a\nb" with the map 0, 1, 5.
        while (c < n) {
            const char16_t v = source[c].unicode();
            if (v == u'\r' || v == u'\n')
                ++breaks;
            else if (v != u'\t' && v != u' ')
                break;
            ++c;
        }
        const qsizetype m = out.text.size();
        // "exam-\nple" becomes "example" with the map 0, 1, 2, 3, 6, 7, 8. Requiring a single
        // break keeps a blank line from merging two words.
        const bool joinsWord = breaks == 1 && m >= 2 &&
                               (out.text[m - 1] == u'-' || out.text[m - 1] == QChar(0x00AD)) &&
                               isLetterUnit(out.text[m - 2]) && c < n && isLowerUnit(source[c]);
        if (joinsWord) {
            out.text.chop(1);
            out.map.removeLast();
        } else {
            out.text += u'\n';
            out.map.append(int(i));
        }
        i = c;
    }
    return out;
}

TextRanges SpeechText::words(const QString &text, TextRange range)
{
    const QString s = text.mid(range.location, range.length);
    TextRanges found;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, s);
    qsizetype start = -1;
    // The first pass looks at position 0 without moving, since a word can begin there. One
    // boundary can end a word and start the next, so the end is handled first.
    for (qsizetype p = 0; p >= 0; p = finder.toNextBoundary()) {
        const auto reasons = finder.boundaryReasons();
        if (start >= 0 && (reasons & QTextBoundaryFinder::EndOfItem)) {
            found.append({int(start), int(p - start)});
            start = -1;
        }
        if (reasons & QTextBoundaryFinder::StartOfItem)
            start = p;
    }
    // Graphemes left outside every word (ideographs, kana, emoji) become words of their own.
    TextRanges words;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, s);
    qsizetype from = 0;
    qsizetype next = 0;
    for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
        // Words ending at or before this grapheme go out first, which keeps the result in text
        // order. "Hi", a space and an emoji of two units give {0, 2} and {3, 2}, each shifted by
        // range.location.
        while (next < found.size() && found[next].end() <= from) {
            words.append({range.location + found[next].location, found[next].length});
            ++next;
        }
        const bool inWord = next < found.size() && found[next].location <= from;
        if (!inWord) {
            const char32_t c = firstScalar(QStringView(s).mid(from, to - from));
            const auto category = QChar::category(c);
            const bool visible = QChar::isLetterOrNumber(c) || category == QChar::Symbol_Other ||
                                 category == QChar::Symbol_Math;
            if (visible)
                words.append({range.location + int(from), int(to - from)});
        }
        from = to;
    }
    // A word that reaches the end of the text is still waiting here, as no later grapheme sent it
    // out.
    for (; next < found.size(); ++next)
        words.append({range.location + found[next].location, found[next].length});
    return words;
}
