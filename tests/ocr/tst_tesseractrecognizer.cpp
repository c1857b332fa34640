#include "RenderedText.h"
#include "ocr/OCRReader.h"
#include "platform/TesseractRecognizer.h"

#include <QPainter>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QStringList kLines = {u"Il treno per Milano partirà alle otto. Portate"_qs,
                            u"con voi i biglietti e un documento valido, per favore."_qs,
                            u"The station is closed on Sundays."_qs};

} // namespace

// Tesseract for real, on text drawn as a 1x screen shows it.
class TestTesseractRecognizer : public QObject
{
    Q_OBJECT

    TesseractRecognizer m_recognizer;
    RenderedText m_page;
    QFont m_font;

    // The middle of word `word` of line `line`, in image space.
    QPointF onWord(int line, int word) const
    {
        const QRect rect = m_page.lineRects.at(line);
        const double x = rect.x() + RenderedText::wordMiddle(m_page.lines.at(line), word, m_font);
        const QSize size = m_page.image.size();
        return QPointF(x / size.width(), 1.0 - rect.center().y() / double(size.height()));
    }

    // Every line of a screen image, as the layout pass finds them.
    QStringList readAll(const QImage &image)
    {
        const QImage sized = OCRReader::sizedForRecognition(image);
        QStringList read;
        for (const RecognizedLine &line :
             m_recognizer.recognizeLines(sized, m_recognizer.findLines(sized)))
            read.append(line.text);
        return read;
    }

    // Each text drawn on its own row, 60 px apart, as a terminal shows it; the lines read back.
    QStringList readDrawn(const QStringList &texts, const QString &family, int px, QColor ink,
                          QColor background, int underlinedRow = -1)
    {
        QFont font = RenderedText::pixelFont(family, px);
        QImage image(900, 60 * int(texts.size()) + 60, QImage::Format_RGB32);
        image.fill(background);
        QPainter painter(&image);
        painter.setPen(ink);
        for (int i = 0; i < texts.size(); ++i) {
            font.setUnderline(i == underlinedRow);
            painter.setFont(font);
            painter.drawText(20, 40 + 60 * i + QFontMetrics(font).ascent(), texts.at(i));
        }
        painter.end();
        return readAll(image);
    }

    // Rows of text a row's height apart from origin (a terminal's, in a monospaced font).
    static QImage drawnRows(const QStringList &rows, const QString &family, int px, QColor ink,
                            QColor background, QPointF origin, QSize size = QSize(900, 440))
    {
        const QFont font = RenderedText::pixelFont(family, px);
        const QFontMetricsF metrics(font);
        const int row = int(std::ceil(metrics.height()));
        QImage image(size, QImage::Format_RGB32);
        image.fill(background);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(ink);
        for (int r = 0; r < rows.size(); ++r)
            painter.drawText(QPointF(origin.x(), origin.y() + r * row + metrics.ascent()),
                             rows.at(r));
        painter.end();
        return image;
    }

    // White lines in a blue chat bubble on a white page, the first line's top at origin.
    QImage drawnBubble(const QStringList &lines, const QRectF &bubble, double radius, QPoint origin,
                       int pitch) const
    {
        QImage image(900, 440, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x0b84ff));
        painter.drawRoundedRect(bubble, radius, radius);
        painter.setFont(m_font);
        painter.setPen(Qt::white);
        const QFontMetrics metrics(m_font);
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(origin.x(), origin.y() + pitch * i + metrics.ascent(), lines.at(i));
        painter.end();
        return image;
    }

