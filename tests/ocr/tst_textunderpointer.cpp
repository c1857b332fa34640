#include "ReferenceChoice.h"
#include "SyntheticLines.h"
#include "ocr/TextUnderPointer.h"

#include <QRandomGenerator>
#include <QTest>

using Lines = QList<RecognizedLine>;
using OptionalText = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalText)

namespace {

// Three lines of one paragraph, top to bottom, 0.05 high with gaps of 0.03; given to the
// choice bottom line first, as a recogniser may.
const RecognizedLine kTop = syntheticLine(u"Prima riga. Del testo"_qs, 0.1, 0.70, 0.6, 0.05);
const RecognizedLine kMiddle =
    syntheticLine(u"seconda riga! E poi «altro»"_qs, 0.1, 0.62, 0.6, 0.05);
const RecognizedLine kBottom = syntheticLine(u"terza riga"_qs, 0.1, 0.54, 0.3, 0.05);
const Lines kParagraph = {kBottom, kTop, kMiddle};

std::optional<QString> choose(const Lines &lines, QPointF p, const QString &mode = u"paragraph"_qs)
{
    TextUnderPointer::Clip clip;
    return TextUnderPointer::choose(lines, p, mode, clip);
}

// A row of words at the given left edges, 0.0078 wide a character.
RecognizedLine wordsAt(const QStringList &words, const QList<double> &lefts, double y, double h)
{
    RecognizedLine line{words.join(u' '), {}, {}};
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QRectF box(lefts.at(i), y, 0.0078 * words.at(i).size(), h);
        line.box = line.box.isNull() ? box : line.box | box;
        line.wordBoxes.append(box);
    }
    return line;
}

// A line the layout pass found whose text reads as blank (a mark boxed apart).
RecognizedLine mark(double x, double y, double w, double h)
{
    RecognizedLine line{QString(), QRectF(x, y, w, h), {}};
    line.recognized = false;
    return line;
}

// Lines are read as the reader does: those the choice asks for, until it asks for none.
std::optional<QString> read(Lines lines, QPointF p, const QString &mode = u"paragraph"_qs)
{
    for (int round = 0; round < 20; ++round) {
        const QList<qsizetype> unread = TextUnderPointer::unreadLines(lines, p, mode);
        if (unread.isEmpty())
            break;
        for (qsizetype i : unread)
            lines[i].recognized = true;
    }
    return choose(lines, p, mode);
}

// Random pages for comparing the choice with the reference: paragraphs in columns with heights,
// gaps and left edges around the limits of belonging together, odd boxes, blank and unread lines,
// and words with sentence marks, closers and combining marks, in any order.
class RandomPage
{
public:
    explicit RandomPage(quint32 seed)
        : m_random(seed)
    {
    }

    Lines lines(bool oddBoxes)
    {
        Lines out;
        const int columns = 1 + int(m_random.bounded(3));
        for (int c = 0; c < columns; ++c) {
            double x = real(0.0, 0.6);
            const double width = real(0.05, 0.5);
            double y = real(0.3, 1.0);
            double h = real(0.005, 0.08);
            for (int n = int(m_random.bounded(14)); n >= 0 && y > -0.1; --n) {
                // Heights near 0.4 and 0.6 times (limits of "similar"), gaps near 0.9 and 1.2
                // heights.
                const double ratio =
                    pick<double>({1.0, 1.0, 1.0, 1.0, 0.9, 0.41, 0.39, 2.4, 2.6, 0.7, 0.61, 0.59});
                h = std::clamp(h * ratio, 0.002, 0.2);
                const double gap =
                    h * pick<double>({0.2, 0.3, 0.5, 0.5, 0.89, 0.91, 1.19, 1.21, 1.5, -0.2, 0.0});
                y -= gap + h;
                const double shift = pick<double>({0.0, 0.0, 0.0, 0.0, 0.029, 0.031, -0.2, 0.3});
                out.append(line(x + shift, y, width * real(0.3, 1.2), h));
            }
            x += width;
        }
        for (int n = oddBoxes ? int(m_random.bounded(6)) : 0; n > 0; --n) {
            const double h = pick<double>({0.0, -0.03, 0.04, 1e-12, qQNaN()});
            out.append(line(real(0.0, 1.0), real(-0.1, 1.0), real(-0.1, 0.6), h));
        }
        // A recogniser gives lines in any order.
        for (qsizetype i = out.size() - 1; i > 0; --i)
            out.swapItemsAt(i, qsizetype(m_random.bounded(int(i + 1))));
        return out;
    }

    // Near a line most of the time.
    QPointF pointer(const Lines &lines)
    {
        if (lines.isEmpty() || m_random.bounded(5) == 0)
            return {real(0.0, 1.0), real(0.0, 1.0)};
        const QRectF box = lines.at(m_random.bounded(int(lines.size()))).box;
        return {box.left() + box.width() * real(-0.1, 1.1),
                box.top() + box.height() * real(-0.5, 1.5)};
    }

    template <typename T>
    T pick(std::initializer_list<T> values)
    {
        return values.begin()[m_random.bounded(int(values.size()))];
    }

private:
    double real(double low, double high) { return low + m_random.generateDouble() * (high - low); }

    RecognizedLine line(double x, double y, double w, double h)
    {
        static const QStringList words = {
            u"parola"_qs, u"fine."_qs,       u"Sì!"_qs,    u"«basta!»"_qs, u"(vero?)"_qs,
            u"forse…"_qs, u"caffe\u0301"_qs, u"e.g."_qs,   u"3.50"_qs,     u"”"_qs,
            u"."_qs,      u"\u0301ecco"_qs,  u"\u0600"_qs, u"好！"_qs,     u"a"_qs,
            u"altro"_qs,  u"»"_qs,           u"?!"_qs,     u"FINE"_qs};
        QStringList text;
        for (int n = int(m_random.bounded(5)); n >= 0; --n)
            text.append(pick<QString>({words.at(m_random.bounded(int(words.size()))),
                                       words.at(m_random.bounded(int(words.size())))}));
        QString joined = text.join(QLatin1Char(' '));
        switch (m_random.bounded(12)) {
        case 0:
            joined = pick<QString>({QString(), u" "_qs, u"\t\u00A0"_qs});
            break;
        case 1:
            joined += u" "_qs;
            break;
        case 2:
            joined.prepend(u" "_qs);
            break;
        default:
            break;
        }
        RecognizedLine out = syntheticLine(joined, x, y, w, h);
        if (m_random.bounded(6) == 0 && !out.wordBoxes.isEmpty())
            out.wordBoxes[m_random.bounded(int(out.wordBoxes.size()))] = QRectF();
        out.recognized = m_random.bounded(4) != 0;
        return out;
    }

    QRandomGenerator m_random;
};

} // namespace

