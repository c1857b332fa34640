// The text under the pointer on rendered screens of real prose: 24 screens of 900 × 440 px
// (twelve layouts, each in Italian and in English, prose from the manual pages in
// bench/ocr_screens), pointer positions on words of their blocks, each read in the four modes
// through OCRReader::recognize as a read of the default area calls it. Prints the character
// error rate, the exact answers and the median time per mode and language.
//   bench_ocr_screens [--verbose] [--save DIR] [--only NAME] [--languages ita+eng]
//                     [--engines N] [--dump] [--phases] [--lines FILE] [--truth]
//                     [--no-pages] [--text-scale F]
// --engines reads the lines of a call with N engines at once (2, as reads do); --dump prints every
// line read; --phases times the scaling, the layout pass and the reading of every line, and per
// mode the reads' layout pass and line reading, with the lines read and those taken from the
// rows read ahead during the layout pass; --lines reads every line of a screen once and keeps
// them in FILE, so that a run after a change to the choice alone takes seconds (its times then
// measure the choice, not the recogniser). Quotes, apostrophes and the grave accent used as an
// opening quote (man pages' `word') are compared as their plain ASCII forms: the recogniser may
// give either. --truth prints every pointer position with its expected answers and reads nothing: a
// change to how the answers are built shows as a diff of two such runs. --text-scale draws the
// prose screens with every font and every measure of their layouts times F (1 by default), as
// the same programs look with smaller text or a desktop scaled up; the manual pages' terminal
// screens stay as they are.

#include "EditDistance.h"
#include "ocr/OCRReader.h"
#include "ocr/TextUnderPointer.h"
#include "platform/TesseractRecognizer.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <numeric>

