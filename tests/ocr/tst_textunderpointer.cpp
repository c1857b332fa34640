#include "SyntheticLines.h"
#include "ocr/TextUnderPointer.h"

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
        QTest::newRow("gap just over 0.9 heights is too far")
            << Lines{syntheticLine(u"uno"_qs, 0.1, 0.5, 0.5, 0.05),
                     syntheticLine(u"due"_qs, 0.1, 0.404, 0.5, 0.05)}
            << u"uno"_qs;
        QTest::newRow("gap just under 0.9 heights is close")
            << Lines{syntheticLine(u"uno"_qs, 0.1, 0.5, 0.5, 0.05),
                     syntheticLine(u"due"_qs, 0.1, 0.406, 0.5, 0.05)}
            << u"uno due"_qs;
        QTest::newRow("twice as tall belongs")
            << Lines{syntheticLine(u"normale"_qs, 0.1, 0.5, 0.5, 0.05),
                     syntheticLine(u"alta"_qs, 0.1, 0.4, 0.5, 0.1)}
            << u"normale alta"_qs;
        QTest::newRow("three times as tall does not")
            << Lines{syntheticLine(u"normale"_qs, 0.1, 0.5, 0.5, 0.05),
                     syntheticLine(u"altissima"_qs, 0.1, 0.35, 0.5, 0.15)}
            << u"normale"_qs;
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
        QCOMPARE(choose(lines, line->box.center()), OptionalText(expected));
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
    }

    void sentenceEnd()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TextUnderPointer::sentenceEnd(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestTextUnderPointer)
#include "tst_textunderpointer.moc"
