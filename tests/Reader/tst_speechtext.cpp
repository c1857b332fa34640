/*
 * Runs the text functions of SpeechText on small samples, mostly Italian, and compares the results
 * with hand-counted ones. Qt Test calls each private slot as a test; where a slot of the same name
 * ending in _data exists, the test runs once per row added there and reads that row through
 * QFETCH. A pair such as {103, 97} is a start and a length in UTF-16 units, not a start and an
 * end. Rows are independent, so they can be added or reordered freely.
 */
#include "Reader/SpeechText.h"

#include <QTest>

namespace {

// Appends whole copies until there is enough, then trims to exactly length units, so the last copy
// may be partial. The piece must not be empty when length is positive, or the loop never ends.
QString repeated(const QString &piece, int length)
{
    QString out;
    while (out.size() < length)
        out += piece;
    return out.left(length);
}

} // namespace

// A test and its _data slot are paired by name at run time, so rename both together. Q_OBJECT in a
// .cpp file also needs the moc include at the bottom.
class TestSpeechText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reflow_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        // These lines hold 53 to 56 characters, long enough to count as wrapped, while "uno" and
        // "due" keep their break. Only c ends in a full stop and only a and d start with a
        // capital; the joining rows depend on both facts.
        const QString a = u"Questa è una riga di testo lunga abbastanza da sembrare"_qs;
        const QString b = u"una riga spezzata a capo da un programma di posta che"_qs;
        const QString c = u"manda tutto a settanta colonne come si faceva una volta."_qs;
        const QString d = u"Poi un nuovo paragrafo comincia qui con una maiuscola e"_qs;
        QTest::newRow("short lines with CRLF keep their break")
            << u"uno\r\ndue"_qs << u"uno\ndue"_qs;
        QTest::newRow("no line break") << u"  testo  "_qs << u"  testo  "_qs;
        QTest::newRow("old Mac line ends") << u"uno\rdue"_qs << u"uno\ndue"_qs;
        QTest::newRow("wrapped paragraph joins")
            << a + u"\n"_qs + b + u"\n"_qs + c << a + u" "_qs + b + u" "_qs + c;
        // The first break joins because c starts in lowercase; the second stays because c ends a
        // sentence and d starts with a capital.
        QTest::newRow("sentence end before a capital stays")
            << a + u"\n"_qs + c + u"\n"_qs + d << a + u" "_qs + c + u"\n"_qs + d;
        QTest::newRow("blank line gives a paragraph break")
            << a + u"\n"_qs + b + u"\n\n"_qs + d << a + u" "_qs + b + u"\n\n"_qs + d;
        QTest::newRow("three blank lines give one break")
            << a + u"\n"_qs + b + u"\n\n\n\n"_qs + d << a + u" "_qs + b + u"\n\n"_qs + d;
        // The final line break comes out as a paragraph break, so the result is one character
        // longer than the input.
        QTest::newRow("list of short lines")
            << u"pane\nlatte\nuova\n"_qs << u"pane\nlatte\nuova\n\n"_qs;
        QTest::newRow("hyphen joined before lowercase")
            << u"Questa è una riga di testo lunga abbastanza da sembra-\nre vera e intera"_qs
            << u"Questa è una riga di testo lunga abbastanza da sembrare vera e intera"_qs;
        // The break still becomes a space here, unlike in cleanForSpeech, which leaves the same
        // break in place.
        QTest::newRow("hyphen kept before a capital")
            << u"Questa è una riga di testo lunga abbastanza da Emilia-\nRomagna e altro"_qs
            << u"Questa è una riga di testo lunga abbastanza da Emilia- Romagna e altro"_qs;
        QTest::newRow("first blank line dropped") << u"\nuno"_qs << u"uno"_qs;
        // Two leading breaks survive as a paragraph break, although a single one vanishes in the
        // row above.
        QTest::newRow("two leading blank lines") << u"\n\nuno"_qs << u"\n\nuno"_qs;
        QTest::newRow("spaces trimmed per line") << u"  uno  \n\tdue "_qs << u"uno\ndue"_qs;
    }

    void reflow()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(SpeechText::reflow(input), expected);
    }

    void splitLong_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextRanges>("expected");

        QString comma = repeated(u"x"_qs, 200);
        comma[100] = u',';
        comma[101] = u' ';
        comma[102] = u' ';
        // The comma at 100 stays with the first piece, which ends at 101. Spaces at 101 and 102
        // belong to neither piece, so the next starts at 103 and runs 97 units to 200.
        QTest::newRow("cut after a comma, spaces skipped")
            << comma << TextRanges{{0, 101}, {103, 97}};

        // A range longer than the limit is left alone when it offers no place to cut.
        QTest::newRow("no cut keeps the range whole")
            << repeated(u"x"_qs, 300) << TextRanges{{0, 300}};

        QString tail = repeated(u"x"_qs, 170);
        tail[150] = u',';
        for (int i = 151; i < 170; ++i)
            tail[i] = u' ';
        // splitLong itself may return an empty last range, here at 170, the end of the text.
        QTest::newRow("only spaces after the cut") << tail << TextRanges{{0, 151}, {170, 0}};

        QString spaces = repeated(u"abcdefghi "_qs, 200);
        // Spaces sit at 9, 19 and so on, so the last one within the limit is at 159 and the cut
        // falls at 160.
        QTest::newRow("space when no comma") << spaces << TextRanges{{0, 160}, {160, 40}};

        QString dash = repeated(u"x"_qs, 200);
        dash[70] = QChar(0x2014);
        dash[120] = u' ';
        QTest::newRow("em dash preferred to a later space")
            << dash << TextRanges{{0, 71}, {71, 129}};
    }

    void splitLong()
    {
        QFETCH(QString, text);
        QFETCH(TextRanges, expected);
        // The whole text goes in as one range; 160 is the longest piece wanted and 60 the
        // shortest.
        QCOMPARE(SpeechText::splitLong({{0, int(text.size())}}, text, 160, 60), expected);
    }

    void sentences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextRanges>("expected");

        // The second range takes in the two spaces and the first line break, ending at 30. The
        // second break, alone at 30, is blank and gives no range.
        QTest::newRow("blank paragraph between sentences skipped")
            << u"Prima frase. Seconda frase!  \n\nTerza?"_qs
            << TextRanges{{0, 13}, {13, 17}, {31, 6}};

        // Cut at 160 (after the space at 159); what follows the cut is blank.
        const QString full = repeated(u"x"_qs, 159);
        QTest::newRow("two spaces after the cut") << full + u"  "_qs << TextRanges{{0, 160}};
        QTest::newRow("several spaces after the cut")
            << full + u"      "_qs << TextRanges{{0, 160}};
        QTest::newRow("no-break spaces after the cut")
            << full + u" \u00A0\u00A0"_qs << TextRanges{{0, 160}};
        QTest::newRow("tab after the cut") << full + u" \t"_qs << TextRanges{{0, 160}};
        // Only the line break at 160 is dropped, so the next range starts at 161.
        QTest::newRow("line break after the cut, then a sentence")
            << full + u" \nAltra frase."_qs << TextRanges{{0, 160}, {161, 12}};
        QTest::newRow("letters after the cut are kept")
            << full + u"  ab"_qs << TextRanges{{0, 160}, {161, 2}};

        // Cut at 61, the shortest piece: a comma at 60, then only blanks.
        const QString comma = repeated(u"x"_qs, 60) + u","_qs + repeated(u" "_qs, 100);
        QTest::newRow("blank tail after the shortest cut")
            << comma + u"\u00A0"_qs << TextRanges{{0, 61}};

        // The second cut falls after a run of tabs: a blank piece between two others.
        const QString middle =
            full + u" "_qs + repeated(u"\t"_qs, 100) + u" "_qs + repeated(u"y"_qs, 100) + u"."_qs;
        // The cuts fall at 160 and 261. The 101 blanks between them yield no range, and the y run
        // with its full stop gives the last 101 units.
        QTest::newRow("blank piece between cuts") << middle << TextRanges{{0, 160}, {261, 101}};
    }

    void sentences()
    {
        QFETCH(QString, text);
        QFETCH(TextRanges, expected);
        QCOMPARE(SpeechText::sentences(text), expected);
    }

    // Checks only the upper bound on 501 characters; exact positions are covered by the rows of
    // sentences_data.
    void longSentencesCutShort()
    {
        const QString longSentence = repeated(u"parola, altra parola "_qs, 500) + u"."_qs;
        for (const TextRange &r : SpeechText::sentences(longSentence))
            QVERIFY(r.length <= 160);
    }

    void splitPoint_data()
    {
        QTest::addColumn<int>("character");
        QTest::addColumn<int>("sentence");
        QTest::addColumn<int>("start");
        // "Uno due. Tre quattro cinque. Sei." sentences at 0, 9, 29.
        QTest::newRow("middle of a word") << 15 << 1 << 13;
        QTest::newRow("sentence start") << 9 << 1 << 9;
        // A space moves forward to the next word, whereas a position inside a word moves back to
        // its first letter.
        QTest::newRow("space before a word") << 12 << 1 << 13;
        QTest::newRow("first letter of a word") << 13 << 1 << 13;
        QTest::newRow("before the first sentence") << -3 << 0 << 0;
        QTest::newRow("inside the first word") << 2 << 0 << 0;
    }

    void splitPoint()
    {
        QFETCH(int, character);
        QFETCH(int, sentence);
        QFETCH(int, start);
        const QString text = u"Uno due. Tre quattro cinque. Sei."_qs;
        // The ranges must tile the text exactly, each including its trailing space: 9 + 20 + 4 =
        // 33 characters. The start returned counts from the beginning of the text, not of the
        // sentence.
        const TextRanges sentences{{0, 9}, {9, 20}, {29, 4}};
        const auto point = SpeechText::splitPoint(sentences, text, character);
        QCOMPARE(point.sentence, sentence);
        QCOMPARE(point.start, start);
    }

    void cleanForSpeech_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        // Entry i of map is the source position of character i in the cleaned text, so both have
        // the same length.
        QTest::addColumn<QList<int>>("map");
        QTest::newRow("paragraph break") << u"a\n\nb"_qs << u"a\nb"_qs << QList<int>{0, 1, 3};
        // The hyphen at 2 and the break at 3 disappear, so the map jumps from 1 to 4.
        QTest::newRow("hyphenated word joined")
            << u"pa-\nrola"_qs << u"parola"_qs << QList<int>{0, 1, 4, 5, 6, 7};
        QTest::newRow("indentation dropped")
            << u"a \n  b"_qs << u"a \nb"_qs << QList<int>{0, 1, 2, 5};
        // CRLF becomes one line break mapped to the carriage return at 3; the line feed at 4 has
        // no entry.
        QTest::newRow("CRLF keeps the hyphen")
            << u"pa-\r\nrola"_qs << u"pa-\nrola"_qs << QList<int>{0, 1, 2, 3, 5, 6, 7, 8};
        QTest::newRow("soft hyphen joined")
            << u"pa\u00AD\nrola"_qs << u"parola"_qs << QList<int>{0, 1, 4, 5, 6, 7};
        QTest::newRow("capital after hyphen")
            << u"Emilia-\nRomagna"_qs << u"Emilia-\nRomagna"_qs
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    }

    void cleanForSpeech()
    {
        QFETCH(QString, source);
        QFETCH(QString, text);
        QFETCH(QList<int>, map);
        const auto cleaned = SpeechText::cleanForSpeech(source);
        QCOMPARE(cleaned.text, text);
        QCOMPARE(cleaned.map, map);
    }

    void words_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("latin with punctuation")
            << u"Ciao, città bella!"_qs << QStringList{u"Ciao"_qs, u"città"_qs, u"bella"_qs};
        QTest::newRow("ideographs") << u"你好。"_qs << QStringList{u"你"_qs, u"好"_qs};
        // The emoji takes two UTF-16 units, so its range must have length 2 for the extracted text
        // to match.
        QTest::newRow("emoji between words")
            << u"ok 👍 bene"_qs << QStringList{u"ok"_qs, u"👍"_qs, u"bene"_qs};
    }

    void words()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const TextRange &w : SpeechText::words(text, {0, int(text.size())}))
            got.append(text.mid(w.location, w.length));
        QCOMPARE(got, expected);
    }
};

// This main creates no application object, so code tested here must not need one or an event loop.
QTEST_APPLESS_MAIN(TestSpeechText)
#include "tst_speechtext.moc"