namespace {

struct Word
{
    QString text;
    QRect rect;
    // The word goes on without a space on the next line: a word broken at its own hyphen.
    bool joinNext = false;
};

// One block a person sees as one paragraph; its truth is its whole visible words.
struct Block
{
    QList<Word> words;
    bool target = true;
};

struct Screen
{
    QString name;
    QString language;
    QImage image;
    QList<Block> blocks;
};

const QStringView wordPunctuation = u".,;:!?\"'()[]{}\u00AB\u00BB\u201C\u201D\u2018\u2019\u2026";

QString plain(QString text)
{
    text.replace(QChar(0x2019), QLatin1Char('\'')).replace(QChar(0x2018), QLatin1Char('\''));
    text.replace(QChar(0x201C), QLatin1Char('"')).replace(QChar(0x201D), QLatin1Char('"'));
    text.replace(QChar(0x00B4), QLatin1Char('\'')).replace(QLatin1Char('`'), QLatin1Char('\''));
    // The typographic hyphen groff breaks words with.
    text.replace(QChar(0x2010), QLatin1Char('-'));
    return text;
}

QString trimmedWord(const QString &word)
{
    qsizetype a = 0;
    qsizetype b = word.size();
    while (a < b && wordPunctuation.contains(word.at(a)))
        ++a;
    while (b > a && wordPunctuation.contains(word.at(b - 1)))
        --b;
    return word.mid(a, b - a);
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Paragraphs of prose in one language, handed out in turn from a starting point.
class Prose
{
public:
    Prose(const QString &path, int start)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            qFatal("cannot read %s", qPrintable(path));
        m_paragraphs =
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        m_next = start % m_paragraphs.size();
    }
    // At least `minChars` characters: consecutive paragraphs joined.
    QString paragraph(int minChars)
    {
        QString text;
        while (text.size() < minChars) {
            if (!text.isEmpty())
                text += QLatin1Char(' ');
            text += m_paragraphs.at(m_next);
            m_next = (m_next + 1) % m_paragraphs.size();
        }
        return text;
    }
    // A few words of the next paragraph, without its final punctuation: a heading or a label.
    QString title(int words)
    {
        QStringList parts = paragraph(1).split(QLatin1Char(' '));
        QString out = parts.mid(0, words).join(QLatin1Char(' '));
        while (!out.isEmpty() && wordPunctuation.contains(out.back()))
            out.chop(1);
        return out;
    }

private:
    QStringList m_paragraphs;
    int m_next = 0;
};

QFont font(const QString &family, int px, bool bold = false)
{
    QFont f(family);
    f.setPixelSize(px);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// Draws a paragraph into a box and keeps its words' places.
class Canvas
{
public:
    explicit Canvas(Screen &screen)
        : m_screen(screen)
        , m_painter(&screen.image)
    {
        m_painter.setRenderHint(QPainter::Antialiasing);
        m_painter.setRenderHint(QPainter::TextAntialiasing);
    }
    QPainter &painter() { return m_painter; }

    // `text` wrapped at `width` from (x, y) down, at most `maxLines` lines and never below
    // `bottom`; returns the y below the last line.
    int text(const QString &text, const QFont &f, QColor color, int x, int y, int width,
             double lineHeight = 1.4, bool justify = false, int maxLines = 1000, int bottom = 10000,
             bool target = true)
    {
        const QFontMetrics metrics(f);
        const int pitch = int(metrics.height() * lineHeight);
        QList<QStringList> lines;
        QStringList line;
        int used = 0;
        const int space = metrics.horizontalAdvance(QLatin1Char(' '));
        for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const int w = metrics.horizontalAdvance(word);
            if (!line.isEmpty() && used + space + w > width) {
                lines.append(line);
                line.clear();
                used = 0;
            }
            used += (line.isEmpty() ? 0 : space) + w;
            line.append(word);
        }
        if (!line.isEmpty())
            lines.append(line);
        Block block;
        block.target = target;
        m_painter.setFont(f);
        m_painter.setPen(color);
        int top = y;
        for (qsizetype i = 0; i < lines.size() && i < maxLines; ++i) {
            if (top + metrics.height() > bottom)
                break;
            const QStringList &words = lines.at(i);
            int natural = 0;
            for (const QString &word : words)
                natural += metrics.horizontalAdvance(word);
            const bool spread = justify && i + 1 < lines.size() && words.size() > 1;
            const double gap = spread ? double(width - natural) / (words.size() - 1) : space;
            double left = x;
            for (const QString &word : words) {
                const int w = metrics.horizontalAdvance(word);
                m_painter.drawText(QPointF(left, top + metrics.ascent()), word);
                block.words.append(Word{word, QRect(int(left), top, w, metrics.height())});
                left += w + gap;
            }
            top += pitch;
        }
        m_screen.blocks.append(block);
        return top;
    }

private:
    Screen &m_screen;
    QPainter m_painter;
};

// The prose screens' scale (--text-scale): their fonts and their layouts' own measures grow or
// shrink alike, as one program looks at another scaling of the desktop; the screen stays 900 ×
// 440 px, so widths that span it are what is left beside the scaled margins.
double textScale = 1;

int sc(double v)
{
    return int(std::lround(v * textScale));
}

// A limit given as y on the unscaled screen, kept at its scaled distance from the bottom.
int fromBottom(int y)
{
    return 440 - sc(440 - y);
}

QFont proseFont(const QString &family, int px, bool bold = false)
{
    return font(family, sc(px), bold);
}

Screen blank(const QString &name, const QString &language, QColor background)
{
    Screen s{name, language, QImage(900, 440, QImage::Format_RGB32), {}};
    s.image.fill(background);
    return s;
}

Screen article(Prose &prose, const QString &lang, bool dark)
{
    Screen s =
        blank(dark ? u"dark mode"_qs : u"article"_qs, lang, dark ? QColor(0x1e1e1e) : Qt::white);
    Canvas c(s);
    const QString family = dark ? u"Liberation Sans"_qs : u"DejaVu Sans"_qs;
    const int width = 900 - 2 * sc(40);
    int y = c.text(prose.title(5), proseFont(family, 26, true), dark ? Qt::white : QColor(0x111111),
                   sc(40), sc(22), width);
    y += sc(4);
    while (y < fromBottom(400)) {
        y = c.text(prose.paragraph(300), proseFont(family, 15),
                   dark ? QColor(0xd4d4d4) : QColor(0x222222), sc(40), y, width, 1.45, false, 1000,
                   fromBottom(430));
        y += sc(14);
    }
    return s;
}

Screen serif(Prose &prose, const QString &lang)
{
    Screen s = blank(u"justified serif"_qs, lang, QColor(0xfffdf7));
    Canvas c(s);
    QFont heading = proseFont(u"Liberation Serif"_qs, 21, true);
    heading.setItalic(true);
    const int width = 900 - 2 * sc(60);
    int y = c.text(prose.title(4), heading, Qt::black, sc(60), sc(20), width);
    y += sc(6);
    while (y < fromBottom(400)) {
        y = c.text(prose.paragraph(280), proseFont(u"Liberation Serif"_qs, 17), QColor(0x202020),
                   sc(60), y, width, 1.3, true, 1000, fromBottom(432));
        y += sc(9);
    }
    return s;
}

Screen dialog(Prose &prose, const QString &lang)
{
    Screen s = blank(u"dialog"_qs, lang, QColor(0xd8d8d8));
    Canvas c(s);
    // The dialog keeps its place in the middle of the screen.
    const auto xAt = [](int v) { return 450 + sc(v - 450); };
    const auto yAt = [](int v) { return 220 + sc(v - 220); };
    QPainter &p = c.painter();
    p.setPen(QColor(0xa0a0a0));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(xAt(120), yAt(40), sc(660), sc(360)), 8 * textScale, 8 * textScale);
    p.setBrush(QColor(0xf0f0f0));
    p.drawRect(QRectF(xAt(121), yAt(41), sc(658), sc(32)));
    c.text(prose.title(3), proseFont(u"Liberation Sans"_qs, 14, true), QColor(0x333333), xAt(140),
           yAt(48), sc(600));
    p.setBrush(QColor(0xf5a623));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(xAt(150), yAt(100), sc(44), sc(44)));
    int y = c.text(prose.paragraph(200), proseFont(u"Liberation Sans"_qs, 15, true),
                   QColor(0x111111), xAt(220), yAt(100), sc(520), 1.35, false, 4);
    y += sc(12);
    c.text(prose.paragraph(220), proseFont(u"Liberation Sans"_qs, 13), QColor(0x555555), xAt(220),
           y, sc(520), 1.4, false, 5);
    const QStringList buttons = lang == QLatin1String("it")
                                    ? QStringList{u"Annulla"_qs, u"Salva"_qs}
                                    : QStringList{u"Cancel"_qs, u"Save"_qs};
    for (int i = 0; i < 2; ++i) {
        const QRectF r(xAt(560 + i * 104), yAt(346), sc(92), sc(32));
        p.setPen(QColor(0x8a8a8a));
        p.setBrush(i ? QColor(0x2a6ad8) : QColor(0xf6f6f6));
        p.drawRoundedRect(r, 5 * textScale, 5 * textScale);
        c.text(buttons.at(i), proseFont(u"Liberation Sans"_qs, 14), i ? Qt::white : Qt::black,
               int(r.x()) + sc(18), int(r.y()) + sc(7), sc(80), 1.2, false, 1, 1000, false);
    }
    return s;
}

Screen columns(Prose &prose, const QString &lang)
{
    Screen s = blank(u"two columns"_qs, lang, Qt::white);
    Canvas c(s);
    c.text(prose.title(5), proseFont(u"DejaVu Serif"_qs, 22, true), Qt::black, sc(30), sc(16),
           900 - 2 * sc(30));
    const int width = (900 - 2 * sc(30) - sc(40)) / 2;
    for (int col = 0; col < 2; ++col) {
        int y = sc(60);
        while (y < fromBottom(400)) {
            y = c.text(prose.paragraph(220), proseFont(u"Liberation Sans"_qs, 14), QColor(0x1a1a1a),
                       sc(30) + col * (width + sc(40)), y, width, 1.4, false, 1000,
                       fromBottom(432));
            y += sc(12);
        }
    }
    return s;
}