private Q_SLOTS:

    void initTestCase()
    {
        QVERIFY(m_recognizer.ensureLoaded());
        m_font = RenderedText::pixelFont(u"DejaVu Sans"_qs, 14);
        m_page = RenderedText::draw(kLines, m_font, QSize(900, 440), QPoint(120, 150));
    }

    void lines()
    {
        const QList<RecognizedLine> lines =
            m_recognizer.recognize(OCRReader::sizedForRecognition(m_page.image));
        QCOMPARE(lines.size(), kLines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines.at(i).text, kLines.at(i));
            QCOMPARE(lines.at(i).wordBoxes.size(), kLines.at(i).count(QLatin1Char(' ')) + 1);
            // Boxes are flipped to a bottom-left origin.
            const QPointF centre = m_page.lineRects.at(i).center();
            QVERIFY(lines.at(i).box.contains(QPointF(centre.x() / 900, 1.0 - centre.y() / 440)));
        }
    }

    // The layout pass finds the lines full recognition finds; each read on its own gives the
    // same text, with a box per word, also when the lines are set close.
    void linesOneByOne_data()
    {
        QTest::addColumn<double>("spacing");
        QTest::newRow("1.5 lines") << 1.5;
        QTest::newRow("1.0 lines") << 1.0;
    }

    void linesOneByOne()
    {
        QFETCH(double, spacing);
        const QImage image = OCRReader::sizedForRecognition(
            RenderedText::draw(kLines, m_font, QSize(900, 440), QPoint(120, 150), spacing).image);
        const QList<RecognizedLine> whole = m_recognizer.recognize(image);
        const QList<QRectF> boxes = m_recognizer.findLines(image);
        QCOMPARE(boxes.size(), whole.size());
        const QList<RecognizedLine> lines = m_recognizer.recognizeLines(image, boxes);
        QCOMPARE(lines.size(), kLines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QCOMPARE(boxes.at(i), whole.at(i).box);
            QCOMPARE(lines.at(i).box, boxes.at(i));
            QCOMPARE(lines.at(i).text, kLines.at(i));
            QCOMPARE(lines.at(i).wordBoxes.size(), whole.at(i).wordBoxes.size());
            for (const QRectF &word : lines.at(i).wordBoxes)
                QVERIFY(boxes.at(i).adjusted(-0.01, -0.01, 0.01, 0.01).contains(word));
        }
        QVERIFY(m_recognizer.recognizeLines(image, {}).isEmpty());
    }

    // Through the reader: the layout pass, then only the lines the mode takes.
    void underThePointer_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("expected");

        QTest::newRow("word") << u"word"_qs << 1 << 7 << u"valido"_qs;
        QTest::newRow("sentence") << u"sentence"_qs << 0 << 2
                                  << u"per Milano partirà alle otto."_qs;
        QTest::newRow("sentence across lines")
            << u"sentence"_qs << 0 << 7
            << u"Portate con voi i biglietti e un documento valido, per favore."_qs;
        QTest::newRow("fromCursor")
            << u"fromCursor"_qs << 1 << 4
            << u"e un documento valido, per favore. The station is closed on Sundays."_qs;
        QTest::newRow("paragraph") << u"paragraph"_qs << 1 << 0 << kLines.join(u" "_qs);
    }

    void underThePointer()
    {
        QFETCH(QString, mode);
        QFETCH(int, line);
        QFETCH(int, word);
        QFETCH(QString, expected);
        OCRReader::Clip clip;
        const auto text =
            OCRReader::recognize(m_recognizer, m_page.image, onWord(line, word), mode, clip);
        QCOMPARE(text, std::optional(expected));
        QVERIFY(!clip.width && !clip.height);
    }

    // Light text on a dark background reads as dark on light does, accents included: each
    // line's polarity comes from its own pixels. A line that reaches both sides of the image
    // reads whole too.
    void polarity_data()
    {
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<int>("left");
        QTest::newRow("dark on light") << QColor(0x222222) << QColor(Qt::white) << 40;
        QTest::newRow("dark mode") << QColor(0xd4d4d4) << QColor(0x1e1e1e) << 40;
        QTest::newRow("terminal") << QColor(0xc5c8c6) << QColor(0x1d1f21) << 40;
        QTest::newRow("white on blue") << QColor(Qt::white) << QColor(0x0b84ff) << 40;
        QTest::newRow("from edge to edge") << QColor(0x222222) << QColor(Qt::white) << -30;
    }

    void polarity()
    {
        QFETCH(QColor, ink);
        QFETCH(QColor, background);
        QFETCH(int, left);
        const QStringList lines = {
            u"Più tardi è già così, perché l'età conta più di ciò che si è fatto."_qs,
            u"Lo scopo è questo: può darsi che sia più facile farlo da sé."_qs};
        QImage image(900, 440, QImage::Format_RGB32);
        image.fill(background);
        QPainter painter(&image);
        painter.setFont(m_font);
        painter.setPen(ink);
        const QFontMetrics metrics(m_font);
        // From edge to edge: twice over, cut at both sides.
        const auto drawn = [&](int i) {
            return left < 0 ? lines.at(i) + u' ' + lines.at(i) : lines.at(i);
        };
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(left, 150 + i * 24 + metrics.ascent(), drawn(i));
        painter.end();
        const QImage sized = OCRReader::sizedForRecognition(image);
        const QList<RecognizedLine> read =
            m_recognizer.recognizeLines(sized, m_recognizer.findLines(sized));
        QCOMPARE(read.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i) {
            if (left >= 0)
                QCOMPARE(read.at(i).text, lines.at(i));
            else
                QVERIFY2(read.at(i).text.count(u' ') > 15 &&
                             drawn(i).contains(read.at(i).text.section(u' ', 1, -2)),
                         qPrintable(read.at(i).text));
        }
    }

    // Light text in a coloured bubble on a light page, as a chat shows it: the page beside the
    // bubble, at the sides of the rows, is no ink of words cut by the area's edge.
    void textInABubble_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expected");
        const QString second = u"before the account is locked. The option is the number of"_qs;
        QTest::newRow("word") << u"word"_qs << u"locked"_qs;
        QTest::newRow("paragraph") << u"paragraph"_qs
                                   << u"Set the number of days of inactivity after a password "
                                      u"has expired "_qs +
                                          second + u" days of inactivity."_qs;
    }

    void textInABubble()
    {
        QFETCH(QString, mode);
        QFETCH(QString, expected);
        const QStringList lines = {
            u"Set the number of days of inactivity after a password has expired"_qs,
            u"before the account is locked. The option is the number of"_qs,
            u"days of inactivity."_qs};
        const QImage image =
            drawnBubble(lines, QRectF(340, 125, 535, 100), 14, QPoint(357, 140), 20);
        const QFontMetrics metrics(m_font);
        const double x = 357 + RenderedText::wordMiddle(lines.at(1), 4, m_font);
        const double y = 140 + 20 + metrics.height() / 2.0;
        OCRReader::Clip clip;
        const auto text =
            OCRReader::recognize(m_recognizer, image, QPointF(x / 900, 1.0 - y / 440), mode, clip);
        QCOMPARE(text.value_or(u"(nothing)"_qs), expected);
    }

    // Turns of a chat in small print, in grey and blue bubbles down the screen: the layout pass
    // may box a blue bubble whole, as an image, and leave out of its rows the words that border
    // on it ("change the" for "EBCDIC. This does not change the"); every word is read.
    void smallTextInBubbles_data()
    {
        QTest::addColumn<int>("turn");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expected");
        const QString second = u"Change the character encoding in the righthand column from "
                               u"ASCII to EBCDIC. This does not change the hexadecimal "
                               u"representation. The option is meaningless in combinations "
                               u"with -r, -p or -i."_qs;
        QTest::newRow("word at a row's start") << 1 << 1 << 1 << u"word"_qs << u"This"_qs;
        QTest::newRow("paragraph") << 1 << 1 << 1 << u"paragraph"_qs << second;
        QTest::newRow("word in the last bubble") << 3 << 3 << 0 << u"word"_qs << u"line"_qs;
    }

    void smallTextInBubbles()
    {
        QFETCH(int, turn);
        QFETCH(int, line);
        QFETCH(int, word);
        QFETCH(QString, mode);
        QFETCH(QString, expected);
        const QStringList turns = {
            u"Switch to bits (binary digits) dump, rather than hexdump. This option writes "
            u"octets as eight digits \"1\"s and \"0\"s instead of a normal hexadecimal dump. "
            u"Each line is preceded by a line number in hexadecimal and followed by an ascii (or "
            u"ebcdic) representation. The"_qs,
            u"Change the character encoding in the righthand column from ASCII to EBCDIC. This "
            u"does not change the hexadecimal representation. The option is meaningless in "
            u"combinations with -r, -p or -i."_qs,
            u"Output in C include file style. A complete static array definition is written "
            u"(named after the input file), unless xxd reads from stdin."_qs,
            u"Reverse operation: convert (or patch) hexdump into binary. If not writing to "
            u"stdout, xxd writes into its output file without truncating it. Use the "
            u"combination -r -p to read plain hexadecimal dumps without line number information "
            u"and without a particular column layout."_qs};
        const QFont font = RenderedText::pixelFont(u"DejaVu Sans"_qs, 11);
        const QFontMetrics metrics(font);
        QImage image(900, 440, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font);
        QPointF pointer;
        for (int i = 0, y = 11; i < turns.size(); ++i) {
            const bool blue = i % 2;
            const int advance = metrics.horizontalAdvance(turns.at(i));
            const int width = std::min(400, advance + 3);
            const QStringList lines = RenderedText::wrap(turns.at(i), font, width);
            const int height = int(lines.size() * metrics.height() * 1.3) + 14;
            const int x = blue ? 900 - 24 - width - 22 : 24;
            painter.setPen(Qt::NoPen);
            painter.setBrush(blue ? QColor(0x0b84ff) : QColor(0xe9e9eb));
            painter.drawRoundedRect(QRectF(x, y, width + 22, height), 12.8, 12.8);
            painter.setPen(blue ? Qt::white : Qt::black);
            const int pitch = int(metrics.height() * 1.3);
            for (int k = 0; k < lines.size(); ++k)
                painter.drawText(x + 11, y + 7 + k * pitch + metrics.ascent(), lines.at(k));
            if (i == turn)
                pointer = QPointF(x + 11 + RenderedText::wordMiddle(lines.at(line), word, font),
                                  y + 7 + line * pitch + metrics.height() / 2.0);
            y += height + 11;
        }
        painter.end();
        OCRReader::Clip clip;
        const auto text = OCRReader::recognize(
            m_recognizer, image, QPointF(pointer.x() / 900, 1.0 - pointer.y() / 440), mode, clip);
        QCOMPARE(text.value_or(u"(nothing)"_qs), expected);
    }

    // A narrow side panel of short links in small print beside the page's text: the layout pass
    // may box none of them. The row of ink under the pointer is read when its ink looks like
    // letters and what it reads is words; an icon in the panel still gives nothing.
    void linksInASidePanel_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("word") << 5 << u"word"_qs << u"stato"_qs;
        QTest::newRow("paragraph") << 6 << u"paragraph"_qs << u"Si noti"_qs;
        QTest::newRow("last link") << 9 << u"sentence"_qs << u"un"_qs;
        QTest::newRow("icon") << -1 << u"word"_qs << u"(nothing)"_qs;
    }

    void linksInASidePanel()
    {
        QFETCH(int, link);
        QFETCH(QString, mode);
        QFETCH(QString, expected);
        const QStringList links = {u"Cambia il"_qs,       u"The newgrp"_qs,
                                   u"Vimtutor inizia"_qs, u"L'argomento opzionale"_qs,
                                   u"The Vimtutor"_qs,    u"\u00C8 stato"_qs,
                                   u"Si noti"_qs,         u"Richiesta di"_qs,
                                   u"Cambia la"_qs,       u"Crea un"_qs};
        const QString prose =
            u"Usare xxd come filtro all'interno di un editor come vim(1) per ricostruire un "
            u"pezzo di file binario da una immagine esadecimale delimitata dai marcatori. La "
            u"stranezza dello strumento rispecchia la mente del suo creatore. Usate a vostro "
            u"rischio e pericolo. Copiate i file. Tracciate l'esecuzione. Diventate un mago."_qs;
        QImage image(900, 440, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRect(0, 0, 168, 440), QColor(0xf2f2f2));
        const QFont small = RenderedText::pixelFont(u"Liberation Sans"_qs, 11);
        const QFontMetrics metrics(small);
        painter.setFont(small);
        painter.setPen(QColor(0x2255aa));
        for (int i = 0; i < links.size(); ++i)
            painter.drawText(16, 16 + i * 32 + metrics.ascent(), links.at(i));
        // An icon below the links: a rounded square with a mark in it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2255aa));
        painter.drawRoundedRect(QRectF(16, 350, 16, 16), 3, 3);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(20, 354, 8, 8));
        QFont heading = RenderedText::pixelFont(u"Liberation Sans"_qs, 19);
        heading.setBold(true);
        painter.setFont(heading);
        painter.setPen(Qt::black);
        painter.drawText(192, 14 + QFontMetrics(heading).ascent(), u"Usa xxd come filtro"_qs);
        painter.setFont(small);
        painter.setPen(QColor(0x222222));
        int y = 46;
        for (int paragraph = 0; paragraph < 6; ++paragraph) {
            for (const QString &line : RenderedText::wrap(prose, small, 668)) {
                painter.drawText(192, y + metrics.ascent(), line);
                y += int(metrics.height() * 1.45);
            }
            y += 10;
        }
        painter.end();
        const QPointF pointer =
            link < 0 ? QPointF(24, 358)
                     : QPointF(16 + RenderedText::wordMiddle(links.at(link), 1, small),
                               16 + link * 32 + metrics.height() / 2.0);
        OCRReader::Clip clip;
        const auto text = OCRReader::recognize(
            m_recognizer, image, QPointF(pointer.x() / 900, 1.0 - pointer.y() / 440), mode, clip);
        QCOMPARE(text.value_or(u"(nothing)"_qs), expected);
    }

    // A settings list in small print: a bold black label above a grey description of one row
    // or two. The label is a block of its own and the description another, however close.
    void labelsAboveDescriptions_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<bool>("onLabel");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("description of one row")
            << 1 << false << u"paragraph"_qs
            << u"The name of the user's new login shell. Setting this field to blank causes the "
               u"system to select the default login shell."_qs;
        QTest::newRow("label") << 1 << true << u"paragraph"_qs << u"The chsh command"_qs;
        QTest::newRow("label's last word") << 1 << true << u"sentence"_qs << u"command"_qs;
    }

    void labelsAboveDescriptions()
    {
        QFETCH(int, item);
        QFETCH(bool, onLabel);
        QFETCH(QString, mode);
        QFETCH(QString, expected);
        const QList<std::pair<QString, QString>> items = {
            {u"Do not trim"_qs,
             u"If this system has access to other operating systems' manual page descriptions, "
             u"they can be searched using this option. To search NewOS's manual page "
             u"descriptions, use the option -m NewOS."_qs},
            {u"The chsh command"_qs,
             u"The name of the user's new login shell. Setting this field to blank causes the "
             u"system to select the default login shell."_qs},
            {u"These fields must"_qs,
             u"Change the user's other GECOS information. This field is used to store accounting "
             u"information used by other applications, and can be changed only by a superuser."_qs}};
        QFont bold = RenderedText::pixelFont(u"DejaVu Sans"_qs, 11);
        bold.setBold(true);
        const QFont small = RenderedText::pixelFont(u"DejaVu Sans"_qs, 10);
        const QFontMetrics boldMetrics(bold);
        const QFontMetrics smallMetrics(small);
        QImage image(900, 440, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPointF pointer;
        for (int i = 0, y = 11; i < items.size(); ++i) {
            painter.setFont(bold);
            painter.setPen(QColor(0x111111));
            painter.drawText(24, y + boldMetrics.ascent(), items.at(i).first);
            if (i == item && onLabel)
                pointer = QPointF(24 + RenderedText::wordMiddle(items.at(i).first, 2, bold),
                                  y + boldMetrics.height() / 2.0);
            y += int(boldMetrics.height() * 1.4) + 2;
            painter.setFont(small);
            painter.setPen(QColor(0x6a6a6a));
            const QStringList rows = RenderedText::wrap(items.at(i).second, small, 692);
            for (int r = 0; r < rows.size() && r < 2; ++r) {
                painter.drawText(24, y + smallMetrics.ascent(), rows.at(r));
                if (i == item && !onLabel && r == 0)
                    pointer = QPointF(24 + RenderedText::wordMiddle(rows.at(r), 3, small),
                                      y + smallMetrics.height() / 2.0);
                y += int(smallMetrics.height() * 1.35);
            }
            y += 8;
            painter.setPen(QColor(0xe0e0e0));
            painter.drawLine(16, y, 884, y);
            y += 8;
        }
        painter.end();
        OCRReader::Clip clip;
        const auto text = OCRReader::recognize(
            m_recognizer, image, QPointF(pointer.x() / 900, 1.0 - pointer.y() / 440), mode, clip);
        QCOMPARE(text.value_or(u"(nothing)"_qs), expected);
    }

    // The layout pass's box of a row in a bubble may stop short of its last letter, which is
    // read all the same.
    void lastLetterPastTheBox()
    {
        const QStringList lines = {
            u"Reverse operation: convert (or patch) hexdump into binary. If not"_qs,
            u"writing to stdout, xxd writes into its output file without truncating it. Use"_qs,
            u"the combination -r -p to read plain hexadecimal dumps without line"_qs,
            u"number information and without a particular column layout."_qs};
        const QFontMetrics metrics(m_font);
        const int pitch = int(metrics.height() * 1.3);
        const QImage image =
            drawnBubble(lines, QRectF(342, 317, 528, 100), 16, QPoint(356, 326), pitch);
        const double x = 356 + RenderedText::wordMiddle(lines.at(3), 2, m_font);
        const double y = 326 + 3 * pitch + metrics.height() / 2.0;
        OCRReader::Clip clip;
        const auto text = OCRReader::recognize(m_recognizer, image, QPointF(x / 900, 1.0 - y / 440),
                                               u"paragraph"_qs, clip);
        QCOMPARE(text.value_or(u"(nothing)"_qs), lines.join(u' '));
    }

    // Terms a space from their argument, which the layout pass may box apart: the reading
    // rectangle of one, whose margin holds a sliver of the other, does not take that word in.
    void wordBesideTheBoxStaysOut()
    {
        const QStringList page = {
            u"       -gid n File's numeric group ID is less than, more than or exactly n."_qs,
            QString(),
            u"       -group gname"_qs,
            u"              File belongs to group gname (numeric group ID allowed)."_qs,
            QString(),
            u"       -ilname pattern"_qs,
            u"              Like -lname, but the match is case insensitive.  If the  -L  op-"_qs,
            u"              tion or the -follow option is in effect, this test returns false"_qs,
            u"              unless the symbolic link is broken."_qs,
            QString(),
            u"       -iname pattern"_qs,
            u"              Like -name, but the match is case insensitive."_qs,
            QString(),
            u"       -newer reference"_qs,
            u"              File was modified more recently than file reference."_qs};
        const QStringList read = readAll(drawnRows(
            page, u"Liberation Mono"_qs, 15, QColor(0xeeeeec), QColor(0x300a24), QPointF(4, 30)));
        const QString all = u' ' + read.join(u"  "_qs) + u' ';
        for (const QString &part : {u"-group"_qs, u"gname"_qs, u"-newer"_qs, u"reference"_qs})
            QVERIFY2(all.contains(u' ' + part + u' '), qPrintable(read.join(u" / "_qs)));
        // Nothing of the neighbour: its last letter, or a bar for its first.
        for (const QString &line : read)
            QVERIFY2(!line.startsWith(u"p "_qs) && !line.contains(u'|'), qPrintable(line));
    }

    // A line running off both sides of the image: the words cut there are left out, also when
    // the recogniser keeps only the whole letters of a cut word and boxes them a few pixels in.
    void wordsCutBySides_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("family");
        // Cuts through the first and the last word at several places. In the first three the
        // recogniser keeps a fragment whose box stops a few pixels short of the side.
        QTest::newRow("sans, fragment kept") << -31 << u"DejaVu Sans"_qs;
        QTest::newRow("mono, fragment kept") << -49 << u"DejaVu Sans Mono"_qs;
        QTest::newRow("mono, another fragment") << -19 << u"DejaVu Sans Mono"_qs;
        QTest::newRow("sans") << -52 << u"DejaVu Sans"_qs;
        QTest::newRow("mono") << -64 << u"DejaVu Sans Mono"_qs;
        QTest::newRow("serif") << -46 << u"Liberation Serif"_qs;
        QTest::newRow("serif, another cut") << -25 << u"Liberation Serif"_qs;
        // The first word ends a pixel inside the side: the next word, whole, starts a space
        // after its last sliver of ink.
        QTest::newRow("serif, whole word beside the cut")
            << 1 - QFontMetrics(RenderedText::pixelFont(u"Liberation Serif"_qs, 16))
                       .horizontalAdvance(u"Straordinariamente"_qs)
            << u"Liberation Serif"_qs;
        // A whole word a couple of pixels from a side, its ink stopping short of it by more than
        // the gap between two letters.
        const QFontMetrics sans(RenderedText::pixelFont(u"DejaVu Sans"_qs, 16));
        QTest::newRow("sans, whole word two pixels from the left side")
            << 2 - sans.horizontalAdvance(u"Straordinariamente lunga "_qs) << u"DejaVu Sans"_qs;
        QTest::newRow("sans, whole word ending two pixels before the right side")
            << 898 -
                   sans.horizontalAdvance(u"Straordinariamente lunga questa frase continua "
                                          "oltre i due bordi dello schermo e nessuno vede dove"_qs)
            << u"DejaVu Sans"_qs;
    }

    void wordsCutBySides()
    {
        QFETCH(int, left);
        QFETCH(QString, family);
        const QFont font = RenderedText::pixelFont(family, 16);
        const QString text = u"Straordinariamente lunga questa frase continua oltre i due bordi "
                             "dello schermo e nessuno vede dove finisca davvero stanotte"_qs;
        const QImage image = drawnRows({text}, family, 16, QColor(0x222222), Qt::white,
                                       QPointF(left, 80), QSize(900, 200));
        const QFontMetrics metrics(font);
        // The words wholly inside the image.
        QStringList whole;
        int x = left;
        for (const QString &word : text.split(u' ')) {
            const int w = metrics.horizontalAdvance(word);
            if (x >= 0 && x + w <= 900)
                whole.append(word);
            x += w + metrics.horizontalAdvance(u' ');
        }
        QVERIFY(whole.size() < text.count(u' ') + 1);
        OCRReader::Clip clip;
        const auto read =
            OCRReader::recognize(m_recognizer, image, QPointF(0.5, 0.5), u"paragraph"_qs, clip);
        QCOMPARE(read, std::optional(whole.join(u' ')));
    }

    // Small letters close together cover over half of their row's tight box: the sides' page
    // is still told from their ink, so no word is taken for cut by a side.
    void smallDenseRows_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("px");
        QTest::addColumn<QString>("text");
        QTest::newRow("sans, no descenders")
            << u"Liberation Sans"_qs << 11
            << u"default behaviour and details of how this environment variable is handled."_qs;
        QTest::newRow("sans, descenders")
            << u"Liberation Sans"_qs << 11
            << u"the supplied keywords. The default is to display items that match any keyword."_qs;
        QTest::newRow("dejavu, no descenders")
            << u"DejaVu Sans"_qs << 11
            << u"Once the old version is removed the shell is reset to the default one."_qs;
    }

    void smallDenseRows()
    {
        QFETCH(QString, family);
        QFETCH(int, px);
        QFETCH(QString, text);
        const QFont font = RenderedText::pixelFont(family, px);
        const QImage image = drawnRows({text}, family, px, QColor(0x1a1a1a), Qt::white,
                                       QPointF(24, 80), QSize(900, 200));
        const QFontMetrics metrics(font);
        OCRReader::Clip clip;
        const QPointF pointer(100.0 / 900, 1 - (80 + metrics.height() / 2.0) / 200);
        QCOMPARE(OCRReader::recognize(m_recognizer, image, pointer, u"paragraph"_qs, clip),
                 std::optional(text));
    }

    // Rows of a terminal, close together: the layout pass's box of a row may stop above its
    // underscores, which are read all the same.
    void underscoresBelowTheBox()
    {
        const QStringList page = {
            u"           be provided."_qs,
            QString(),
            u"       PASS_MAX_DAYS, PASS_MIN_DAYS and PASS_WARN_AGE are only used at the"_qs,
            u"       time of account creation. Any changes to these settings won't affect"_qs,
            u"       existing accounts."_qs,
            QString(),
            u"       SHA_CRYPT_MIN_ROUNDS (number), SHA_CRYPT_MAX_ROUNDS (number)"_qs,
            u"           When ENCRYPT_METHOD is set to SHA256 or SHA512, this defines the"_qs,
            u"           number of SHA rounds used by the encryption algorithm by default"_qs};
        const QStringList read =
            readAll(drawnRows(page, u"DejaVu Sans Mono"_qs, 17, QColor(0xc5c8c6), QColor(0x1d1f21),
                              QPointF(-50, 40)));
        QStringList rows = page;
        rows.removeAll(QString());
        for (QString &text : rows)
            text = text.trimmed();
        QCOMPARE(read, rows);
    }

    // A word of a letter or two whose space the recogniser dropped ("cis" for "c is") is
    // parted again where the ink shows the space.
    void lostSpaces_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("px");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // As a manual page sets it: the quoted letter after it may come back with another
        // opening mark, so only the words before it are compared.
        const QString page = u"given,  true  if  c is `l'.  In other words, for symbolic links,"_qs;
        QTest::newRow("mono 14") << u"DejaVu Sans Mono"_qs << 14 << QColor(0x1a1a1a)
                                 << QColor(Qt::white) << page << u"given, true if c is"_qs;
        QTest::newRow("sans 14") << u"DejaVu Sans"_qs << 14 << QColor(0x1a1a1a) << QColor(Qt::white)
                                 << page << u"given, true if c is"_qs;
        // A title of three words: two gaps to measure the space by.
        QTest::newRow("short grey title")
            << u"DejaVu Sans"_qs << 20 << QColor(0x8a8a8a) << QColor(0xfafafa)
            << u"While running Vim a"_qs << u"While running Vim a"_qs;
    }

    void lostSpaces()
    {
        QFETCH(QString, family);
        QFETCH(int, px);
        QFETCH(QColor, ink);
        QFETCH(QColor, background);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QStringList read = readDrawn({text}, family, px, ink, background);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first().section(u' ', 0, int(expected.count(u' '))), expected);
    }

    // In monospaced text a space is a whole blank cell: a comma's mostly blank cell is no
    // space ("mode, ownership"), and a blank cell beside a narrow digit is one ("1KB").
    void spacesByCells_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("px");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QString>("text");
        const QString list = u"-p     same as --preserve=mode,ownership,timestamps"_qs;
        const QString unit = u"The block counts are of 1 KB blocks, unless the environment"_qs;
        QTest::newRow("list, mono 14")
            << u"DejaVu Sans Mono"_qs << 14 << QColor(0x1a1a1a) << QColor(Qt::white) << list;
        QTest::newRow("list, mono 17, light on dark")
            << u"DejaVu Sans Mono"_qs << 17 << QColor(0xc5c8c6) << QColor(0x1d1f21) << list;
        QTest::newRow("unit, mono 14")
            << u"DejaVu Sans Mono"_qs << 14 << QColor(0x1a1a1a) << QColor(Qt::white) << unit;
        // Words of one letter keep their spaces, whatever the recogniser's boxes.
        QTest::newRow("one-letter words, another mono")
            << u"Liberation Mono"_qs << 15 << QColor(0xeeeeec) << QColor(0x300a24)
            << u"if it starts with a dash. File lists are supplied with the"_qs;
        QTest::newRow("one-letter words, mono 14")
            << u"DejaVu Sans Mono"_qs << 14 << QColor(0x1a1a1a) << QColor(Qt::white)
            << u"in the case of an error, or by a signal; the value is limitata a dieci"_qs;
        // Proportional text's spaces are narrower than a letter: left as read.
        QTest::newRow("sentence, sans 15")
            << u"DejaVu Sans"_qs << 15 << QColor(0x1a1a1a) << QColor(Qt::white)
            << u"Then, if it is all right, we go on: a, b, c and d, as before."_qs;
    }

    void spacesByCells()
    {
        QFETCH(QString, family);
        QFETCH(int, px);
        QFETCH(QColor, ink);
        QFETCH(QColor, background);
        QFETCH(QString, text);
        const QStringList read = readDrawn({text}, family, px, ink, background);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first(), text.simplified());
    }

    // A monospaced zero has a dot inside it, the letter O none: "-O" is not read as "-0" where
    // the line shows a zero with its dot, nor "files0" as "fileso"; a zero stays one, also in a
    // font whose zero has no dot.
    void zeroOrO_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("px");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        const QString option =
            u"tion of the expression tree; see the -O option, or set it to 0."_qs;
        const QString files = u"The use of -files0-from means to read the names of the starting"_qs;
        const QString name = u"Per ricercare nelle pagine di NewOS, usare 0 come sezione"_qs;
        const QString zero =
            u"greater than 0 if errors occur. This is deliberately a very broad"_qs;
        const QColor dark(0x1a1a1a);
        const QColor white(Qt::white);
        const QColor light(0xeeeeec);
        const QColor purple(0x300a24);
        QTest::newRow("option, mono 14")
            << u"DejaVu Sans Mono"_qs << 14 << dark << white << option << u"-O"_qs;
        QTest::newRow("option, another mono")
            << u"Liberation Mono"_qs << 15 << light << purple << option << u"-O"_qs;
        QTest::newRow("file name, mono 14")
            << u"DejaVu Sans Mono"_qs << 14 << dark << white << files << u"-files0-from"_qs;
        QTest::newRow("name, mono 17") << u"DejaVu Sans Mono"_qs << 17 << QColor(0xc5c8c6)
                                       << QColor(0x1d1f21) << name << u"NewOS,"_qs;
        QTest::newRow("zero, another mono")
            << u"Liberation Mono"_qs << 15 << light << purple << zero << u"0"_qs;
        QTest::newRow("zero, mono 14")
            << u"DejaVu Sans Mono"_qs << 14 << dark << white << zero << u"0"_qs;
        QTest::newRow("zero after a sign, mono 14")
            << u"DejaVu Sans Mono"_qs << 14 << dark << white
            << u"With --level=0 the listing shows only the names of the files"_qs
            << u"--level=0"_qs;
        // A font whose zero is a plain ring: its zero is no O.
        const QString print0 = u"Use -print0 with xargs -0 to read names with spaces"_qs;
        QTest::newRow("plain zero as an option")
            << u"Nimbus Mono PS"_qs << 15 << dark << white << print0 << u"-0"_qs;
        QTest::newRow("plain zero in a name")
            << u"Nimbus Mono PS"_qs << 15 << dark << white << files << u"-files0-from"_qs;
    }

    void zeroOrO()
    {
        QFETCH(QString, family);
        QFETCH(int, px);
        QFETCH(QColor, ink);
        QFETCH(QColor, background);
        QFETCH(QString, text);
        QFETCH(QString, word);
        const QStringList read = readDrawn({text}, family, px, ink, background);
        QCOMPARE(read.size(), 1);
        const qsizetype at = text.split(u' ').indexOf(word);
        QCOMPARE(read.first().split(u' ').value(at), word);
    }

    // A column of numbers in a table, which the layout pass may take for one tall box per
    // character, is read row by row.
    void columnOfNumbers()
    {
        const QStringList rows = {u"-O                    4.3.1"_qs,
                                  u"-readable             4.3.0"_qs,
                                  u"-writable             4.3.0"_qs,
                                  u"-executable           4.3.0"_qs,
                                  u"-regextype            4.2.24"_qs,
                                  u"-exec ... +           4.2.12     POSIX"_qs,
                                  u"-execdir              4.2.12     BSD"_qs,
                                  u"-okdir                4.2.12"_qs,
                                  u"-samefile             4.2.11"_qs,
                                  u"-H                    4.2.5      POSIX"_qs,
                                  u"-L                    4.2.5      POSIX"_qs,
                                  u"-P                    4.2.5      BSD"_qs,
                                  u"-delete               4.2.3"_qs,
                                  u"-quit                 4.2.3"_qs,
                                  QString(),
                                  u"-d                    4.2.3      BSD"_qs,
                                  u"-wholename            4.2.0"_qs,
                                  u"-iwholename           4.2.0"_qs,
                                  u"-ignore_readdir_race  4.2.0"_qs,
                                  u"-fls                  4.0"_qs,
                                  u"-ilname               3.8"_qs};
        const QStringList read = readAll(drawnRows(
            rows, u"DejaVu Sans Mono"_qs, 17, QColor(0xc5c8c6), QColor(0x1d1f21), QPointF(23, 4)));
        for (const QString &text : rows) {
            const QStringList columns = text.split(u' ', Qt::SkipEmptyParts);
            if (columns.size() < 2)
                continue;
            const QString &version =
                columns.at(columns.size() > 2 && columns.at(1) == u"..."_qs ? 3 : 1);
            QVERIFY2(std::any_of(
                         read.cbegin(), read.cend(),
                         [&](const QString &line) { return line.split(u' ').contains(version); }),
                     qPrintable(version + u": "_qs + read.join(u" | ")));
        }
    }

    // A short option standing a space before its long form at a row's start ("-V," before
    // "--verbose-versions"), which the layout pass may leave out of the row, is read with it.
    void shortWordsBesideARow_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("px");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<int>("left");
        QTest::newRow("mono 17, light on dark, wide terminal")
            << u"DejaVu Sans Mono"_qs << 17 << QColor(0xc5c8c6) << QColor(0x1d1f21) << -50;
        QTest::newRow("mono 14") << u"DejaVu Sans Mono"_qs << 14 << QColor(0x1a1a1a)
                                 << QColor(Qt::white) << 6;
        QTest::newRow("another mono")
            << u"Liberation Mono"_qs << 15 << QColor(0xeeeeec) << QColor(0x300a24) << 4;
    }

    void shortWordsBesideARow()
    {
        QFETCH(QString, family);
        QFETCH(int, px);
        QFETCH(QColor, ink);
        QFETCH(QColor, background);
        QFETCH(int, left);
        const QStringList page = {
            u"           Configuration Item: APT::Get::Show-Upgraded."_qs,
            QString(),
            u"       -V, --verbose-versions"_qs,
            u"           Show full versions for upgraded and installed packages."_qs,
            u"           Configuration Item: APT::Get::Show-Versions."_qs,
            QString(),
            u"       -P, --build-profiles"_qs,
            u"           This option controls the activated build profiles for which a"_qs,
            QString(),
            u"       -W, --show [package-name-pattern...]"_qs,
            u"           Just like the --list option this will list all packages."_qs};
        const QStringList read =
            readAll(drawnRows(page, family, px, ink, background, QPointF(left, 40)));
        // The short option's comma may come back as a full stop: the word itself is what counts.
        for (const auto &[option, rest] :
             {std::pair(u"-V"_qs, u"--verbose-versions"_qs),
              std::pair(u"-P"_qs, u"--build-profiles"_qs),
              std::pair(u"-W"_qs, u"--show [package-name-pattern...]"_qs)}) {
            const bool found = std::any_of(read.cbegin(), read.cend(), [&](const QString &line) {
                return line.startsWith(option) && line.endsWith(u' ' + rest) &&
                       line.size() == option.size() + 2 + rest.size();
            });
            QVERIFY2(found, qPrintable(read.join(u" | ")));
        }
    }

    // An underscore, a thin stroke at the foot of a monospaced cell, is part of its word, not
    // the space it looks like; an underline under whole words adds none.
    void underscores_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("px");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("underline");
        const QColor terminal(0x1d1f21);
        QTest::newRow("mono 14") << u"DejaVu Sans Mono"_qs << 14 << QColor(0x1a1a1a)
                                 << QColor(Qt::white) << false;
        QTest::newRow("mono 17, light on dark")
            << u"DejaVu Sans Mono"_qs << 17 << QColor(0xc5c8c6) << terminal << false;
        QTest::newRow("another mono")
            << u"Liberation Mono"_qs << 15 << QColor(0xeeeeec) << QColor(0x300a24) << false;
        QTest::newRow("underlined, another mono")
            << u"Liberation Mono"_qs << 15 << QColor(0x0645ad) << QColor(Qt::white) << true;
        QTest::newRow("underlined mono")
            << u"DejaVu Sans Mono"_qs << 14 << QColor(0x1a1a1a) << QColor(Qt::white) << true;
    }

    void underscores()
    {
        QFETCH(QString, family);
        QFETCH(int, px);
        QFETCH(QColor, ink);
        QFETCH(QColor, background);
        QFETCH(bool, underline);
        const QStringList texts = {
            u"Passing the number -1 as MAX_DAYS will remove checking the file_name"_qs,
            u"KILLCHAR LOGIN_RETRIES ENCRYPT_METHOD PAM_MAXTRIES LOG_UNKFAIL_ENAB"_qs,
            u"visit the project page for more details today"_qs};
        const QStringList read = readDrawn(texts, family, px, ink, background, underline ? 2 : -1);
        // The layout pass may find an underline as a line of its own below its text.
        QCOMPARE(read.mid(0, 3), texts);
    }

    // A letter whose capital differs in size alone, standing by itself as an option's name, is
    // read in the case its height shows, measured against the line's other letters.
    void letterCase_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("px");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("background");
        QTest::newRow("mono 14") << u"DejaVu Sans Mono"_qs << 14 << QColor(0x1a1a1a)
                                 << QColor(Qt::white);
        QTest::newRow("mono 17, light on dark")
            << u"DejaVu Sans Mono"_qs << 17 << QColor(0xc5c8c6) << QColor(0x1d1f21);
        QTest::newRow("another mono")
            << u"Liberation Mono"_qs << 15 << QColor(0xeeeeec) << QColor(0x300a24);
    }

    void letterCase()
    {
        QFETCH(QString, family);
        QFETCH(int, px);
        QFETCH(QColor, ink);
        QFETCH(QColor, background);
        const QStringList texts = {u"-s, --sort and -c, --count or -S, -C here"_qs,
                                   u"the options -v, -V, -w, -W, -z and -Z are read"_qs,
                                   // One measure only: x-height, or capitals and digits.
                                   u"-c, --catpath"_qs, u"-v, --verbose"_qs,
                                   u"xxd -s 0x36 -g 13 -c"_qs, u"repo/project1/CVS"_qs};
        // Each alone: several rows of options read as one picture fall apart into columns.
        for (const QString &text : texts)
            QCOMPARE(readDrawn({text}, family, px, ink, background), QStringList{text});
    }

    // As a terminal sets it, each word at its column: an option of one letter in a line with
    // no capital takes the case its ink's height shows against the line's other letters.
    void optionCaseInATerminal_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("px");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("top");
        // Where a row's top lies against the pixels changes the recogniser's reading.
        for (const double top : {0.0, 3.0}) {
            QTest::addRow("another mono, top %g", top)
                << u"Liberation Mono"_qs << 15 << QColor(0xeeeeec) << QColor(0x300a24) << top;
            QTest::addRow("mono 14, top %g", top)
                << u"DejaVu Sans Mono"_qs << 14 << QColor(0x1a1a1a) << QColor(Qt::white) << top;
        }
    }

    void optionCaseInATerminal()
    {
        QFETCH(QString, family);
        QFETCH(int, px);
        QFETCH(QColor, ink);
        QFETCH(QColor, background);
        QFETCH(double, top);
        const QStringList page = {
            u"       tar -c -v -f etc.tar /etc"_qs, QString(),
            u"       In GNU or long-option style, each option begins with"_qs};
        const QFont font = RenderedText::pixelFont(family, px);
        const QFontMetricsF metrics(font);
        const double column = metrics.horizontalAdvance(u'x');
        const int row = int(std::ceil(metrics.height()));
        QImage image(900, 440, QImage::Format_RGB32);
        image.fill(background);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(ink);
        for (int r = 0; r < page.size(); ++r) {
            const QString &line = page.at(r);
            for (qsizetype i = 0; i < line.size();) {
                qsizetype end = line.indexOf(u' ', i);
                end = end < 0 ? line.size() : end;
                if (end > i)
                    painter.drawText(QPointF(4 + i * column, top + r * row + metrics.ascent()),
                                     line.mid(i, end - i));
                i = end + 1;
            }
        }
        painter.end();
        QCOMPARE(readAll(image).value(0), page.first().trimmed());
    }

    // The engine stays loaded between reads and runs on whichever worker thread calls it: a
    // later read of the same image, from another thread, gives the same lines and boxes.
    void repeatedReads()
    {
        const QImage image = OCRReader::sizedForRecognition(m_page.image);
        const QList<RecognizedLine> first = m_recognizer.recognize(image);
        const QList<RecognizedLine> again =
            QtConcurrent::run([this, image] { return m_recognizer.recognize(image); }).result();
        QCOMPARE(again.size(), first.size());
        for (qsizetype i = 0; i < first.size(); ++i) {
            QCOMPARE(again.at(i).text, first.at(i).text);
            QCOMPARE(again.at(i).box, first.at(i).box);
            QCOMPARE(again.at(i).wordBoxes, first.at(i).wordBoxes);
        }
    }

    // A second engine loads beside the first call that has lines for it, which the first engine
    // reads alone; later calls read with both, and after a release with a fresh first engine,
    // all with the same text.
    void engines()
    {
        TesseractRecognizer recognizer(u"ita+eng"_qs, 2);
        const QImage image = OCRReader::sizedForRecognition(m_page.image);
        const QList<QRectF> boxes = recognizer.findLines(image);
        QCOMPARE(boxes.size(), kLines.size());
        QCOMPARE(recognizer.loadedEngines(), 1);
        const auto texts = [&] {
            QStringList out;
            for (const RecognizedLine &line : recognizer.recognizeLines(image, boxes))
                out.append(line.text);
            return out;
        };
        QCOMPARE(texts(), kLines);
        QCOMPARE(recognizer.loadedEngines(), 1);
        QVERIFY(recognizer.ensureLoaded(true));
        QCOMPARE(recognizer.loadedEngines(), 2);
        QCOMPARE(texts(), kLines);

        recognizer.release();
        QCOMPARE(recognizer.loadedEngines(), 0);
        QCOMPARE(texts(), kLines);
        QCOMPARE(recognizer.loadedEngines(), 1);
        // Released while the second engine loads: the release waits for it and drops it too.
        recognizer.release();
        QCOMPARE(recognizer.loadedEngines(), 0);
        QCOMPARE(recognizer.findLines(image), boxes);
    }

    // Rows read by the reading engines during the layout pass, guessed from the ink: a line the
    // layout pass boxed alike is taken from them, with the text and word boxes a read of that
    // box gives; no other line is, nor a row of another image.
    void readAhead_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("below");
        QTest::addColumn<int>("above");
        QTest::addColumn<int>("engines");
        // How the lines are asked for after the layout pass.
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("taken");

        QTest::newRow("the pointer's row") << 1 << 0 << 0 << 2 << u"all"_qs << 1;
        QTest::newRow("and the row below") << 0 << 1 << 0 << 2 << u"all"_qs << 2;
        QTest::newRow("no row below the last") << 2 << 1 << 0 << 2 << u"all"_qs << 1;
        QTest::newRow("the rows below and above") << 1 << 1 << 1 << 2 << u"all"_qs << 3;
        QTest::newRow("no row above the first") << 0 << 0 << 2 << 2 << u"all"_qs << 1;
        QTest::newRow("two rows above") << 2 << 0 << 2 << 2 << u"all"_qs << 3;
        QTest::newRow("one engine") << 0 << 2 << 0 << 1 << u"all"_qs << 3;
        QTest::newRow("over two calls") << 0 << 1 << 0 << 2 << u"one by one"_qs << 2;
        QTest::newRow("a box a pixel wider") << 1 << 0 << 0 << 2 << u"wider"_qs << 0;
        QTest::newRow("another image") << 1 << 0 << 0 << 2 << u"other image"_qs << 0;
        QTest::newRow("after another layout pass") << 1 << 0 << 0 << 2 << u"layout again"_qs << 0;
    }

    void readAhead()
    {
        QFETCH(int, line);
        QFETCH(int, below);
        QFETCH(int, above);
        QFETCH(int, engines);
        QFETCH(QString, then);
        QFETCH(int, taken);
        TesseractRecognizer recognizer(u"ita+eng"_qs, engines);
        QVERIFY(recognizer.ensureLoaded(true));
        recognizer.setReadAheadFirst(true);
        const QImage image = OCRReader::sizedForRecognition(m_page.image);
        const QList<QRectF> boxes =
            recognizer.findLinesReadingAt(image, onWord(line, 2), below, above);
        QCOMPARE(boxes.size(), kLines.size());
        QList<QRectF> asked = boxes;
        QImage read = image;
        if (then == u"wider"_qs) {
            asked[line].setRight(asked.at(line).right() + 1.0 / image.width());
        } else if (then == u"other image"_qs) {
            // Alike to the pixel, yet another image: nothing tells that its rows are the same.
            read = image.copy();
        } else if (then == u"layout again"_qs) {
            QCOMPARE(recognizer.findLines(image), boxes);
        }
        QList<RecognizedLine> lines;
        int takenInAll = 0;
        if (then == u"one by one"_qs) {
            for (const QRectF &box : asked) {
                lines += recognizer.recognizeLines(read, {box});
                takenInAll += recognizer.takenAhead();
            }
        } else {
            lines = recognizer.recognizeLines(read, asked);
            takenInAll = recognizer.takenAhead();
        }
        QCOMPARE(takenInAll, taken);
        // The same as reading each box afresh.
        const QList<RecognizedLine> fresh = m_recognizer.recognizeLines(read, asked);
        QCOMPARE(lines.size(), fresh.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines.at(i).box, asked.at(i));
            QCOMPARE(lines.at(i).text, fresh.at(i).text);
            QCOMPARE(lines.at(i).wordBoxes, fresh.at(i).wordBoxes);
        }
        if (then != u"wider"_qs) {
            for (qsizetype i = 0; i < lines.size(); ++i)
                QCOMPARE(lines.at(i).text, kLines.at(i));
        }
    }

    // Reads in a row, each reading ahead, some left before their lines are asked for: each
    // gives the text of its own image.
    void readAheadInTurn()
    {
        TesseractRecognizer recognizer(u"ita+eng"_qs, 2);
        QVERIFY(recognizer.ensureLoaded(true));
        const QImage image = OCRReader::sizedForRecognition(m_page.image);
        for (int round = 0; round < 6; ++round) {
            const QList<QRectF> boxes =
                recognizer.findLinesReadingAt(image, onWord(round % 3, 1), round % 2);
            if (round % 3 == 2)
                continue;
            QStringList texts;
            for (const RecognizedLine &line : recognizer.recognizeLines(image, boxes))
                texts.append(line.text);
            QCOMPARE(texts, kLines);
        }
        // The whole image read while the first engine may still read a row ahead.
        recognizer.findLinesReadingAt(image, onWord(0, 1), 1, 1);
        QStringList whole;
        for (const RecognizedLine &line : recognizer.recognize(image))
            whole.append(line.text);
        QCOMPARE(whole, kLines);
        recognizer.findLinesReadingAt(image, onWord(0, 1), 1);
        recognizer.release();
        QCOMPARE(recognizer.loadedEngines(), 0);
    }

    // Once the next layout pass ends the reading ahead, nothing of it holds the image: reads
    // that kept theirs grew the program by a few MiB each.
    void readAheadLetsTheImageGo()
    {
        TesseractRecognizer recognizer(u"ita+eng"_qs, 2);
        QVERIFY(recognizer.ensureLoaded(true));
        QImage image = OCRReader::sizedForRecognition(m_page.image).copy();
        QVERIFY(image.isDetached());
        const QList<QRectF> boxes = recognizer.findLinesReadingAt(image, onWord(0, 1), 1);
        recognizer.recognizeLines(image, boxes);
        recognizer.findLines(OCRReader::sizedForRecognition(m_page.image));
        QVERIFY(image.isDetached());
    }

    void blankImage()
    {
        QImage blank(400, 200, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QVERIFY(m_recognizer.recognize(blank).isEmpty());
        QVERIFY(m_recognizer.recognize(QImage()).isEmpty());
        QVERIFY(m_recognizer.findLines(blank).isEmpty());
        QVERIFY(m_recognizer.findLines(QImage()).isEmpty());
    }
};

QTEST_MAIN(TestTesseractRecognizer)
#include "tst_tesseractrecognizer.moc"