class TestTextUnderPointer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nearestLine_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<OptionalText>("expected");

        const RecognizedLine far = syntheticLine(u"lontano"_qs, 0.12, 0.5, 0.2, 0.05);
        QTest::newRow("exactly 0.12 away")
            << Lines{far} << QPointF(0, 0.52) << OptionalText(u"lontano"_qs);
        const RecognizedLine farther = syntheticLine(u"lontano"_qs, 0.1201, 0.5, 0.2, 0.05);
        QTest::newRow("0.1201 away") << Lines{farther} << QPointF(0, 0.52) << OptionalText();
        QTest::newRow("no lines") << Lines{} << QPointF(0.5, 0.5) << OptionalText();
        QTest::newRow("blank lines are not lines")
            << Lines{syntheticLine(u" \t\u00A0"_qs, 0.1, 0.5, 0.5, 0.05)} << QPointF(0.2, 0.52)
            << OptionalText();
        const RecognizedLine first = syntheticLine(u"primo"_qs, 0.1, 0.5, 0.5, 0.05);
        const RecognizedLine second = syntheticLine(u"secondo"_qs, 0.1, 0.48, 0.5, 0.08);
        QTest::newRow("both contain the pointer: the first wins")
            << Lines{first, second} << QPointF(0.2, 0.52) << OptionalText(u"primo"_qs);
        QTest::newRow("a nearer later line wins")
            << Lines{syntheticLine(u"sopra"_qs, 0.1, 0.9, 0.5, 0.05),
                     syntheticLine(u"sotto"_qs, 0.1, 0.5, 0.5, 0.05)}
            << QPointF(0.2, 0.57) << OptionalText(u"sotto"_qs);
    }

    void nearestLine()
    {
        QFETCH(Lines, lines);
        QFETCH(QPointF, pointer);
        QFETCH(OptionalText, expected);
        QCOMPARE(choose(lines, pointer, u"word"_qs), expected);
    }

    void paragraphGrowth_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QString>("expected");

        QTest::newRow("three lines, top to bottom")
            << kParagraph << u"Prima riga. Del testo seconda riga! E poi «altro» terza riga"_qs;
        // Same row, no overlap, left edges 0.5 apart: two columns although their gap is negative.
        QTest::newRow("columns side by side")
            << Lines{syntheticLine(u"sinistra"_qs, 0.05, 0.5, 0.4, 0.05),
                     syntheticLine(u"destra"_qs, 0.55, 0.5, 0.4, 0.05),
                     syntheticLine(u"sotto a sinistra"_qs, 0.05, 0.42, 0.35, 0.05)}
            << u"sinistra sotto a sinistra"_qs;
        QTest::newRow("left edges within 0.03 line up")
            << Lines{syntheticLine(u"lunga"_qs, 0.10, 0.5, 0.6, 0.05),
                     syntheticLine(u"corta"_qs, 0.12, 0.42, 0.05, 0.05)}
            << u"lunga corta"_qs;
        QTest::newRow("gap just over 1.2 heights is too far")
            << Lines{syntheticLine(u"uno"_qs, 0.1, 0.5, 0.5, 0.05),
                     syntheticLine(u"due"_qs, 0.1, 0.389, 0.5, 0.05)}
            << u"uno"_qs;
        QTest::newRow("gap just under 1.2 heights is close")
            << Lines{syntheticLine(u"uno"_qs, 0.1, 0.5, 0.5, 0.05),
                     syntheticLine(u"due"_qs, 0.1, 0.391, 0.5, 0.05)}
            << u"uno due"_qs;
        // Its box ends at the baseline: the gap below is as wide as the line is high, the step
        // is the paragraph's.
        QTest::newRow("line without descenders")
            << Lines{syntheticLine(u"uno"_qs, 0.1, 0.60, 0.6, 0.04),
                     syntheticLine(u"due"_qs, 0.1, 0.54, 0.6, 0.03),
                     syntheticLine(u"tre"_qs, 0.1, 0.46, 0.6, 0.04)}
            << u"uno due tre"_qs;
        // The accent over "È" raises its row's top by a quarter of the line's height: the steps
        // of the top edges around that row are uneven, those of the bottom edges are not.
        const Lines accented = {
            syntheticLine(u"Vim è basato su Stevie, scritto da Tim"_qs, 0.1, 0.60, 0.7, 0.036),
            syntheticLine(u"nulla è rimasto del loro codice originale"_qs, 0.1, 0.54, 0.7, 0.036),
            syntheticLine(u"possono essere usate come una guida per"_qs, 0.1, 0.48, 0.7, 0.036),
            syntheticLine(u"manuale. È possibile uscire tra due o"_qs, 0.1, 0.42, 0.7, 0.045),
            syntheticLine(u"qualsiasi."_qs, 0.1, 0.36, 0.1, 0.036)};
        const QString accentedText =
            u"Vim è basato su Stevie, scritto da Tim nulla è rimasto del loro codice originale "
            u"possono essere usate come una guida per manuale. È possibile uscire tra due o "
            u"qualsiasi."_qs;
        QTest::newRow("accented capital raises a row")
            << (accented +
                Lines{syntheticLine(u"Cerca la parola chiave"_qs, 0.1, 0.26, 0.7, 0.036)})
            << accentedText;
        QTest::newRow("accented capital opens the next paragraph")
            << (accented + Lines{syntheticLine(u"È anche possibile cercare la parola"_qs, 0.1, 0.26,
                                               0.7, 0.045)})
            << accentedText;
        QTest::newRow("clearly taller is another block")
            << Lines{syntheticLine(u"normale"_qs, 0.1, 0.5, 0.5, 0.05),
                     syntheticLine(u"alta"_qs, 0.1, 0.4, 0.5, 0.09)}
            << u"normale"_qs;
        QTest::newRow("a little taller belongs")
            << Lines{syntheticLine(u"normale"_qs, 0.1, 0.5, 0.5, 0.05),
                     syntheticLine(u"alta"_qs, 0.1, 0.41, 0.5, 0.065)}
            << u"normale alta"_qs;
        QTest::newRow("three times as tall does not")
            << Lines{syntheticLine(u"normale"_qs, 0.1, 0.5, 0.5, 0.05),
                     syntheticLine(u"altissima"_qs, 0.1, 0.35, 0.5, 0.15)}
            << u"normale"_qs;
        // Lines 0.04 high, 0.06 apart: the paragraph's own spacing. A step clearly wider than
        // that is the gap between two blocks, though close enough for lines of one.
        QTest::newRow("heading above the paragraph")
            << Lines{syntheticLine(u"Titolo"_qs, 0.1, 0.62, 0.3, 0.06),
                     syntheticLine(u"uno"_qs, 0.1, 0.55, 0.6, 0.04),
                     syntheticLine(u"due"_qs, 0.1, 0.49, 0.6, 0.04),
                     syntheticLine(u"tre"_qs, 0.1, 0.43, 0.6, 0.04)}
            << u"uno due tre"_qs;
        QTest::newRow("the heading alone")
            << Lines{syntheticLine(u"Titolo"_qs, 0.1, 0.62, 0.3, 0.06),
                     syntheticLine(u"uno"_qs, 0.1, 0.55, 0.6, 0.04),
                     syntheticLine(u"due"_qs, 0.1, 0.49, 0.6, 0.04)}
            << u"Titolo"_qs;
        const Lines tightList = {syntheticLine(u"a1"_qs, 0.1, 0.70, 0.6, 0.04),
                                 syntheticLine(u"a2"_qs, 0.1, 0.64, 0.6, 0.04),
                                 syntheticLine(u"b1"_qs, 0.1, 0.565, 0.6, 0.04),
                                 syntheticLine(u"b2"_qs, 0.1, 0.505, 0.6, 0.04)};
        QTest::newRow("tight list: the paragraph below") << tightList << u"b1 b2"_qs;
        QTest::newRow("tight list: the paragraph above") << tightList << u"a1 a2"_qs;
        const Lines setting = {syntheticLine(u"Etichetta"_qs, 0.1, 0.60, 0.3, 0.045),
                               syntheticLine(u"descrizione"_qs, 0.1, 0.535, 0.6, 0.04),
                               syntheticLine(u"seconda"_qs, 0.1, 0.48, 0.6, 0.04)};
        QTest::newRow("label over a closer-set description") << setting << u"Etichetta"_qs;
        QTest::newRow("description under its label") << setting << u"descrizione seconda"_qs;
        // A line without descenders, or cut by the image's bottom edge, has a shorter box: the
        // step of its top edge is the paragraph's.
        QTest::newRow("shorter box in the paragraph")
            << Lines{syntheticLine(u"uno"_qs, 0.1, 0.60, 0.6, 0.04),
                     syntheticLine(u"due"_qs, 0.1, 0.55, 0.6, 0.03),
                     syntheticLine(u"tre"_qs, 0.1, 0.48, 0.6, 0.04),
                     syntheticLine(u"quattro"_qs, 0.1, 0.005, 0.6, 0.015)}
            << u"uno due tre"_qs;
        QTest::newRow("line split in one row")
            << Lines{syntheticLine(u"uno"_qs, 0.1, 0.60, 0.3, 0.04),
                     syntheticLine(u"mezzo"_qs, 0.45, 0.599, 0.3, 0.04),
                     syntheticLine(u"due"_qs, 0.1, 0.54, 0.6, 0.04),
                     syntheticLine(u"tre"_qs, 0.1, 0.48, 0.6, 0.04)}
            << u"uno mezzo due tre"_qs;
        // Boxes of one row a word space apart are one line, read left to right even when the
        // right one's box sits higher; a term in a column of its own beside its text is not.
        QTest::newRow("row cut in two a word space apart")
            << Lines{syntheticLine(u"--quiet"_qs, 0.20, 0.605, 0.1, 0.04),
                     syntheticLine(u"-q,"_qs, 0.10, 0.60, 0.085, 0.035)}
            << u"-q, --quiet"_qs;
        QTest::newRow("term beside its text")
            << Lines{syntheticLine(u"nessuno"_qs, 0.10, 0.60, 0.1, 0.04),
                     syntheticLine(u"Disattiva gli avvisi."_qs, 0.25, 0.60, 0.4, 0.04)}
            << u"nessuno"_qs;
        QTest::newRow("names in capitals, row after row")
            << Lines{syntheticLine(u"CONSOLE"_qs, 0.1, 0.60, 0.1, 0.04),
                     syntheticLine(u"HUSHLOGIN FILE KILLCHAR"_qs, 0.1, 0.54, 0.5, 0.04)}
            << u"CONSOLE HUSHLOGIN FILE KILLCHAR"_qs;
        // An example set in under its paragraph at one line's spacing, the text going on
        // after it: three blocks.
        const Lines example = {syntheticLine(u"uno"_qs, 0.1, 0.60, 0.6, 0.04),
                               syntheticLine(u"due:"_qs, 0.1, 0.54, 0.6, 0.04),
                               syntheticLine(u"esempio -x"_qs, 0.18, 0.48, 0.3, 0.04),
                               syntheticLine(u"poi il testo"_qs, 0.1, 0.42, 0.6, 0.04)};
        QTest::newRow("paragraph above an example") << example << u"uno due:"_qs;
        // A long address set in on a row of its own, the row above ending well short of the
        // block's right edge for want of room for it: the paragraph goes on.
        QTest::newRow("long address set in")
            << Lines{syntheticLine(u"Argomenti generali sul pacchetto sono discussi nella"_qs,
                                   0.075, 0.60, 0.7, 0.034),
                     syntheticLine(u"lista di bug-findutils:"_qs, 0.075, 0.561, 0.23, 0.034),
                     syntheticLine(u"<https://lists.gnu.org/mailman/listinfo/bug-findutils>"_qs,
                                   0.145, 0.522, 0.54, 0.034)}
            << u"Argomenti generali sul pacchetto sono discussi nella lista di bug-findutils: "
               u"<https://lists.gnu.org/mailman/listinfo/bug-findutils>"_qs;
        QTest::newRow("the example") << example << u"esempio -x"_qs;
        QTest::newRow("text after the example") << example << u"poi il testo"_qs;
        // The steps of the lines' tops and middles count: a line without descenders ("nessuna
        // coda") or with neither ascenders nor descenders ("ora") would widen the step of their
        // bottom edges past a paragraph's break.
        QTest::newRow("line without descenders")
            << Lines{syntheticLine(u"Prima riga"_qs, 0.1, 0.70, 0.5, 0.05),
                     syntheticLine(u"nessuna coda"_qs, 0.1, 0.652, 0.5, 0.038),
                     syntheticLine(u"terza riga"_qs, 0.1, 0.58, 0.5, 0.05),
                     syntheticLine(u"quarta riga"_qs, 0.1, 0.522, 0.5, 0.05)}
            << u"Prima riga nessuna coda terza riga quarta riga"_qs;
        QTest::newRow("line without ascenders or descenders")
            << Lines{syntheticLine(u"Prima riga"_qs, 0.1, 0.70, 0.5, 0.05),
                     syntheticLine(u"ora"_qs, 0.1, 0.649, 0.06, 0.032),
                     syntheticLine(u"terza riga"_qs, 0.1, 0.58, 0.5, 0.05),
                     syntheticLine(u"quarta riga"_qs, 0.1, 0.524, 0.5, 0.05)}
            << u"Prima riga ora terza riga quarta riga"_qs;
        // A last row whose letters reach neither up nor down ("nessuno.") has a box about half
        // as high as the line above it, one row below; one that reaches only down ("essary.")
        // has its top edge lower than a row's step. Both end their paragraph.
        QTest::newRow("last row of low letters")
            << Lines{syntheticLine(u"Dalla 4.3.3, -perm /000 trova tutti i file invece di"_qs,
                                   0.075, 0.60, 0.7, 0.0336),
                     syntheticLine(u"nessuno."_qs, 0.075, 0.5684, 0.045, 0.0186)}
            << u"Dalla 4.3.3, -perm /000 trova tutti i file invece di nessuno."_qs;
        QTest::newRow("last row reaching only down")
            << Lines{syntheticLine(u"links. As with loops containing hard links, the leaf"_qs, 0.07,
                                   0.6373, 0.63, 0.0334),
                     syntheticLine(u"chdir() on the symbolic link, so this is not nec-"_qs, 0.07,
                                   0.60, 0.63, 0.0334),
                     syntheticLine(u"essary."_qs, 0.07, 0.5609, 0.06, 0.0259)}
            << u"links. As with loops containing hard links, the leaf chdir() on the symbolic "
               u"link, so this is not nec-essary."_qs;
        // Smaller print with capitals or tall letters is another block.
        QTest::newRow("smaller print below")
            << Lines{syntheticLine(u"Dalla 4.3.3, -perm /000 trova tutti i file invece di"_qs,
                                   0.075, 0.60, 0.7, 0.0336),
                     syntheticLine(u"Nota."_qs, 0.075, 0.5684, 0.045, 0.0186)}
            << u"Dalla 4.3.3, -perm /000 trova tutti i file invece di"_qs;
        QTest::newRow("grows through a chain")
            << Lines{syntheticLine(u"c"_qs, 0.1, 0.34, 0.5, 0.05),
                     syntheticLine(u"a"_qs, 0.1, 0.5, 0.5, 0.05),
                     syntheticLine(u"b"_qs, 0.1, 0.42, 0.5, 0.05)}
            << u"a b c"_qs;
    }

    // The pointer is always on the first line of `expected`.
    void paragraphGrowth()
    {
        QFETCH(Lines, lines);
        QFETCH(QString, expected);
        const QString first = expected.section(QLatin1Char(' '), 0, 0);
        const auto line = std::find_if(lines.cbegin(), lines.cend(),
                                       [&](const auto &l) { return l.text.startsWith(first); });
        QCOMPARE(read(lines, line->box.center()), OptionalText(expected));
    }

    // A mark the layout pass boxed apart from its row and that reads as blank, unread while
    // the choice looks at the rows: whichever row the pointer is on, the paragraph is whole.
    void marksBoxedApart_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("paragraph");
        // A quote the layout pass boxed apart, cut by the image's top edge and overlapping the
        // first row: no line above it, and no step of the paragraph's spacing.
        QTest::newRow("mark boxed apart over the first row")
            << Lines{mark(0.617, 0.9777, 0.0056, 0.0223),
                     syntheticLine(u"binari in una rappresentazione ASCII"_qs, 0.0756, 0.9573, 0.7,
                                   0.0316),
                     syntheticLine(u"vantaggio di poter decodificare"_qs, 0.0756, 0.918, 0.7,
                                   0.0318),
                     syntheticLine(u"essere usato per effettuare"_qs, 0.0756, 0.879, 0.65, 0.0336)}
            << 2
            << u"binari in una rappresentazione ASCII vantaggio di poter decodificare essere "
               u"usato per effettuare"_qs;
        // ... nor a column where the rows below would start their text.
        QTest::newRow("mark boxed apart above a dump")
            << Lines{mark(0.48, 0.9777, 0.0022, 0.0223),
                     wordsAt({u"0000030:"_qs, u"220a"_qs, u"2e5c"_qs, u"2220"_qs, u"3231"_qs,
                              u"7374"_qs, u"21st"_qs},
                             {0.075, 0.165, 0.215, 0.265, 0.315, 0.365, 0.477}, 0.9627, 0.0261),
                     wordsAt({u"000003c:"_qs, u"6179"_qs, u"2031"_qs, u"3939"_qs, u"360a"_qs,
                              u"2e5c"_qs, u"ay"_qs, u"1996"_qs},
                             {0.075, 0.165, 0.215, 0.265, 0.315, 0.365, 0.476, 0.505}, 0.918,
                             0.0318),
                     wordsAt({u"0000048:"_qs, u"4d61"_qs, u"6e20"_qs, u"7061"_qs, u"6765"_qs,
                              u"2061"_qs, u"Man"_qs, u"page"_qs},
                             {0.075, 0.165, 0.215, 0.265, 0.315, 0.365, 0.476, 0.515}, 0.879,
                             0.0318)}
            << 2
            << u"0000030: 220a 2e5c 2220 3231 7374 21st 000003c: 6179 2031 3939 360a 2e5c ay 1996 "
               u"0000048: 4d61 6e20 7061 6765 2061 Man page"_qs;
    }

    void marksBoxedApart()
    {
        QFETCH(Lines, lines);
        QFETCH(int, line);
        QFETCH(QString, paragraph);
        QCOMPARE(read(lines, lines.at(line).box.center()), OptionalText(paragraph));
    }

    void modes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<OptionalText>("expected");

        // On "riga!" of the middle line (its second word).
        const QPointF onRiga(0.1 + 0.6 / 27 * 10, 0.64);
        QTest::newRow("word") << u"word"_qs << onRiga << OptionalText(u"riga"_qs);
        QTest::newRow("sentence") << u"sentence"_qs << onRiga << OptionalText(u"riga!"_qs);
        QTest::newRow("fromCursor")
            << u"fromCursor"_qs << onRiga << OptionalText(u"riga! E poi «altro» terza riga"_qs);
        QTest::newRow("unknown mode is fromCursor")
            << u"tutto"_qs << onRiga << OptionalText(u"riga! E poi «altro» terza riga"_qs);
        QTest::newRow("paragraph") << u"paragraph"_qs << onRiga
                                   << OptionalText(u"Prima riga. Del testo seconda riga! E poi "
                                                   "«altro» terza riga"_qs);
        QTest::newRow("word in guillemets")
            << u"word"_qs << QPointF(0.69, 0.64) << OptionalText(u"altro"_qs);
        QTest::newRow("gap between words: the word to the right")
            << u"fromCursor"_qs << QPointF(0.1 + 0.6 / 27 * 7.5, 0.64)
            << OptionalText(u"riga! E poi «altro» terza riga"_qs);
        QTest::newRow("left of the first word: the whole line")
            << u"fromCursor"_qs << QPointF(0.05, 0.64)
            << OptionalText(u"seconda riga! E poi «altro» terza riga"_qs);
        QTest::newRow("right of the last word: the whole line")
            << u"fromCursor"_qs << QPointF(0.75, 0.64)
            << OptionalText(u"seconda riga! E poi «altro» terza riga"_qs);
        QTest::newRow("sentence without an end")
            << u"sentence"_qs << QPointF(0.2, 0.56) << OptionalText(u"terza riga"_qs);
    }

    void modes()
    {
        QFETCH(QString, mode);
        QFETCH(QPointF, pointer);
        QFETCH(OptionalText, expected);
        QCOMPARE(choose(kParagraph, pointer, mode), expected);
    }

    void wordPunctuation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptionalText>("expected");
        QTest::newRow("guillemets and comma") << u"«Ciao»,"_qs << OptionalText(u"Ciao"_qs);
        QTest::newRow("only punctuation") << u"..."_qs << OptionalText();
        QTest::newRow("apostrophe inside stays") << u"(l’uomo)"_qs << OptionalText(u"l’uomo"_qs);
        QTest::newRow("ellipsis and quotes") << u"“forse…”"_qs << OptionalText(u"forse"_qs);
    }

    void wordPunctuation()
    {
        QFETCH(QString, text);
        QFETCH(OptionalText, expected);
        const Lines lines{syntheticLine(text, 0.1, 0.5, 0.2, 0.05)};
        QCOMPARE(choose(lines, QPointF(0.15, 0.52), u"word"_qs), expected);
    }

    // A word without a box is skipped: the tail starts at the next word that has one.
    void missingWordBox()
    {
        RecognizedLine line = syntheticLine(u"uno due tre"_qs, 0.1, 0.5, 0.55, 0.05);
        line.wordBoxes[1] = QRectF();
        QCOMPARE(choose({line}, QPointF(0.35, 0.52), u"fromCursor"_qs), OptionalText(u"tre"_qs));
        line.wordBoxes = {};
        QCOMPARE(choose({line}, QPointF(0.35, 0.52), u"fromCursor"_qs),
                 OptionalText(u"uno due tre"_qs));
    }

    // Words whose boxes reach a side of the image were cut there and are left out; a line
    // of nothing else counts as blank.
    void cutWords_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<OptionalText>("expected");
        QTest::newRow("fromCursor")
            << u"fromCursor"_qs
            << OptionalText(u"parole tagliate dal bordo sono frammenti da non leggere."_qs);
        QTest::newRow("paragraph")
            << u"paragraph"_qs
            << OptionalText(u"Le parole tagliate dal bordo sono frammenti da non leggere."_qs);
        QTest::newRow("sentence")
            << u"sentence"_qs
            << OptionalText(u"parole tagliate dal bordo sono frammenti da non leggere."_qs);
        QTest::newRow("word") << u"word"_qs << OptionalText(u"parole"_qs);
    }

    void cutWords()
    {
        QFETCH(QString, mode);
        QFETCH(OptionalText, expected);
        const Lines lines = {
            syntheticLine(u"Le parole tagliate dal bordo sono mak"_qs, 0.1, 0.6, 0.9, 0.05),
            syntheticLine(u"ue frammenti da non leggere."_qs, 0.0, 0.52, 0.6, 0.05),
            syntheticLine(u"tl"_qs, 0.97, 0.44, 0.03, 0.05),
            // Ends short of the edge: a whole word.
            syntheticLine(u"Altrove intera"_qs, 0.2, 0.2, 0.79, 0.05)};
        QCOMPARE(choose(lines, QPointF(0.2, 0.62), mode), expected);
        QCOMPARE(choose(lines, QPointF(0.9, 0.22), u"fromCursor"_qs), OptionalText(u"intera"_qs));
    }

    // A word broken at its own hyphen at a line's end goes on without a space, hyphen kept; a
    // dash that is not inside a word joins as any line does.
    void brokenWords_data()
    {
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("bottom");
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<QString>("word");
        // The word under the pointer on the next line's first word.
        QTest::addColumn<QString>("second");
        QTest::newRow("compound") << u"installa il pacchetto debian-"_qs << u"keyring e poi"_qs
                                  << u"installa il pacchetto debian-keyring e poi"_qs
                                  << u"debian-keyring"_qs << u"debian-keyring"_qs;
        QTest::newRow("dash after a space")
            << u"prima e dopo -"_qs << u"una pausa"_qs << u"prima e dopo - una pausa"_qs << u"-"_qs
            << u"una"_qs;
        QTest::newRow("after a digit")
            << u"le versioni 1.2-"_qs << u"rc e altre"_qs << u"le versioni 1.2- rc e altre"_qs
            << u"1.2-"_qs << u"rc"_qs;
        QTest::newRow("next line starts with a digit")
            << u"il file log-"_qs << u"2024 resta"_qs << u"il file log- 2024 resta"_qs << u"log-"_qs
            << u"2024"_qs;
    }

    void brokenWords()
    {
        QFETCH(QString, top);
        QFETCH(QString, bottom);
        QFETCH(QString, paragraph);
        QFETCH(QString, word);
        QFETCH(QString, second);
        const RecognizedLine upper = syntheticLine(top, 0.1, 0.6, 0.6, 0.05);
        const RecognizedLine lower = syntheticLine(bottom, 0.1, 0.52, 0.3, 0.05);
        const QPointF onLastWord = upper.wordBoxes.last().center();
        QCOMPARE(choose({lower, upper}, onLastWord), OptionalText(paragraph));
        QCOMPARE(choose({lower, upper}, onLastWord, u"word"_qs), OptionalText(word));
        QCOMPARE(choose({lower, upper}, onLastWord, u"fromCursor"_qs),
                 OptionalText(paragraph.mid(paragraph.indexOf(word))));
        // The word mode reads the next line only for a word that may be broken there.
        RecognizedLine unread = lower;
        unread.recognized = false;
        const bool mayBeBroken = TextUnderPointer::endsInWordHyphen(upper.text);
        QCOMPARE(TextUnderPointer::unreadLines({unread, upper}, onLastWord, u"word"_qs).size(),
                 mayBeBroken ? 1 : 0);
        // On the next line, the word it starts with is read with the end of the line above.
        const QPointF onFirstWord = lower.wordBoxes.first().center();
        QCOMPARE(choose({lower, upper}, onFirstWord, u"word"_qs), OptionalText(second));
        RecognizedLine above = upper;
        above.recognized = false;
        QCOMPARE(TextUnderPointer::unreadLines({lower, above}, onFirstWord, u"word"_qs).size(), 1);
        QCOMPARE(TextUnderPointer::unreadLines({lower, above}, lower.wordBoxes.last().center(),
                                               u"word"_qs)
                     .size(),
                 0);
    }

    // A bold black label above the one row of its grey description (a settings list): rows
    // whose inks stand out from the page clearly differently are two blocks however close;
    // rows of one ink, or of about one, and rows not measured stay one paragraph.
    void inks_data()
    {
        QTest::addColumn<int>("label");
        QTest::addColumn<int>("description");
        QTest::addColumn<QString>("onLabel");
        QTest::addColumn<QString>("onDescription");
        const QString label = u"Il comando chsh"_qs;
        const QString description = u"Il nome della nuova shell di login dell'utente."_qs;
        const QString both = label + u' ' + description;
        QTest::newRow("bold black above grey") << 235 << 125 << label << description;
        QTest::newRow("grey above bold black") << 125 << 235 << label << description;
        QTest::newRow("one ink") << 180 << 180 << both << both;
        QTest::newRow("about one ink") << 200 << 160 << both << both;
        QTest::newRow("not measured") << 235 << 0 << both << both;
    }

    void inks()
    {
        QFETCH(int, label);
        QFETCH(int, description);
        QFETCH(QString, onLabel);
        QFETCH(QString, onDescription);
        RecognizedLine top = syntheticLine(u"Il comando chsh"_qs, 0.05, 0.60, 0.2, 0.05);
        RecognizedLine bottom = syntheticLine(u"Il nome della nuova shell di login dell'utente."_qs,
                                              0.05, 0.52, 0.6, 0.045);
        top.contrast = label;
        bottom.contrast = description;
        const Lines lines = {top, bottom};
        QCOMPARE(choose(lines, QPointF(0.1, 0.625)), OptionalText(onLabel));
        QCOMPARE(choose(lines, QPointF(0.3, 0.54)), OptionalText(onDescription));
    }

    // A short first line standing out to the left of the lines below (a heading, a term of a
    // definition list) is a block of its own; a long one is a hanging indent and belongs.
    void headings_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("first");
        const RecognizedLine text1 =
            syntheticLine(u"aggiorna l'indice dei pacchetti dalle"_qs, 0.12, 0.62, 0.7, 0.05);
        const RecognizedLine text2 =
            syntheticLine(u"sorgenti configurate."_qs, 0.12, 0.54, 0.4, 0.05);
        QTest::newRow("term above its text")
            << Lines{syntheticLine(u"update"_qs, 0.05, 0.70, 0.1, 0.05), text1, text2}
            << u"aggiorna l'indice dei pacchetti dalle sorgenti configurate."_qs << u"update"_qs;
        QTest::newRow("section heading")
            << Lines{syntheticLine(u"VEDERE ANCHE"_qs, 0.02, 0.70, 0.2, 0.05), text1, text2}
            << u"aggiorna l'indice dei pacchetti dalle sorgenti configurate."_qs
            << u"VEDERE ANCHE"_qs;
        const QString hanging = u"apt-get [-asqdyfmubV] [-o=config] [-c=file] [-t=release]"_qs;
        QTest::newRow("hanging indent")
            << Lines{syntheticLine(hanging, 0.05, 0.70, 0.8, 0.05), text1, text2}
            << hanging + u" aggiorna l'indice dei pacchetti dalle sorgenti configurate."_qs
            << hanging + u" aggiorna l'indice dei pacchetti dalle sorgenti configurate."_qs;
        // The recogniser cut the term's row in two and its second box starts at the text's
        // column: the row as a whole stands out.
        QTest::newRow("term cut in two above its text")
            << Lines{syntheticLine(u"-q,"_qs, 0.07, 0.70, 0.035, 0.045), text1, text2,
                     syntheticLine(u"--quiet"_qs, 0.12, 0.70, 0.08, 0.05)}
            << u"aggiorna l'indice dei pacchetti dalle sorgenti configurate."_qs
            << u"-q, --quiet"_qs;
        // Over two thirds of the text's width, but well short of its right edge.
        QTest::newRow("long term above its text")
            << Lines{syntheticLine(u"autoclean (e l'alias auto-clean dalla 1.1)"_qs, 0.05, 0.70,
                                   0.525, 0.05),
                     text1, text2}
            << u"aggiorna l'indice dei pacchetti dalle sorgenti configurate."_qs
            << u"autoclean (e l'alias auto-clean dalla 1.1)"_qs;
        QTest::newRow("heading above a term")
            << Lines{syntheticLine(u"Opzioni"_qs, 0.01, 0.78, 0.15, 0.05), text1, text2,
                     syntheticLine(u"update, upgrade"_qs, 0.05, 0.70, 0.2, 0.05)}
            << u"aggiorna l'indice dei pacchetti dalle sorgenti configurate."_qs << u"Opzioni"_qs;
        QTest::newRow("heading in capitals at the text's indent")
            << Lines{syntheticLine(u"VEDERE ANCHE"_qs, 0.12, 0.70, 0.2, 0.05), text1, text2}
            << u"aggiorna l'indice dei pacchetti dalle sorgenti configurate."_qs
            << u"VEDERE ANCHE"_qs;
        // A heading is short across the area even where the block below is one short row.
        QTest::newRow("heading above a single short term")
            << Lines{syntheticLine(u"Selezione del formato"_qs, 0.03, 0.70, 0.24, 0.05),
                     syntheticLine(u"altro"_qs, 0.5, 0.1, 0.05, 0.05),
                     syntheticLine(u"-H, --format=FORMATO"_qs, 0.08, 0.62, 0.2, 0.05)}
            << u"-H, --format=FORMATO"_qs << u"Selezione del formato"_qs;
        // The layout pass lost the term's tag ("-S,"): what is left starts at the text's column,
        // and ends where the next line's first word would still have fitted.
        QTest::newRow("term without its tag above its text")
            << Lines{syntheticLine(u"--search modello..."_qs, 0.12, 0.70, 0.3, 0.05), text1, text2}
            << u"aggiorna l'indice dei pacchetti dalle sorgenti configurate."_qs
            << u"--search modello..."_qs;
        // Longer than a heading, but the next row's first word would have fitted after it:
        // a long term on a row of its own, not the first line of a hanging indent.
        QTest::newRow("long term standing out above its text")
            << Lines{syntheticLine(u"SUB_UID_MIN (numero), SUB_UID_MAX (numero), SUB_UID_COUNT"_qs,
                                   0.05, 0.70, 0.65, 0.05),
                     syntheticLine(u"e aggiorna l'indice dei pacchetti dalle"_qs, 0.12, 0.62, 0.7,
                                   0.05),
                     text2}
            << u"e aggiorna l'indice dei pacchetti dalle sorgenti configurate."_qs
            << u"SUB_UID_MIN (numero), SUB_UID_MAX (numero), SUB_UID_COUNT"_qs;
        // Running text broken before a word too long for the rest of its first line.
        const QString running = u"Il programma NON responsabilmente aggiorna l'indice dei"_qs;
        QTest::newRow("first line short before a long word")
            << Lines{syntheticLine(u"Il programma NON"_qs, 0.12, 0.70, 0.35, 0.05),
                     syntheticLine(u"responsabilmente aggiorna l'indice dei"_qs, 0.12, 0.62, 0.7,
                                   0.05),
                     text2}
            << running + u" sorgenti configurate."_qs << running + u" sorgenti configurate."_qs;
        QTest::newRow("first line indented to the right")
            << Lines{syntheticLine(u"Per cominciare"_qs, 0.2, 0.70, 0.2, 0.05), text1, text2}
            << u"Per cominciare aggiorna l'indice dei pacchetti dalle sorgenti configurate."_qs
            << u"Per cominciare aggiorna l'indice dei pacchetti dalle sorgenti configurate."_qs;
    }

    void headings()
    {
        QFETCH(Lines, lines);
        QFETCH(QString, body);
        QFETCH(QString, first);
        QCOMPARE(choose(lines, lines.at(2).box.center()), OptionalText(body));
        QCOMPARE(choose(lines, lines.at(0).box.center()), OptionalText(first));
    }

    // A term in a column of its own, read as one line with the text beside it, is cut from
    // it where the text's column starts on the line below; a hanging indent's first line
    // (one space before the word at that column) stays whole, unless a term nearby on a row of
    // its own shows that column.
    void termsBeside_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QString>("onText");
        QTest::addColumn<QString>("onTerm");
        const auto row = [](const QString &term, double x, const QString &text, double textX,
                            double y) {
            const RecognizedLine a = syntheticLine(term, x, y, 0.01 * term.size(), 0.04);
            const RecognizedLine b = syntheticLine(text, textX, y, 0.01 * text.size(), 0.04);
            RecognizedLine line{term + u' ' + text, a.box | b.box, a.wordBoxes + b.wordBoxes};
            return line;
        };
        const RecognizedLine below =
            syntheticLine(u"anche se i file non sono parti."_qs, 0.15, 0.54, 0.31, 0.04);
        QTest::newRow("exit status beside its text")
            << Lines{row(u"0"_qs, 0.07, u"La suddivisione è riuscita."_qs, 0.15, 0.60), below}
            << u"La suddivisione è riuscita. anche se i file non sono parti."_qs << u"0"_qs;
        QTest::newRow("option beside its text")
            << Lines{row(u"-xdev"_qs, 0.07, u"Non scende in altri file system."_qs, 0.15, 0.60),
                     below}
            << u"Non scende in altri file system. anche se i file non sono parti."_qs
            << u"-xdev"_qs;
        // One space: the term fills its column, as a term nearby on a row of its own shows.
        QTest::newRow("term as wide as its column")
            << Lines{row(u"-prune"_qs, 0.07, u"Vero; se il file è una directory"_qs, 0.14, 0.60),
                     syntheticLine(u"non scende in essa."_qs, 0.14, 0.54, 0.19, 0.04),
                     syntheticLine(u"-printf formato"_qs, 0.07, 0.76, 0.15, 0.04),
                     syntheticLine(u"Vero; stampa il formato."_qs, 0.14, 0.70, 0.24, 0.04)}
            << u"Vero; se il file è una directory non scende in essa."_qs << u"-prune"_qs;
        // The layout pass boxed the term apart, two spaces before its text: one line by the
        // boxes' gap, cut as one read with it would be.
        QTest::newRow("term boxed apart from its text")
            << Lines{syntheticLine(u"-type"_qs, 0.072, 0.60, 0.041, 0.04),
                     syntheticLine(u"Supportato. POSIX specifica b, c, d"_qs, 0.132, 0.60, 0.5,
                                   0.04),
                     syntheticLine(u"e s. GNU find supporta anche D"_qs, 0.133, 0.54, 0.45, 0.04)}
            << u"Supportato. POSIX specifica b, c, d e s. GNU find supporta anche D"_qs
            << u"-type"_qs;
        // One space: the column shows at a term nearby on a row of its own, which the layout
        // pass boxed in two a space apart ("-okdir" and "comando ;").
        QTest::newRow("term as wide as its column, boxed apart")
            << Lines{syntheticLine(u"-print"_qs, 0.078, 0.60, 0.054, 0.04),
                     syntheticLine(u"Vero; stampa il nome completo del file"_qs, 0.144, 0.60, 0.6,
                                   0.04),
                     syntheticLine(u"seguito da un a capo. Se state"_qs, 0.145, 0.54, 0.5, 0.04),
                     syntheticLine(u"-okdir"_qs, 0.078, 0.76, 0.055, 0.04),
                     syntheticLine(u"comando ;"_qs, 0.144, 0.76, 0.09, 0.04),
                     syntheticLine(u"Come -execdir ma chiede"_qs, 0.145, 0.70, 0.4, 0.04)}
            << u"Vero; stampa il nome completo del file seguito da un a capo. Se state"_qs
            << u"-print"_qs;
        // The term nearby has its text beside it at the column, boxed apart.
        QTest::newRow("term as wide as its column, a term nearby beside its text")
            << Lines{row(u"-prune"_qs, 0.078, u"Vero; se il file è una directory"_qs, 0.145, 0.60),
                     syntheticLine(u"non scende in essa."_qs, 0.145, 0.54, 0.19, 0.04),
                     syntheticLine(u"-quit"_qs, 0.078, 0.40, 0.04, 0.04),
                     syntheticLine(u"Esce subito, senza"_qs, 0.145, 0.40, 0.18, 0.04),
                     syntheticLine(u"altre azioni."_qs, 0.145, 0.34, 0.13, 0.04)}
            << u"Vero; se il file è una directory non scende in essa."_qs << u"-prune"_qs;
        // Running text whose next row the layout pass boxed in two, its second box at the
        // column of a term nearby: the first word is no term.
        const QString running = u"Globali opzioni sempre vere. Le opzioni globali prove "
                                u"precedono sulla riga globali vanno scritte dopo l'elenco dei "
                                u"punti di partenza, prima del primo test. Se si specifica "
                                u"altrove, find avvisa."_qs;
        QTest::newRow("running text beside a term's column")
            << Lines{row(u"Globali"_qs, 0.068, u"opzioni sempre vere. Le opzioni globali"_qs, 0.145,
                         0.60),
                     syntheticLine(u"prove"_qs, 0.068, 0.54, 0.05, 0.04),
                     syntheticLine(u"precedono sulla riga"_qs, 0.145, 0.54, 0.2, 0.04),
                     row(u"globali"_qs, 0.068, u"vanno scritte dopo l'elenco dei"_qs, 0.145, 0.48),
                     syntheticLine(u"punti"_qs, 0.068, 0.42, 0.05, 0.04),
                     syntheticLine(u"di partenza, prima del primo test."_qs, 0.145, 0.42, 0.34,
                                   0.04),
                     syntheticLine(u"Se si specifica altrove, find avvisa."_qs, 0.068, 0.36, 0.37,
                                   0.04),
                     syntheticLine(u"-d"_qs, 0.068, 0.24, 0.02, 0.04),
                     syntheticLine(u"Sinonimo di -depth, per"_qs, 0.145, 0.24, 0.23, 0.04),
                     syntheticLine(u"compatibilità con FreeBSD."_qs, 0.145, 0.18, 0.26, 0.04)}
            << running << running;
        const QString hanging = u"apt-get [-asqdyfmubV] [-o=config]"_qs;
        QTest::newRow("hanging indent")
            << Lines{row(u"apt-get"_qs, 0.07, u"[-asqdyfmubV] [-o=config]"_qs, 0.15, 0.60),
                     syntheticLine(u"[-c=file] [-t=release]"_qs, 0.15, 0.54, 0.22, 0.04)}
            << hanging + u" [-c=file] [-t=release]"_qs << hanging + u" [-c=file] [-t=release]"_qs;
    }

    // A row of a table of one-line definitions: the term is cut from its text where the gap
    // after it is wide against the line's other spaces, and the two never join again; a term's
    // words joined by a comma and a justified line's even spaces stay whole. Each row of a
    // table is a definition of its own.
    void definitionRows_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("paragraph");
        const auto row = [](const QStringList &words, const QList<double> &lefts, double y) {
            RecognizedLine line{words.join(u' '), {}, {}};
            for (qsizetype i = 0; i < words.size(); ++i) {
                const QRectF box(lefts.at(i), y, 0.01 * words.at(i).size(), 0.04);
                line.box = line.box.isNull() ? box : line.box | box;
                line.wordBoxes.append(box);
            }
            return line;
        };
        const RecognizedLine bell =
            row({u"\\a"_qs, u"Segnale"_qs, u"acustico."_qs}, {0.07, 0.2, 0.28}, 0.60);
        QTest::newRow("definition on one line, text")
            << Lines{bell} << 0 << 1 << u"Segnale acustico."_qs;
        QTest::newRow("definition on one line, term") << Lines{bell} << 0 << 0 << u"\\a"_qs;
        // Two spaces: the text's column shows on the line below; the gap is narrower than the
        // one that joins boxes of one line.
        const RecognizedLine below =
            syntheticLine(u"anche se i file non sono parti."_qs, 0.137, 0.54, 0.31, 0.04);
        QTest::newRow("option two spaces from its text")
            << Lines{row({u"-true"_qs, u"Sempre"_qs, u"vero."_qs}, {0.07, 0.137, 0.207}, 0.60),
                     below}
            << 0 << 1 << u"Sempre vero. anche se i file non sono parti."_qs;
        QTest::newRow("short and long form of one option")
            << Lines{row({u"-S,"_qs, u"--partsize"_qs, u"kibibyte"_qs}, {0.07, 0.116, 0.22}, 0.60),
                     syntheticLine(u"Specifica la dimensione massima"_qs, 0.116, 0.54, 0.31, 0.04)}
            << 0 << 0 << u"-S, --partsize kibibyte"_qs;
        QTest::newRow("two spaces after a sentence")
            << Lines{row({u"Come"_qs, u"-path."_qs, u"ma"_qs, u"senza"_qs, u"maiuscole."_qs},
                         {0.07, 0.12, 0.24, 0.27, 0.33}, 0.60)}
            << 0 << 2 << u"Come -path. ma senza maiuscole."_qs;
        // Two spaces after a sentence in the text are no measure of the gap after the term.
        QTest::newRow("definition of two sentences")
            << Lines{row({u"tutti"_qs, u"Abilita"_qs, u"ogni"_qs, u"avviso."_qs, u"È"_qs, u"il"_qs,
                          u"predefinito."_qs},
                         {0.07, 0.16, 0.24, 0.29, 0.382, 0.40, 0.43}, 0.60)}
            << 0 << 1 << u"Abilita ogni avviso. È il predefinito."_qs;
        // Three columns: the gap after the term is narrower than the next one, but the rows'
        // columns line up.
        const Lines sizes = {row({u"b"_qs, u"Blocchi"_qs, u"SIZE"_qs, u"x"_qs, u"512"_qs},
                                 {0.14, 0.23, 0.44, 0.49, 0.51}, 0.60),
                             row({u"B"_qs, u"Kilobyte"_qs, u"SIZE"_qs, u"x"_qs, u"1024"_qs},
                                 {0.14, 0.23, 0.44, 0.49, 0.51}, 0.54),
                             row({u"c"_qs, u"Byte"_qs, u"SIZE"_qs}, {0.14, 0.23, 0.44}, 0.48)};
        QTest::newRow("table of three columns") << sizes << 1 << 2 << u"Kilobyte SIZE x 1024"_qs;
        // Justified rows whose wide gaps meet by chance, one after a sentence's end: no table.
        const QString running = u"spazio. <numero_byte> in modalità normale [esadecimale] e 1 "
                                u"in modalità"_qs;
        QTest::newRow("justified rows, wide gaps one above the other")
            << Lines{row({u"spazio."_qs, u"<numero_byte>"_qs, u"in"_qs, u"modalità"_qs},
                         {0.09, 0.21, 0.35, 0.38}, 0.60),
                     row({u"normale"_qs, u"[esadecimale]"_qs, u"e"_qs, u"1"_qs, u"in"_qs,
                          u"modalità"_qs},
                         {0.09, 0.205, 0.36, 0.395, 0.43, 0.465}, 0.54)}
            << 1 << 1 << running;
        // A bullet read as a full stop ends no sentence: it stands apart from its text.
        QTest::newRow("bullet read as a full stop")
            << Lines{row({u"."_qs, u"Cerca"_qs, u"vari"_qs, u"tipi."_qs}, {0.07, 0.13, 0.19, 0.24},
                         0.60)}
            << 0 << 1 << u"Cerca vari tipi."_qs;
        // A heading above the bullet and its text touches both: still two columns.
        QTest::newRow("bullet under a heading")
            << Lines{syntheticLine(u"Altri esempi utili"_qs, 0.03, 0.66, 0.2, 0.04),
                     row({u"•"_qs, u"Cerca"_qs, u"vari"_qs, u"tipi."_qs}, {0.07, 0.13, 0.19, 0.24},
                         0.60)}
            << 1 << 1 << u"Cerca vari tipi."_qs;
        // A wide gap in a justified first row, the rows below starting where it does: running
        // text, whatever the gap.
        QTest::newRow("wide gap in running text")
            << Lines{row({u"Come"_qs, u"un"_qs, u"caso"_qs, u"speciale,"_qs, u"cp"_qs},
                         {0.02, 0.07, 0.16, 0.21, 0.31}, 0.60),
                     syntheticLine(u"opzioni date e SOURCE e DEST sono lo stesso"_qs, 0.021, 0.54,
                                   0.43, 0.04),
                     syntheticLine(u"file."_qs, 0.02, 0.48, 0.05, 0.04)}
            << 1 << 0
            << u"Come un caso speciale, cp opzioni date e SOURCE e DEST sono lo stesso file."_qs;
        // A term as wide as its column on the last row the area shows: the column shows at a
        // term nearby; what its text does on the next row is out of sight.
        QTest::newRow("term as wide as its column on the last row")
            << Lines{row({u"-mount"_qs, u"Non"_qs, u"scende"_qs, u"nelle"_qs, u"directory"_qs},
                         {0.07, 0.14, 0.18, 0.25, 0.31}, 0.02),
                     syntheticLine(u"-mindepth livelli"_qs, 0.07, 0.20, 0.17, 0.04),
                     syntheticLine(u"Non applica test o azioni"_qs, 0.14, 0.14, 0.25, 0.04),
                     syntheticLine(u"salvo i punti di partenza."_qs, 0.14, 0.08, 0.26, 0.04)}
            << 0 << 1 << u"Non scende nelle directory"_qs;
        QTest::newRow("justified line")
            << Lines{row({u"uno"_qs, u"due"_qs, u"tre"_qs, u"quattro"_qs}, {0.07, 0.17, 0.27, 0.37},
                         0.60)}
            << 0 << 2 << u"uno due tre quattro"_qs;
        // Rows of a table one below the other: each definition is a block of its own, whether
        // the layout pass boxed each term or the whole column of terms as one; a row without a
        // term goes on with the definition above it.
        const RecognizedLine access = syntheticLine(u"Ora dell'accesso"_qs, 0.2, 0.60, 0.16, 0.04);
        const RecognizedLine birth = syntheticLine(u"Ora della nascita"_qs, 0.2, 0.54, 0.17, 0.04);
        const RecognizedLine change = syntheticLine(u"Ora del cambio"_qs, 0.2, 0.48, 0.14, 0.04);
        QTest::newRow("table, a box for each term")
            << Lines{syntheticLine(u"a"_qs, 0.07, 0.60, 0.01, 0.04), access,
                     syntheticLine(u"B"_qs, 0.07, 0.54, 0.01, 0.04), birth,
                     syntheticLine(u"c"_qs, 0.07, 0.48, 0.01, 0.04), change}
            << 3 << 0 << u"Ora della nascita"_qs;
        QTest::newRow("table, one box for the column of terms")
            << Lines{syntheticLine(u"a B c"_qs, 0.07, 0.48, 0.012, 0.16), access, birth, change}
            << 2 << 0 << u"Ora della nascita"_qs;
        QTest::newRow("table, a definition that wraps")
            << Lines{syntheticLine(u"c"_qs, 0.07, 0.60, 0.01, 0.04),
                     syntheticLine(u"Smette di stampare e svuota"_qs, 0.2, 0.60, 0.27, 0.04),
                     syntheticLine(u"l'uscita."_qs, 0.2, 0.54, 0.09, 0.04),
                     syntheticLine(u"f"_qs, 0.07, 0.48, 0.01, 0.04),
                     syntheticLine(u"Avanzamento pagina."_qs, 0.2, 0.48, 0.19, 0.04)}
            << 1 << 1 << u"Smette di stampare e svuota l'uscita."_qs;
    }

    void tableColumns_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("paragraph");
        // A box in pixels of a 900 x 440 screen, from its left and top to its right and bottom.
        const auto cell = [](const QString &text, double x1, double y1, double x2, double y2) {
            return syntheticLine(text, x1 / 900, 1 - y2 / 440, (x2 - x1) / 900, (y2 - y1) / 440);
        };
        // A table of options, the version that added them and a standard, each column boxed
        // apart by the layout pass; the terms of the rows from 188 down were left out.
        const Lines table = {
            cell(u"-regextype"_qs, 23, 88, 119, 104), cell(u"-exec ... +"_qs, 23, 109, 130, 120),
            cell(u"-execdir"_qs, 23, 127, 100, 140),  cell(u"-okdir"_qs, 23, 147, 80, 160),
            cell(u"-samefile"_qs, 23, 167, 110, 180), cell(u"POSIX"_qs, 362, 108, 410, 120),
            cell(u"BSD"_qs, 361, 128, 389, 140),      cell(u"4.2.24"_qs, 250, 88, 309, 100),
            cell(u"4.2.12"_qs, 251, 108, 309, 120),   cell(u"4.2.12"_qs, 250, 128, 309, 140),
            cell(u"4.2.12"_qs, 251, 147, 309, 160),   cell(u"4.2.11"_qs, 251, 168, 309, 180),
            cell(u"4.2.5"_qs, 250, 188, 299, 200),    cell(u"4.2.6"_qs, 251, 208, 299, 220),
            cell(u"4.2.7"_qs, 250, 228, 299, 240),    cell(u"4.2.3"_qs, 251, 248, 299, 260),
            cell(u"4.2.2"_qs, 250, 268, 299, 280),    cell(u"POSIX"_qs, 362, 188, 410, 200),
            cell(u"POSIX"_qs, 362, 208, 410, 220),    cell(u"BSD"_qs, 361, 228, 389, 240)};
        QTest::newRow("table, a term") << table << 1 << 2 << u"-exec ... +"_qs;
        QTest::newRow("table, a standard") << table << 5 << 0 << u"4.2.12 POSIX"_qs;
        QTest::newRow("table, a version") << table << 9 << 0 << u"4.2.12 BSD"_qs;
        QTest::newRow("table, a row without its term") << table << 12 << 0 << u"4.2.5 POSIX"_qs;
        QTest::newRow("table, a cell alone on its row") << table << 15 << 0 << u"4.2.3"_qs;
        // Prose in two narrow columns, rows level across: each column's paragraph stays whole.
        const Lines cards = {cell(u"If password aging has been enabled"_qs, 37, 101, 269, 116),
                             cell(u"for your account, you may be"_qs, 36, 122, 227, 136),
                             cell(u"prompted for a new"_qs, 37, 143, 160, 157),
                             cell(u"The login program is NOT"_qs, 328, 101, 494, 116),
                             cell(u"responsible for removing users"_qs, 329, 122, 530, 136),
                             cell(u"the utmp file."_qs, 328, 143, 420, 157)};
        QTest::newRow("prose in two columns")
            << cards << 4 << 0
            << u"The login program is NOT responsible for removing users the utmp file."_qs;
        QTest::newRow("prose in two columns, a short row")
            << cards << 2 << 0
            << u"If password aging has been enabled for your account, you may be prompted for a "
               u"new"_qs;
    }

    void tableColumns()
    {
        QFETCH(Lines, lines);
        QFETCH(int, line);
        QFETCH(int, word);
        QFETCH(QString, paragraph);
        const QPointF pointer = lines.at(line).wordBoxes.at(word).center();
        QCOMPARE(read(lines, pointer), OptionalText(paragraph));
        // The reference follows the rule in every mode.
        for (const QString &mode :
             {u"word"_qs, u"sentence"_qs, u"fromCursor"_qs, u"paragraph"_qs}) {
            TextUnderPointer::Clip clip;
            QCOMPARE(ReferenceChoice::choose(lines, pointer, mode, clip),
                     TextUnderPointer::choose(lines, pointer, mode, clip));
        }
    }

    void definitionRows()
    {
        QFETCH(Lines, lines);
        QFETCH(int, line);
        QFETCH(int, word);
        QFETCH(QString, paragraph);
        QCOMPARE(choose(lines, lines.at(line).wordBoxes.at(word).center()),
                 OptionalText(paragraph));
    }

    void termsBeside()
    {
        QFETCH(Lines, lines);
        QFETCH(QString, onText);
        QFETCH(QString, onTerm);
        const QRectF &first = lines.at(0).wordBoxes.first();
        QCOMPARE(choose(lines, lines.at(1).box.center()), OptionalText(onText));
        QCOMPARE(choose(lines, first.center()), OptionalText(onTerm));
    }

    void mendLetters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bar for I at the start")
            << u"| comandi sono due"_qs << u"I comandi sono due"_qs;
        QTest::newRow("bar for I after a sentence")
            << u"Fatto. | comandi restano"_qs << u"Fatto. I comandi restano"_qs;
        QTest::newRow("bar glued to its word") << u"|n this case"_qs << u"In this case"_qs;
        QTest::newRow("pipe between commands")
            << u"ls -l | grep conf"_qs << u"ls -l | grep conf"_qs;
        QTest::newRow("bar for an option's l")
            << u"usa -| o --|ist, non -|2"_qs << u"usa -l o --list, non -|2"_qs;
        QTest::newRow("numbered names") << u"exprl -o expr2, (filel) e file2 ma tool"_qs
                                        << u"expr1 -o expr2, (file1) e file2 ma tool"_qs;
        QTest::newRow("a name alone") << u"exprl e control"_qs << u"exprl e control"_qs;
        QTest::newRow("long option's capital")
            << u"--Catenate, -A e --HTTP"_qs << u"--catenate, -A e --HTTP"_qs;
        QTest::newRow("pipe mid-sentence") << u"cat file | less"_qs << u"cat file | less"_qs;
        QTest::newRow("bar before a digit") << u"| 2 righe"_qs << u"| 2 righe"_qs;
        QTest::newRow("slash for i")
            << u"the h/erarchy of files"_qs << u"the hierarchy of files"_qs;
        QTest::newRow("slash for i, punctuation kept")
            << u"(la d/rectory)."_qs << u"(la directory)."_qs;
        QTest::newRow("either word") << u"read and/or write"_qs << u"read and/or write"_qs;
        QTest::newRow("two words") << u"input/output errors"_qs << u"input/output errors"_qs;
        QTest::newRow("path") << u"see /usr/share/doc"_qs << u"see /usr/share/doc"_qs;
        QTest::newRow("relative path") << u"in etc/apt"_qs << u"in etc/apt"_qs;
        QTest::newRow("capitals") << u"TCP/IP stack"_qs << u"TCP/IP stack"_qs;
        QTest::newRow("short") << u"w/o it"_qs << u"w/o it"_qs;
        QTest::newRow("with a dot") << u"conf.d/rules"_qs << u"conf.d/rules"_qs;
        QTest::newRow("double colon split")
            << u"vedi APT: :Get::Only-Source"_qs << u"vedi APT::Get::Only-Source"_qs;
        QTest::newRow("colon before a smiley") << u"fatto: :) ok"_qs << u"fatto: :) ok"_qs;
        QTest::newRow("zero for O")
            << u"APT::Get::0nly-Source e 0utput"_qs << u"APT::Get::Only-Source e Output"_qs;
        QTest::newRow("zero in numbers and units")
            << u"0.5 0px 0x1f 10nly 0dB"_qs << u"0.5 0px 0x1f 10nly 0dB"_qs;
        QTest::newRow("zero among capitals") << u"su 0S e L0G_FILE"_qs << u"su OS e LOG_FILE"_qs;
        QTest::newRow("hexadecimal") << u"0A FF00 0 00"_qs << u"0A FF00 0 00"_qs;
        QTest::newRow("copyright sign for zero")
            << u"xxd -s \u00A9 > f (\u00A9) vale \u00A9."_qs << u"xxd -s 0 > f (0) vale 0."_qs;
        QTest::newRow("registered sign for zero")
            << u"-print\u00AE e -files\u00AE-from, Linux\u00AE"_qs
            << u"-print0 e -files0-from, Linux\u00AE"_qs;
        QTest::newRow("copyright sign")
            << u"\u00A9 2024 e \u00A9 Free Software"_qs << u"\u00A9 2024 e \u00A9 Free Software"_qs;
        QTest::newRow("range split")
            << u"(001. .366) fine. .bashrc"_qs << u"(001..366) fine. .bashrc"_qs;
        QTest::newRow("ordinal one")
            << u"the lst and llth, (Ist)"_qs << u"the 1st and 11th, (1st)"_qs;
        QTest::newRow("words ending like ordinals")
            << u"first lnth list and 2nd"_qs << u"first lnth list and 2nd"_qs;
        QTest::newRow("single quotes opened as double")
            << u"i marcatori \u201Ca' e ~z'. poi \"+' e \u00B0cat'"_qs
            << u"i marcatori 'a' e 'z'. poi '+' e 'cat'"_qs;
        QTest::newRow("tilde opening words")
            << u"usa ~cat > copia' ora"_qs << u"usa 'cat > copia' ora"_qs;
        QTest::newRow("single quotes opened by other marks")
            << u"usa *.' o \u00A9-' e '\"{}' con \"-exec rm ;'"_qs
            << u"usa '.' o '-' e '{}' con '-exec rm ;'"_qs;
        QTest::newRow("single quote closed as a degree")
            << u"con '-name foo -quit\u00B0 poi"_qs << u"con '-name foo -quit' poi"_qs;
        QTest::newRow("degrees") << u"'a' a 20\u00B0 e n\u00B0 5, 'x ok\u00B0"_qs
                                 << u"'a' a 20\u00B0 e n\u00B0 5, 'x ok'"_qs;
        QTest::newRow("a quotation of words")
            << u"\u201CAll users' homes"_qs << u"\u201CAll users' homes"_qs;
        QTest::newRow("plural's apostrophe")
            << u"\"the users' files\" stay"_qs << u"\"the users' files\" stay"_qs;
        QTest::newRow("home path") << u"in ~/.config e 'x'"_qs << u"in ~/.config e 'x'"_qs;
        QTest::newRow("double quotes")
            << u"\"a\" and \u201Cb\u201D"_qs << u"\"a\" and \u201Cb\u201D"_qs;
        QTest::newRow("quotation in brackets")
            << u"chars (**', '?' or (~*', ok"_qs << u"chars ('*', '?' or ('*', ok"_qs;
        QTest::newRow("closed as a degree after a sign")
            << u"of '-fileso-from -\u00B0 means \u2019-x -\u00B0"_qs
            << u"of '-fileso-from -' means '-x -'"_qs;
        QTest::newRow("opened as double, closed as a degree")
            << u"\"find /tmp/foo -quit\u00B0 will"_qs << u"'find /tmp/foo -quit' will"_qs;
        QTest::newRow("double quotation with degrees")
            << u"\"a 20\u00B0 b\" e \"n\u00B0 5\""_qs << u"\"a 20\u00B0 b\" e \"n\u00B0 5\""_qs;
        QTest::newRow("zero read as O after lower case")
            << u"-printO e -filesO-from, fooOpen, McDonaldO"_qs
            << u"-print0 e -files0-from, fooOpen, McDonaldO"_qs;
        QTest::newRow("option's l read as one") << u"of -1s. or --1ist, -1 -1px -1e5 -1G"_qs
                                                << u"of -ls. or --list, -1 -1px -1e5 -1G"_qs;
        QTest::newRow("three w read as two")
            << u"<https://ww.gnu.org/> e ww.x"_qs << u"<https://www.gnu.org/> e ww.x"_qs;
        QTest::newRow("ellipsis read with a space")
            << u"[MEMBER. ..] e [FILE.. .] o (x. ..)"_qs << u"[MEMBER...] e [FILE...] o (x...)"_qs;
        QTest::newRow("dots apart")
            << u"Basta. ... poi a. .b e (001. .366)"_qs << u"Basta. ... poi a. .b e (001..366)"_qs;
        QTest::newRow("single quotation in a word opened as double")
            << u"tipo \"L'=loop, \"N'=x o (\"/' e"_qs << u"tipo 'L'=loop, 'N'=x o ('/' e"_qs;
        QTest::newRow("apostrophe after a double quote")
            << u"\"don't stop \"l'uomo \"a\" 'b'"_qs << u"\"don't stop \"l'uomo \"a\" 'b'"_qs;
        QTest::newRow("double quote closed with a single one")
            << u"Vedere \u201C:help \u2018filetype\u2019. Poi \"x 'y'!"_qs
            << u"Vedere \u201C:help \u2018filetype\u2019\u201D. Poi \"x 'y'\"!"_qs;
        QTest::newRow("double quotation closed later")
            << u"\u201CVai a 'casa'. Ora.\u201D disse, \"l'altro."_qs
            << u"\u201CVai a 'casa'. Ora.\u201D disse, \"l'altro."_qs;
    }

    void mendLetters()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TextUnderPointer::mendLetters(text), expected);
        // Through the choice: a paragraph of that line.
        const RecognizedLine line = syntheticLine(text, 0.1, 0.5, 0.6, 0.05);
        QCOMPARE(choose({line}, line.box.center()), OptionalText(expected));
    }

    void edgeFlags_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<bool>("width");
        QTest::addColumn<bool>("height");

        QTest::newRow("inside") << kParagraph << false << false;
        QTest::newRow("bottom line at 0.01")
            << Lines{syntheticLine(u"su"_qs, 0.1, 0.09, 0.3, 0.05),
                     syntheticLine(u"giù"_qs, 0.1, 0.01, 0.3, 0.05)}
            << false << true;
        QTest::newRow("top edge is not tested")
            << Lines{syntheticLine(u"su"_qs, 0.1, 0.95, 0.3, 0.05),
                     syntheticLine(u"giù"_qs, 0.1, 0.87, 0.3, 0.05)}
            << false << false;
        QTest::newRow("right edge past 0.985")
            << Lines{syntheticLine(u"destra"_qs, 0.6, 0.5, 0.39, 0.05)} << true << false;
        QTest::newRow("left edge below 0.012")
            << Lines{syntheticLine(u"sinistra"_qs, 0.011, 0.5, 0.3, 0.05)} << true << false;
        QTest::newRow("left edge at 0.012 is inside")
            << Lines{syntheticLine(u"sinistra"_qs, 0.012, 0.5, 0.3, 0.05)} << false << false;
        QTest::newRow("another paragraph at the edge does not count")
            << Lines{syntheticLine(u"qui"_qs, 0.3, 0.5, 0.3, 0.05),
                     syntheticLine(u"altrove"_qs, 0.0, 0.02, 1.0, 0.05)}
            << false << false;
    }

    void edgeFlags()
    {
        QFETCH(Lines, lines);
        QFETCH(bool, width);
        QFETCH(bool, height);
        for (const QString &mode : {u"word"_qs, u"paragraph"_qs}) {
            TextUnderPointer::Clip clip;
            QVERIFY(TextUnderPointer::choose(lines, lines.first().box.center(), mode, clip));
            QCOMPARE(clip.width, width);
            QCOMPARE(clip.height, height);
        }
    }

    // The fast choice answers as the reference does on random pages, through the reading
    // loop of the recogniser (read what is asked for, ask again) and for every mode.
    void agreesWithTheReference_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("oddBoxes");
        QTest::newRow("paragraphs in columns") << 1u << false;
        QTest::newRow("with degenerate boxes") << 2u << true;
        QTest::newRow("another draw") << 3u << false;
    }

    void agreesWithTheReference()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, oddBoxes);
        RandomPage page(seed);
        for (int round = 0; round < 400; ++round) {
            Lines lines = page.lines(oddBoxes);
            const QPointF pointer = page.pointer(lines);
            const QString mode = page.pick<QString>(
                {u"word"_qs, u"sentence"_qs, u"fromCursor"_qs, u"paragraph"_qs, u"altro"_qs});
            const QByteArray where = "round " + QByteArray::number(round) + ", mode " +
                                     mode.toUtf8() + ", " + QByteArray::number(lines.size()) +
                                     " lines";
            for (int step = 0; step < 100; ++step) {
                const QList<qsizetype> unread = TextUnderPointer::unreadLines(lines, pointer, mode);
                QVERIFY2(unread == ReferenceChoice::unreadLines(lines, pointer, mode),
                         where.constData());
                if (unread.isEmpty())
                    break;
                for (qsizetype i : unread)
                    lines[i].recognized = true;
            }
            TextUnderPointer::Clip clip;
            TextUnderPointer::Clip expectedClip;
            const OptionalText text = TextUnderPointer::choose(lines, pointer, mode, clip);
            const OptionalText expected =
                ReferenceChoice::choose(lines, pointer, mode, expectedClip);
            QVERIFY2(text == expected, where.constData());
            QVERIFY2(clip.width == expectedClip.width && clip.height == expectedClip.height,
                     where.constData());
        }
    }

    void sentenceEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first sentence") << u"Va bene. Poi altro"_qs << u"Va bene."_qs;
        QTest::newRow("closer after the ender")
            << u"Disse «basta!» e uscì. Poi"_qs << u"Disse «basta!»"_qs;
        QTest::newRow("number") << u"Costa 3.50 euro"_qs << u"Costa 3.50 euro"_qs;
        QTest::newRow("ends at the end") << u"Fine."_qs << u"Fine."_qs;
        QTest::newRow("mixed run") << u"Davvero?! Sì"_qs << u"Davvero?!"_qs;
        QTest::newRow("ellipsis") << u"Forse… vedremo"_qs << u"Forse…"_qs;
        QTest::newRow("abbreviation inside a word") << u"Vedi e.g. qui. Poi"_qs << u"Vedi e.g."_qs;
        QTest::newRow("full-width ender") << u"好！ 再见"_qs << u"好！"_qs;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("none") << u"nessuna fine"_qs << u"nessuna fine"_qs;
        QTest::newRow("a mark quoted alone")
            << u"Aggiunge un '!' all'inizio. Poi"_qs << u"Aggiunge un '!' all'inizio."_qs;
        QTest::newRow("a mark in typographic quotes")
            << u"adds a \u2018!\u2019 or \u00AB?\u00BB first. Then"_qs
            << u"adds a \u2018!\u2019 or \u00AB?\u00BB first."_qs;
    }

    void sentenceEnd()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TextUnderPointer::sentenceEnd(text), expected);
    }

    // A paragraph of prose ends in a full stop that the recogniser may read as a comma; a list
    // keeps its comma, and so does a paragraph whose last line is the area's last row (it may
    // go on below).
    void paragraphEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("lastRow");
        QTest::newRow("prose") << u"This means that some fatal, unrecoverable error occurred,"_qs
                               << u"This means that some fatal, unrecoverable error occurred."_qs
                               << u"This means that some fatal, unrecoverable error occurred,"_qs;
        QTest::newRow("names") << u"See also find(1), locate(1), updatedb(1), xargs(1),"_qs
                               << u"See also find(1), locate(1), updatedb(1), xargs(1),"_qs
                               << u"See also find(1), locate(1), updatedb(1), xargs(1),"_qs;
        QTest::newRow("options") << u"Same as -a, -b, -c or --all,"_qs
                                 << u"Same as -a, -b, -c or --all,"_qs
                                 << u"Same as -a, -b, -c or --all,"_qs;
        QTest::newRow("full stop") << u"It is done when the files are read."_qs
                                   << u"It is done when the files are read."_qs
                                   << u"It is done when the files are read."_qs;
    }

    void paragraphEnd()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(QString, lastRow);
        QCOMPARE(TextUnderPointer::paragraphEnd(text), expected);
        // Through the choice, in the modes that reach the paragraph's end: a paragraph of two
        // lines in the middle of the area, then at its bottom.
        const qsizetype cut = text.indexOf(u' ', text.size() / 2);
        for (const double bottom : {0.5, 0.01}) {
            const Lines lines = {syntheticLine(text.left(cut), 0.1, bottom + 0.06, 0.6, 0.04),
                                 syntheticLine(text.mid(cut + 1), 0.1, bottom, 0.5, 0.04)};
            const QString want = bottom > 0.1 ? expected : lastRow;
            QCOMPARE(choose(lines, lines.at(0).box.center()), OptionalText(want));
            QCOMPARE(choose(lines, lines.at(0).wordBoxes.first().center(), u"fromCursor"_qs),
                     OptionalText(want));
        }
    }
};

QTEST_GUILESS_MAIN(TestTextUnderPointer)
#include "tst_textunderpointer.moc"