Screen cards(Prose &prose, const QString &lang)
{
    Screen s = blank(u"cards"_qs, lang, QColor(0xeef0f3));
    Canvas c(s);
    // Three cards across the screen.
    const int card = (900 - 2 * sc(20) - 2 * sc(16)) / 3;
    for (int i = 0; i < 3; ++i) {
        const int x = sc(20) + i * (card + sc(16));
        QPainter &p = c.painter();
        p.setPen(QColor(0xd0d4da));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(x, sc(50), card, fromBottom(390) - sc(50)), 10 * textScale,
                          10 * textScale);
        const int y = c.text(prose.title(3), proseFont(u"DejaVu Sans"_qs, 17, true),
                             QColor(0x111111), x + sc(16), sc(66), card - 2 * sc(16));
        c.text(prose.paragraph(160), proseFont(u"DejaVu Sans"_qs, 13), QColor(0x333333), x + sc(16),
               y + sc(6), card - 2 * sc(16), 1.4, false, 12, fromBottom(380));
    }
    return s;
}

Screen sidebar(Prose &prose, const QString &lang)
{
    Screen s = blank(u"sidebar"_qs, lang, Qt::white);
    Canvas c(s);
    c.painter().fillRect(QRect(0, 0, sc(210), 440), QColor(0xf2f2f2));
    for (int i = 0; i < 10; ++i)
        c.text(prose.title(2), proseFont(u"Liberation Sans"_qs, 14), QColor(0x2255aa), sc(20),
               sc(20 + i * 40), sc(180), 1.2, false, 1);
    const int width = 900 - sc(240) - sc(40);
    int y = c.text(prose.title(4), proseFont(u"Liberation Sans"_qs, 24, true), Qt::black, sc(240),
                   sc(18), width);
    y += sc(6);
    while (y < fromBottom(400)) {
        y = c.text(prose.paragraph(250), proseFont(u"Liberation Sans"_qs, 14), QColor(0x222222),
                   sc(240), y, width, 1.45, false, 1000, fromBottom(432));
        y += sc(12);
    }
    return s;
}

Screen settings(Prose &prose, const QString &lang)
{
    Screen s = blank(u"settings list"_qs, lang, Qt::white);
    Canvas c(s);
    // The texts leave room for the switches at the right.
    const int width = 900 - sc(260);
    int y = sc(14);
    while (y < fromBottom(360)) {
        const int top = y;
        y = c.text(prose.title(3), proseFont(u"DejaVu Sans"_qs, 14, true), QColor(0x111111), sc(30),
                   y, width);
        y = c.text(prose.paragraph(90), proseFont(u"DejaVu Sans"_qs, 12), QColor(0x6a6a6a), sc(30),
                   y + sc(2), width, 1.35, false, 2, fromBottom(432));
        QPainter &p = c.painter();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x34c759));
        p.drawRoundedRect(QRectF(900 - sc(100), top + sc(6), sc(44), sc(24)), 12 * textScale,
                          12 * textScale);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(900 - sc(78), top + sc(8), sc(20), sc(20)));
        y += sc(10);
        p.setPen(QColor(0xe0e0e0));
        p.drawLine(sc(20), y, 900 - sc(20), y);
        y += sc(10);
    }
    return s;
}

Screen chat(Prose &prose, const QString &lang)
{
    Screen s = blank(u"chat bubbles"_qs, lang, Qt::white);
    Canvas c(s);
    const int widest = sc(500);
    int y = sc(14);
    for (int i = 0; y < fromBottom(340); ++i) {
        const bool mine = i % 2;
        const QFont f = proseFont(u"DejaVu Sans"_qs, 14);
        const QString text = prose.paragraph(60);
        const QFontMetrics metrics(f);
        const int width = std::min(widest, metrics.horizontalAdvance(text) + sc(4));
        const int lines =
            std::min(4, int(std::ceil(double(metrics.horizontalAdvance(text)) / widest * 1.1)));
        const int height = int(lines * metrics.height() * 1.3) + sc(18);
        const int x = mine ? 900 - sc(30) - width - sc(28) : sc(30);
        QPainter &p = c.painter();
        p.setPen(Qt::NoPen);
        p.setBrush(mine ? QColor(0x0b84ff) : QColor(0xe9e9eb));
        p.drawRoundedRect(QRectF(x, y, width + sc(28), height), 16 * textScale, 16 * textScale);
        c.text(text, f, mine ? Qt::white : Qt::black, x + sc(14), y + sc(9), width, 1.3, false,
               lines, y + height - sc(4));
        y += height + sc(14);
    }
    return s;
}

Screen terminal(Prose &prose, const QString &lang)
{
    Screen s = blank(u"terminal pager"_qs, lang, QColor(0x1d1f21));
    Canvas c(s);
    const QFont mono = proseFont(u"DejaVu Sans Mono"_qs, 14);
    const QFontMetrics metrics(mono);
    const int row = metrics.height();
    c.text(lang == QLatin1String("it") ? u"DESCRIZIONE"_qs : u"DESCRIPTION"_qs,
           proseFont(u"DejaVu Sans Mono"_qs, 14, true), QColor(0xffffff), sc(6), sc(4),
           900 - sc(20), 1.0);
    int y = sc(4) + row;
    while (y < 440 - 3 * row) {
        y = c.text(prose.paragraph(200), mono, QColor(0xc5c8c6),
                   sc(6) + 7 * metrics.horizontalAdvance(u'x'), y, 900 - sc(100), 1.0, false, 1000,
                   440 - 2 * row);
        y += row;
    }
    const int bar = 440 - row - sc(4);
    c.painter().fillRect(QRect(0, bar, 900, row), QColor(0xc5c8c6));
    c.text(lang == QLatin1String("it")
               ? u"Pagina di manuale vim(1) riga 1 (premere h per aiuto o q per uscire)"_qs
               : u"Manual page vim(1) line 1 (press h for help or q to quit)"_qs,
           mono, QColor(0x1d1f21), sc(6), bar, 900 - sc(20), 1.0, false, 1, 1000, false);
    return s;
}

Screen grey(Prose &prose, const QString &lang)
{
    Screen s = blank(u"low-contrast grey"_qs, lang, QColor(0xfafafa));
    Canvas c(s);
    const int width = 900 - 2 * sc(50);
    int y = c.text(prose.title(4), proseFont(u"DejaVu Sans"_qs, 20), QColor(0x8a8a8a), sc(50),
                   sc(20), width);
    y += sc(6);
    while (y < fromBottom(400)) {
        y = c.text(prose.paragraph(260), proseFont(u"DejaVu Sans"_qs, 14), QColor(0x9c9c9c), sc(50),
                   y, width, 1.5, false, 1000, fromBottom(432));
        y += sc(14);
    }
    return s;
}

Screen cut(Prose &prose, const QString &lang)
{
    Screen s = blank(u"cut by the edges"_qs, lang, Qt::white);
    Canvas c(s);
    const QFont f = proseFont(u"Liberation Sans"_qs, 15);
    const int pitch = int(QFontMetrics(f).height() * 1.45);
    // The first two lines lie above the screen: the cut falls between lines.
    int y = -2 * pitch + (pitch - QFontMetrics(f).height()) / 2;
    while (y < fromBottom(400)) {
        y = c.text(prose.paragraph(500), f, QColor(0x222222), -sc(64), y, 900 + sc(64) + sc(66),
                   1.45, false, 1000, fromBottom(436));
        y += sc(16);
    }
    return s;
}

// Manual pages as a terminal shows them (bench/ocr_screens/pages_*.txt): monospaced rows at fixed
// columns, justified, definition lists with the term in its own column, long words broken at
// their own hyphens. The blocks are what a person reads as one paragraph: a term beside its text
// is a block of its own.
class Pages
{
public:
    explicit Pages(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            qFatal("cannot read %s", qPrintable(path));
        for (const QString &page : QString::fromUtf8(file.readAll()).split(u"\n\f\n"_qs))
            m_pages.append(page.split(QLatin1Char('\n')));
    }
    const QList<QStringList> &pages() const { return m_pages; }

private:
    QList<QStringList> m_pages;
};

qsizetype indentOf(const QString &line)
{
    qsizetype i = 0;
    while (i < line.size() && line.at(i) == QLatin1Char(' '))
        ++i;
    return i == line.size() ? -1 : i;
}

// The column where a line's text goes on after its first gap of two spaces or more, -1 if none.
qsizetype afterGap(const QString &line)
{
    const qsizetype gap = line.indexOf(u"  "_qs, std::max<qsizetype>(0, indentOf(line)));
    if (gap <= 0)
        return -1;
    qsizetype i = gap;
    while (i < line.size() && line.at(i) == QLatin1Char(' '))
        ++i;
    return i < line.size() ? i : -1;
}

// A word broken across lines: a letter and a hyphen (groff's own, U+2010, or ASCII) at the end.
bool endsInHyphen(const QString &text)
{
    return text.size() > 1 && (text.back() == QLatin1Char('-') || text.back() == QChar(0x2010)) &&
           text.at(text.size() - 2).isLetter();
}

struct Terminal
{
    QString name;
    QString family;
    int px;
    QColor background, foreground;
    int left;
};

// `rows` lines of a page from `first` on, drawn with their columns from x = `look.left`.
Screen terminalPage(const Terminal &look, const QString &lang, const QStringList &page,
                    qsizetype first)
{
    Screen s = blank(look.name, lang, look.background);
    Canvas c(s);
    QPainter &painter = c.painter();
    const QFont f = font(look.family, look.px);
    const QFontMetricsF metrics(f);
    const double column = metrics.horizontalAdvance(QLatin1Char('x'));
    const int row = int(std::ceil(metrics.height()));
    painter.setFont(f);
    painter.setPen(look.foreground);
    const qsizetype rows = (440 - 4) / row;
    // The page's right margin, where its justified lines end: the commonest line length. A
    // filled line reaches it, or would have but for the next word.
    QMap<qsizetype, int> lengths;
    for (const QString &line : page)
        ++lengths[line.size()];
    qsizetype width = 0;
    for (auto it = lengths.cbegin(); it != lengths.cend(); ++it) {
        if (it.key() > 0 && (!width || it.value() > lengths.value(width)))
            width = it.key();
    }
    const auto firstWord = [](const QString &line) {
        const qsizetype start = std::max<qsizetype>(0, indentOf(line));
        const qsizetype end = line.indexOf(QLatin1Char(' '), start);
        return (end < 0 ? line.size() : end) - start;
    };

    Block *open = nullptr;
    qsizetype openIndent = -1;
    const auto startBlock = [&](qsizetype indent) {
        s.blocks.append(Block{});
        open = &s.blocks.last();
        openIndent = indent;
    };
    for (qsizetype r = 0; r < rows && first + r < page.size(); ++r) {
        const QString &line = page.at(first + r);
        const int top = 4 + int(r * row);
        if (indentOf(line) < 0) {
            open = nullptr;
            continue;
        }
        // The column where the text of this line's paragraph runs: the next line's indent when
        // it is deeper and this line has a word starting there after two spaces (a term beside
        // its text).
        qsizetype body = indentOf(line);
        // The indent of the next line with text, and the column of a definition's text beside
        // its term: where the text goes on after two spaces at a column that lines nearby
        // start at.
        qsizetype next = -1;
        for (qsizetype k = first + r + 1; k < page.size() && next < 0 && k <= first + r + 2; ++k)
            next = indentOf(page.at(k));
        qsizetype beside = -1;
        const qsizetype gap = afterGap(line);
        const qsizetype near = std::max<qsizetype>(0, first + r - 6);
        const qsizetype far = std::min<qsizetype>(page.size(), first + r + 7);
        for (qsizetype k = near; gap > 0 && k < far && beside < 0; ++k) {
            if (k != first + r && indentOf(page.at(k)) == gap)
                beside = gap;
        }
        // A table of one-line definitions: rows nearby with their terms of a few words at this
        // line's indent and their texts at its column three spaces or more on, none of them a
        // filled line, nor the gap a sentence's end.
        const qsizetype termEnd = gap > 0 ? line.indexOf(u"  "_qs, body) : -1;
        const bool tableRow = termEnd > body && gap - termEnd >= 3 && line.size() < width - 1 &&
                              line.mid(body, termEnd - body).count(QLatin1Char(' ')) < 3 &&
                              !QStringView(u".!?:;").contains(line.at(termEnd - 1));
        for (qsizetype k = near; tableRow && k < far && beside < 0; ++k) {
            const QString &other = page.at(k);
            if (k != first + r && indentOf(other) == body && afterGap(other) == gap &&
                other.size() < width - 1)
                beside = gap;
        }
        // A term exactly as wide as its column, one space before its text: the next line goes
        // on at that column, and a term nearby has its text there too, beside it or on the
        // line below a short term of its own. The term is no section heading and no list of
        // alternatives ("-t, --target"), and the text beside it runs on for a few words.
        if (beside < 0 && body > 0 && next > body + 1 && next < line.size() &&
            line.at(next - 1) == QLatin1Char(' ') && line.at(next - 2) != QLatin1Char(' ') &&
            line.at(next - 2) != QLatin1Char(',') && line.at(next) != QLatin1Char(' ') &&
            !line.mid(body, next - 1 - body).contains(QLatin1Char(' ')) &&
            line.mid(next).simplified().count(QLatin1Char(' ')) >= 2) {
            for (qsizetype k = std::max<qsizetype>(0, first + r - 8);
                 k < std::min<qsizetype>(page.size(), first + r + 9) && beside < 0; ++k) {
                const QString &other = page.at(k);
                if (k == first + r || indentOf(other) != body)
                    continue;
                // A short row starting a paragraph, its text below it.
                const bool ownRow = afterGap(other) < 0 && other.size() - body <= 30 &&
                                    (k == 0 || indentOf(page.at(k - 1)) != body) &&
                                    k + 1 < page.size() && indentOf(page.at(k + 1)) == next;
                if (afterGap(other) == next || ownRow)
                    beside = next;
            }
        }
        // Justified lines are padded with wider gaps, and one may end where a nearby line starts.
        // A term's text goes on at its own column on the next line; a text of one line opens its
        // paragraph. A list may also run without blank lines: then the row beside has its text at
        // the same column.
        if (beside > body) {
            const qsizetype at = first + r;
            const auto row = [&](qsizetype k) {
                return k >= 0 && k < page.size() && indentOf(page.at(k)) == body &&
                       afterGap(page.at(k)) == beside;
            };
            const qsizetype below = at + 1 < page.size() ? indentOf(page.at(at + 1)) : -1;
            const qsizetype above = at > 0 ? indentOf(page.at(at - 1)) : -1;
            const bool list =
                below >= 0 ? below == beside || row(at + 1) : above != body || row(at - 1);
            if (!list)
                beside = -1;
        }
        const bool term = beside > body;
        if (term)
            next = beside;
        if (term) {
            startBlock(body);
            body = next;
            open = nullptr;
        }
        for (qsizetype i = indentOf(line); i < line.size();) {
            if (line.at(i) == QLatin1Char(' ')) {
                ++i;
                continue;
            }
            qsizetype end = i;
            while (end < line.size() && line.at(end) != QLatin1Char(' '))
                ++end;
            if (term && i == body)
                startBlock(body);
            else if (!open || (i == indentOf(line) && i != openIndent))
                startBlock(i);
            const QString word = line.mid(i, end - i);
            const double x = look.left + i * column;
            painter.drawText(QPointF(x, top + metrics.ascent()), word);
            open->words.append(
                Word{word, QRectF(x, top, (end - i) * column, metrics.height()).toAlignedRect()});
            i = end;
        }
        // A filled first line (the next one's first word would not fit on it) with the lines
        // below it indented deeper is a hanging indent, one paragraph; any other is a heading or
        // a term on a line of its own.
        if (!term && open && indentOf(line) > 0 && next > indentOf(line) &&
            line.size() + 1 +
                    firstWord(first + r + 1 < page.size() ? page.at(first + r + 1) : QString()) >
                width)
            openIndent = next;
        // A word broken at its own hyphen goes on at the start of the next line.
        const QString nextLine = first + r + 1 < page.size() ? page.at(first + r + 1) : QString();
        const QString &last = open ? open->words.last().text : QString();
        if (open && endsInHyphen(last) && indentOf(nextLine) == openIndent &&
            nextLine.at(openIndent).isLetter())
            open->words.last().joinNext = true;
    }
    // Headings and blocks of one short word are not what a person points at to read.
    for (Block &block : s.blocks)
        block.target = block.words.size() > 1;
    return s;
}

// The rows where a screen starts: around every word broken at a hyphen, around terms beside
// their text, and at even steps through the pages.
QList<Screen> terminalScreens(const Pages &pages, const QString &lang)
{
    const QList<Terminal> looks = {
        {u"man light"_qs, u"DejaVu Sans Mono"_qs, 14, Qt::white, QColor(0x1a1a1a), 6},
        {u"man dark"_qs, u"Liberation Mono"_qs, 15, QColor(0x300a24), QColor(0xeeeeec), 4},
        // Wider than the area on both sides: the read area lies inside a wide terminal.
        {u"man cut"_qs, u"DejaVu Sans Mono"_qs, 17, QColor(0x1d1f21), QColor(0xc5c8c6), -50},
    };
    QList<Screen> out;
    int look = 0;
    for (const QStringList &page : pages.pages()) {
        // One screen for the words broken in each stretch of about a screen's rows.
        for (qsizetype r = 0, shown = -100; r < page.size(); ++r) {
            const QString &line = page.at(r);
            if (!endsInHyphen(line) || r < shown + 24)
                continue;
            shown = r;
            out.append(
                terminalPage(looks.at(look++ % 2), lang, page, std::max<qsizetype>(0, r - 8)));
            out.last().name += u" hyphen"_qs;
        }
        for (qsizetype r = 12; r + 20 < page.size(); r += 90) {
            out.append(terminalPage(looks.at(look++ % 2), lang, page, r));
            out.last().name += u" terms"_qs;
            out.append(terminalPage(looks.at(2), lang, page, r + 40));
        }
    }
    return out;
}

bool visible(const QRect &r)
{
    return r.left() >= 1 && r.right() <= 898 && r.top() >= 0 && r.bottom() <= 439;
}

struct Pointer
{
    qsizetype block;
    qsizetype word;
};

QList<Pointer> pointers(const Screen &screen, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<Pointer> out;
    for (qsizetype b = 0; b < screen.blocks.size(); ++b) {
        const Block &block = screen.blocks.at(b);
        QList<qsizetype> candidates;
        for (qsizetype w = 0; w < block.words.size(); ++w) {
            if (visible(block.words.at(w).rect) && !trimmedWord(block.words.at(w).text).isEmpty())
                candidates.append(w);
        }
        if (!block.target || candidates.isEmpty())
            continue;
        out.append(Pointer{b, candidates.at(random.bounded(int(candidates.size())))});
    }
    // About six a screen, spread over its blocks.
    while (out.size() > 6)
        out.removeAt(random.bounded(int(out.size())));
    return out;
}

struct Truth
{
    QString word, sentence, fromCursor, paragraph;
};

Truth truth(const Screen &screen, const Pointer &pointer)
{
    QString all;
    QString from;
    const Block &block = screen.blocks.at(pointer.block);
    const auto add = [](QString &text, const Word &word, bool joined) {
        if (!text.isEmpty() && !joined)
            text += QLatin1Char(' ');
        text += word.text;
    };
    bool joined = false;
    for (qsizetype w = 0; w < block.words.size(); ++w) {
        const Word &word = block.words.at(w);
        if (!visible(word.rect)) {
            joined = false;
            continue;
        }
        add(all, word, joined);
        if (w >= pointer.word)
            add(from, word, joined);
        joined = word.joinNext;
    }
    Truth t;
    // A broken word under the pointer is its whole joined form.
    qsizetype first = pointer.word;
    while (first > 0 && block.words.at(first - 1).joinNext)
        --first;
    QString word = block.words.at(first).text;
    for (qsizetype w = first; block.words.at(w).joinNext && w + 1 < block.words.size(); ++w)
        word += block.words.at(w + 1).text;
    t.word = trimmedWord(word);
    t.fromCursor = from;
    t.sentence = TextUnderPointer::sentenceEnd(t.fromCursor);
    t.paragraph = all;
    return t;
}

struct Score
{
    double errors = 0;
    double characters = 0;
    int exact = 0;
    int count = 0;
    QList<double> ms;
};

// The lines of each screen read once, all of them, and kept in a file between runs: reads then
// answer from them.
class KeptLines : public TextRecognizer
{
public:
    static inline const QString linesFormat = QStringLiteral("lines with contrast");

    KeptLines(TextRecognizer &inner, const QString &path)
        : m_inner(inner)
        , m_path(path)
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QDataStream in(&file);
            // A file kept by a build that stored less of each line is read again.
            QString format;
            in >> format;
            qsizetype screens = 0;
            if (format == linesFormat)
                in >> screens;
            for (qsizetype s = 0; s < screens && in.status() == QDataStream::Ok; ++s) {
                QString key;
                qsizetype count = 0;
                in >> key >> count;
                QList<RecognizedLine> &lines = m_screens[key];
                for (qsizetype i = 0; i < count; ++i) {
                    RecognizedLine line;
                    in >> line.text >> line.box >> line.wordBoxes >> line.contrast;
                    lines.append(line);
                }
            }
        }
    }

    ~KeptLines() override
    {
        if (!m_changed)
            return;
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        QDataStream out(&file);
        out << linesFormat << qsizetype(m_screens.size());
        for (auto it = m_screens.cbegin(); it != m_screens.cend(); ++it) {
            out << it.key() << qsizetype(it->size());
            for (const RecognizedLine &line : *it)
                out << line.text << line.box << line.wordBoxes << line.contrast;
        }
    }

    void setScreen(const QString &key, const QImage &image)
    {
        if (!m_screens.contains(key)) {
            const QImage sized = OCRReader::sizedForRecognition(image);
            m_screens.insert(key, m_inner.recognizeLines(sized, m_inner.findLines(sized)));
            m_changed = true;
        }
        m_current = m_screens.value(key);
    }

    QList<RecognizedLine> recognize(const QImage &image) override
    {
        return m_inner.recognize(image);
    }

    QList<QRectF> findLines(const QImage &) override
    {
        QList<QRectF> boxes;
        for (const RecognizedLine &line : m_current)
            boxes.append(line.box);
        return boxes;
    }

    QList<RecognizedLine> recognizeLines(const QImage &, const QList<QRectF> &boxes) override
    {
        QList<RecognizedLine> out;
        for (const QRectF &box : boxes) {
            const auto kept =
                std::find_if(m_current.cbegin(), m_current.cend(),
                             [&](const RecognizedLine &line) { return line.box == box; });
            out.append(kept == m_current.cend() ? RecognizedLine{{}, box, {}} : *kept);
        }
        return out;
    }

private:
    TextRecognizer &m_inner;
    QString m_path;
    QMap<QString, QList<RecognizedLine>> m_screens;
    QList<RecognizedLine> m_current;
    bool m_changed = false;
};

// Times the layout pass and the line reading of the reads that go through it.
class TimedRecognizer : public TextRecognizer
{
public:
    explicit TimedRecognizer(TextRecognizer &inner)
        : m_inner(inner)
    {
    }

    QList<RecognizedLine> recognize(const QImage &image) override
    {
        return m_inner.recognize(image);
    }

    QList<QRectF> findLines(const QImage &image) override
    {
        QElapsedTimer clock;
        clock.start();
        QList<QRectF> boxes = m_inner.findLines(image);
        layout += clock.nsecsElapsed() / 1e6;
        return boxes;
    }

    QList<QRectF> findLinesReadingAt(const QImage &image, QPointF pointer, int below,
                                     int above) override
    {
        QElapsedTimer clock;
        clock.start();
        QList<QRectF> boxes = m_inner.findLinesReadingAt(image, pointer, below, above);
        layout += clock.nsecsElapsed() / 1e6;
        return boxes;
    }

    QList<RecognizedLine> recognizeLines(const QImage &image, const QList<QRectF> &boxes) override
    {
        QElapsedTimer clock;
        clock.start();
        QList<RecognizedLine> read = m_inner.recognizeLines(image, boxes);
        reading += clock.nsecsElapsed() / 1e6;
        lines += int(boxes.size());
        ++rounds;
        if (tesseract)
            taken += tesseract->takenAhead();
        return read;
    }

    // Of the calls since the last reset.
    double layout = 0;
    double reading = 0;
    int lines = 0;
    int rounds = 0;
    // The lines taken from the rows read ahead, when the recogniser is Tesseract.
    int taken = 0;
    TesseractRecognizer *tesseract = nullptr;
    void reset() { layout = reading = 0, lines = rounds = taken = 0; }

private:
    TextRecognizer &m_inner;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool verbose = args.contains(u"--verbose"_qs);
    const bool truths = args.contains(u"--truth"_qs);
    const QString save =
        args.indexOf(u"--save"_qs) > 0 ? args.value(args.indexOf(u"--save"_qs) + 1) : QString();
    const QString only =
        args.indexOf(u"--only"_qs) > 0 ? args.value(args.indexOf(u"--only"_qs) + 1) : QString();
    const QString languages = args.indexOf(u"--languages"_qs) > 0
                                  ? args.value(args.indexOf(u"--languages"_qs) + 1)
                                  : u"ita+eng"_qs;
    const QString dir = QStringLiteral(VEL_SOURCE_DIR) + u"/bench/ocr_screens/"_qs;
    if (args.indexOf(u"--text-scale"_qs) > 0)
        textScale = args.value(args.indexOf(u"--text-scale"_qs) + 1).toDouble();
    if (textScale <= 0)
        qFatal("--text-scale wants a factor above 0");

    using Layout = std::function<Screen(Prose &, const QString &)>;
    const QList<Layout> layouts = {[](Prose &p, const QString &l) { return article(p, l, false); },
                                   serif,
                                   dialog,
                                   columns,
                                   cards,
                                   sidebar,
                                   settings,
                                   chat,
                                   [](Prose &p, const QString &l) { return article(p, l, true); },
                                   terminal,
                                   grey,
                                   cut};
    QList<Screen> screens;
    for (const QString &lang : {u"it"_qs, u"en"_qs}) {
        for (qsizetype i = 0; i < layouts.size(); ++i) {
            Prose prose(dir + u"prose_"_qs + lang + u".txt"_qs,
                        int(i * 13 + (lang == u"en"_qs) * 5));
            screens.append(layouts.at(i)(prose, lang));
        }
    }
    if (!args.contains(u"--no-pages"_qs)) {
        for (const QString &lang : {u"it"_qs, u"en"_qs})
            screens.append(terminalScreens(Pages(dir + u"pages_"_qs + lang + u".txt"_qs), lang));
    }

    const int engines = args.indexOf(u"--engines"_qs) > 0
                            ? args.value(args.indexOf(u"--engines"_qs) + 1).toInt()
                            : 1;
    TesseractRecognizer recognizer(languages, engines);
    recognizer.ensureLoaded(true);
    std::optional<KeptLines> kept;
    if (args.indexOf(u"--lines"_qs) > 0)
        kept.emplace(recognizer, args.value(args.indexOf(u"--lines"_qs) + 1));
    TimedRecognizer timed(kept ? static_cast<TextRecognizer &>(*kept) : recognizer);
    const bool phases = args.contains(u"--phases"_qs);
    if (!kept)
        timed.tesseract = &recognizer;
    TextRecognizer &reader = phases ? static_cast<TextRecognizer &>(timed)
                             : kept ? static_cast<TextRecognizer &>(*kept)
                                    : recognizer;
    // Per mode, with --phases: the layout pass, the line reading, lines read, rounds of reading.
    QMap<QString, std::array<QList<double>, 5>> phaseTimes;
    const QStringList modes = {u"word"_qs, u"sentence"_qs, u"fromCursor"_qs, u"paragraph"_qs};
    QMap<QString, Score> scores;
    int positions = 0;
    for (qsizetype s = 0; s < screens.size(); ++s) {
        const Screen &screen = screens.at(s);
        if (!only.isEmpty() && !screen.name.contains(only))
            continue;
        if (!save.isEmpty())
            screen.image.save(QDir(save).filePath(
                QStringLiteral("%1-%2.png").arg(screen.name, screen.language).replace(u' ', u'-')));
        if (args.contains(u"--phases"_qs)) {
            QElapsedTimer clock;
            clock.start();
            const QImage sized = OCRReader::sizedForRecognition(screen.image);
            const double scaling = clock.nsecsElapsed() / 1e6;
            const QList<QRectF> boxes = recognizer.findLines(sized);
            const double layout = clock.nsecsElapsed() / 1e6 - scaling;
            recognizer.recognizeLines(sized, boxes);
            const double reading = clock.nsecsElapsed() / 1e6 - scaling - layout;
            std::printf("%-20s %s scaling %5.1f ms, layout %5.1f ms, %3lld lines %6.1f ms\n",
                        qPrintable(screen.name), qPrintable(screen.language), scaling, layout,
                        qint64(boxes.size()), reading);
        }
        if (kept)
            kept->setScreen(QStringLiteral("%1 %2 %3").arg(s).arg(screen.name, screen.language),
                            screen.image);
        if (args.contains(u"--dump"_qs)) {
            std::printf("screen %s %s\n", qPrintable(screen.name), qPrintable(screen.language));
            const QImage sized = OCRReader::sizedForRecognition(screen.image);
            for (const RecognizedLine &line :
                 reader.recognizeLines(sized, reader.findLines(sized))) {
                std::printf("line %.0f,%.0f-%.0f,%.0f: %s\n", line.box.left() * 900,
                            (1 - line.box.bottom()) * 440, line.box.right() * 900,
                            (1 - line.box.top()) * 440, qPrintable(line.text));
                for (const QRectF &w : line.wordBoxes)
                    std::printf(" [%.0f-%.0f]", w.left() * 900, w.right() * 900);
                std::printf("\n");
            }
        }
        for (const Pointer &pointer : pointers(screen, quint32(s + 1))) {
            ++positions;
            const Truth t = truth(screen, pointer);
            const QPointF at =
                QRectF(screen.blocks.at(pointer.block).words.at(pointer.word).rect).center();
            const QPointF normalised(at.x() / 900.0, 1.0 - at.y() / 440.0);
            if (truths) {
                std::printf("%lld %s %s at (%.0f, %.0f)\n  word: %s\n  sentence: %s\n  "
                            "fromCursor: %s\n  paragraph: %s\n",
                            qint64(s), qPrintable(screen.name), qPrintable(screen.language), at.x(),
                            at.y(), qPrintable(t.word), qPrintable(t.sentence),
                            qPrintable(t.fromCursor), qPrintable(t.paragraph));
                continue;
            }
            for (const QString &mode : modes) {
                const QString expected = mode == u"word"_qs         ? t.word
                                         : mode == u"sentence"_qs   ? t.sentence
                                         : mode == u"fromCursor"_qs ? t.fromCursor
                                                                    : t.paragraph;
                timed.reset();
                QElapsedTimer clock;
                clock.start();
                OCRReader::Clip clip;
                const QString read =
                    OCRReader::recognize(reader, screen.image, normalised, mode, clip)
                        .value_or(QString());
                const double ms = clock.nsecsElapsed() / 1e6;
                if (phases) {
                    std::array<QList<double>, 5> &phase = phaseTimes[mode];
                    phase[0].append(timed.layout);
                    phase[1].append(timed.reading);
                    phase[2].append(timed.lines);
                    phase[3].append(timed.rounds);
                    phase[4].append(timed.taken);
                }
                const QString a = plain(read);
                const QString b = plain(expected);
                const int errors = editDistance(a, b);
                for (const QString &key :
                     QStringList{mode + u" all"_qs, mode + u" "_qs + screen.language,
                                 u"layout "_qs + screen.name + u'\t' + mode}) {
                    Score &score = scores[key];
                    score.errors += errors;
                    score.characters += b.size();
                    score.exact += errors == 0;
                    ++score.count;
                    score.ms.append(ms);
                }
                if (verbose && errors)
                    std::printf("[%s %s] %s at (%.0f, %.0f)\n  want: %s\n  got:  %s\n",
                                qPrintable(screen.name), qPrintable(screen.language),
                                qPrintable(mode), at.x(), at.y(), qPrintable(b), qPrintable(a));
            }
        }
    }
    std::printf("%d pointer positions on %lld screens, languages %s\n", positions,
                qint64(screens.size()), qPrintable(languages));
    if (textScale != 1)
        std::printf("prose text scale %.2f\n", textScale);
    std::printf("%-18s %8s %8s %10s\n", "mode", "CER %", "exact %", "median ms");
    for (const QString &mode : modes) {
        for (const QString &lang : {u"it"_qs, u"en"_qs, u"all"_qs}) {
            const Score &score = scores[mode + u' ' + lang];
            if (!score.count)
                continue;
            std::printf("%-18s %8.2f %8.1f %10.0f\n", qPrintable(mode + u' ' + lang),
                        100 * score.errors / std::max(1.0, score.characters),
                        100.0 * score.exact / score.count, median(score.ms));
        }
    }
    if (phases) {
        std::printf("\n%-12s %10s %10s %10s %8s %8s   (medians; means of the lines read and of\n"
                    "%-58s those taken from the rows read ahead)\n",
                    "mode", "layout ms", "read ms", "other ms", "lines", "rounds", "");
        for (const QString &mode : modes) {
            const std::array<QList<double>, 5> &phase = phaseTimes[mode];
            const auto mean = [](const QList<double> &v) {
                return v.isEmpty() ? 0.0 : std::accumulate(v.cbegin(), v.cend(), 0.0) / v.size();
            };
            std::printf("%-12s %10.0f %10.0f %10.0f %8.0f %8.0f   %.2f %.2f\n", qPrintable(mode),
                        median(phase[0]), median(phase[1]),
                        median(scores[mode + u" all"_qs].ms) - median(phase[0]) - median(phase[1]),
                        median(phase[2]), median(phase[3]), mean(phase[2]), mean(phase[4]));
        }
    }
    // Exact answers per layout, the figure a failure class moves.
    std::printf("\n%-24s %6s %8s %10s %10s %9s\n", "layout", "reads", "word", "sentence",
                "fromCursor", "paragraph");
    QStringList layoutNames;
    for (auto it = scores.cbegin(); it != scores.cend(); ++it) {
        if (it.key().startsWith(u"layout "_qs)) {
            const QString name = it.key().mid(7).section(u'\t', 0, 0);
            if (!layoutNames.contains(name))
                layoutNames.append(name);
        }
    }
    for (const QString &name : layoutNames) {
        std::printf("%-24s %6d", qPrintable(name),
                    scores[u"layout "_qs + name + u"\tword"_qs].count);
        for (const QString &mode : modes) {
            const Score &score = scores[u"layout "_qs + name + u'\t' + mode];
            std::printf(" %9.1f", 100.0 * score.exact / std::max(1, score.count));
        }
        std::printf("\n");
    }
    QFile loadAverage(u"/proc/loadavg"_qs);
    loadAverage.open(QIODevice::ReadOnly);
    std::printf("load average %s", loadAverage.readAll().constData());
    return 0;
}
