/*
 * Checks the row boxes that InkRow finds in a black-and-white image of text. Rows are painted at
 * fixed positions, thresholded, and handed to InkRow together with a pointer or a starting box.
 * The expected box comes from a second painting with the same layout but only the wanted text in
 * it, so the two can be compared pixel for pixel. Both paintings and the pointer positions share
 * the same origin, pitch and font, and must change together.
 */
#include "RenderedText.h"
#include "platform/InkRow.h"

#include <QPainter>
#include <QTest>

namespace {

// Left edge of the second column; the first starts at 20. Both draw and onWord use these two
// numbers, so a change in one alone would put the pointer off the word.
const int rightColumn = 520;

// Ink on white, thresholded as the layout pass thresholds it: black (0) or white (255).
QImage thresholded(const QImage &image)
{
    // One byte per pixel, which is what lets the loop index a scan line by x. Antialiased edges
    // are then decided at the middle: a grey of 127 becomes 0 and one of 128 becomes 255.
    QImage out = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < out.height(); ++y) {
        uchar *line = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x)
            line[x] = line[x] < 128 ? 0 : 255;
    }
    return out;
}

// The smallest box around the black pixels, built by uniting one-pixel boxes. Ink at (20, 45) and
// (30, 52) gives x 20, y 45, 11 wide and 8 high. A blank image leaves the box null, because
// nothing is ever united with it.
QRect inkBox(const QImage &binary)
{
    QRect box;
    for (int y = 0; y < binary.height(); ++y) {
        for (int x = 0; x < binary.width(); ++x) {
            if (binary.constScanLine(y)[x] < 128)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

// Rows of text guessed from the ink alone, as the layout pass would box them.
class TestInkRow : public QObject
{
    Q_OBJECT

    QFont m_font = RenderedText::pixelFont(u"DejaVu Sans"_qs, 14);

    // Rows `pitch` px apart from y 40; "left|right" sets a second column at rightColumn.
    // With `only` (row, column), just that text.
    QImage draw(const QStringList &rows, int pitch, std::pair<int, int> only = {-1, -1}) const
    {
        // The size is the same for every drawing, so boxes from two of them are in the same
        // coordinates. The widest pitch used with three rows, 80, puts the last row's top at y
        // 200, still inside.
        QImage image(900, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(m_font);
        painter.setPen(Qt::black);
        const QFontMetrics metrics(m_font);
        for (int r = 0; r < rows.size(); ++r) {
            const QStringList columns = rows.at(r).split(u'|');
            for (int c = 0; c < columns.size(); ++c) {
                // Text that is left out still keeps its place, since the position depends on r and
                // c and not on what was drawn before. drawText takes the baseline, hence the
                // ascent added to the row's top.
                if (only.first < 0 || only == std::pair(r, c))
                    painter.drawText(c == 0 ? 20 : rightColumn, 40 + r * pitch + metrics.ascent(),
                                     columns.at(c));
            }
        }
        // Painting has to be finished before the image is read for thresholding.
        painter.end();
        return thresholded(image);
    }

    // The point at the middle of a word, half an x-height above the baseline, so it falls among
    // the lower-case letters. Row 1 at pitch 30 has its top at y 70, and the ascent is added from
    // there. The row and column must exist.
    QPoint onWord(const QStringList &rows, int pitch, int row, int column, int word) const
    {
        const QString text = rows.at(row).split(u'|').at(column);
        const QFontMetrics metrics(m_font);
        const int x =
            (column == 0 ? 20 : rightColumn) + int(RenderedText::wordMiddle(text, word, m_font));
        return QPoint(x, 40 + row * pitch + metrics.ascent() - metrics.xHeight() / 2);
    }

private Q_SLOTS:

    void at_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("pitch");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("word");
        // The pointer this far below the middle of the word's letters.
        QTest::addColumn<int>("dy");

        const QStringList prose = {u"Il treno per Milano partirà alle otto. Portate"_qs,
                                   u"con voi i biglietti e un documento valido, per favore."_qs,
                                   u"The station is closed on Sundays."_qs};
        QTest::newRow("a row of words") << prose << 30 << 1 << 0 << 3 << 0;
        // A pitch of 18 for a 14 px font leaves little white between rows, so descenders and
        // accents come near the neighbouring row.
        QTest::newRow("rows set close") << prose << 18 << 1 << 0 << 5 << 0;
        QTest::newRow("at the row's first word") << prose << 30 << 0 << 0 << 0 << 0;
        // Ten pixels off the letters' middle is still nearer this row than the next, whose middle
        // is 20 px away at pitch 30.
        QTest::newRow("under the row's letters") << prose << 30 << 0 << 0 << 2 << 10;
        QTest::newRow("over the row's letters") << prose << 30 << 2 << 0 << 1 << -10;
        QTest::newRow("accents above the letters")
            << QStringList{u"È già così, più o meno."_qs} << 30 << 0 << 0 << 1 << 0;
        // The box has to stop at the gutter: the expected ink is that of one column, though both
        // stand on the same row.
        QTest::newRow("left of a gutter")
            << QStringList{u"uno due tre|quattro cinque sei"_qs} << 30 << 0 << 0 << 2 << 0;
        QTest::newRow("right of a gutter")
            << QStringList{u"uno due tre|quattro cinque sei"_qs} << 30 << 0 << 1 << 0 << 0;
    }

    // The box of the pointer's row is the ink of that row alone, to the pixel: a box that
    // differs by one would be read as another image.
    void at()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, pitch);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, word);
        QFETCH(int, dy);
        const QImage binary = draw(rows, pitch);
        // The same layout with one text only, so its ink box is the exact answer.
        const QRect expected = inkBox(draw(rows, pitch, {row, column}));
        const QPoint pointer = onWord(rows, pitch, row, column, word) + QPoint(0, dy);
        QCOMPARE(InkRow::at(binary, pointer), expected);
    }

    void nothingThere()
    {
        // The rows' tops are at y 40 and 100, so y 80 falls in the white between them; y 400 is
        // below the 300 px high image.
        const QStringList rows = {u"Una riga."_qs, u"Un'altra."_qs};
        const QImage binary = draw(rows, 60);
        // Between the rows, on blank paper, outside the image, on an image not thresholded.
        QCOMPARE(InkRow::at(binary, QPoint(40, 80)), QRect());
        QCOMPARE(InkRow::at(binary, QPoint(40, 400)), QRect());
        QCOMPARE(InkRow::at(QImage(), QPoint(40, 40)), QRect());
        // Same pixels and a pointer right on a word: only the pixel format differs from an image
        // that would give a row.
        QCOMPARE(
            InkRow::at(binary.convertToFormat(QImage::Format_RGB32), onWord(rows, 60, 0, 0, 0)),
            QRect());
    }

    // The next row below or above a row.
    void nextRow_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("pitch");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("down");
        // The row expected, or -1 for none.
        QTest::addColumn<int>("next");

        const QStringList three = {u"Il treno per Milano partirà"_qs,
                                   u"alle otto. Portate con voi"_qs,
                                   u"i biglietti, per favore."_qs};
        QTest::newRow("the next row") << three << 24 << 0 << true << 1;
        QTest::newRow("rows set close") << three << 18 << 1 << true << 2;
        // The accents rise above the capitals, and the box of the next row must include them and
        // not take them for a row of their own.
        QTest::newRow("accents on top of the next row")
            << QStringList{u"Il treno per Milano"_qs, u"È già così, più o meno."_qs} << 24 << 0
            << true << 1;
        QTest::newRow("the last row") << three << 24 << 2 << true << -1;
        QTest::newRow("too far below") << three << 80 << 0 << true << -1;
        QTest::newRow("the row above") << three << 24 << 1 << false << 0;
        QTest::newRow("rows set close, above") << three << 18 << 2 << false << 1;
        // Here the tails of g, p and j hang towards the starting row and must stay in the box of
        // the row above.
        QTest::newRow("descenders of the row above")
            << QStringList{u"gioco, pagina, pyjama"_qs, u"alle otto. Portate con voi"_qs} << 20 << 1
            << false << 0;
        QTest::newRow("accents on the row itself")
            << QStringList{u"Il treno per Milano"_qs, u"È già così, più o meno."_qs} << 24 << 1
            << false << 0;
        QTest::newRow("the first row") << three << 24 << 0 << false << -1;
        QTest::newRow("too far above") << three << 80 << 1 << false << -1;
    }

    void nextRow()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, pitch);
        QFETCH(int, row);
        QFETCH(bool, down);
        QFETCH(int, next);
        const QImage binary = draw(rows, pitch);
        // The starting box is measured from the ink and not asked of InkRow::at, so a fault there
        // cannot show up here.
        const QRect from = inkBox(draw(rows, pitch, {row, 0}));
        const QRect expected = next < 0 ? QRect() : inkBox(draw(rows, pitch, {next, 0}));
        QCOMPARE(down ? InkRow::below(binary, from) : InkRow::above(binary, from), expected);
    }

    // Letters side by side look like text; an icon, a solid bar, a picture or a lone mark do
    // not.
    void textLike_data()
    {
        // "icon", "bar" and "picture" pick a drawing in textLike; any other string is painted as
        // text.
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("expected");
        QTest::newRow("a short link") << u"Si noti"_qs << true;
        QTest::newRow("accented words") << u"\u00C8 stato"_qs << true;
        QTest::newRow("an icon") << u"icon"_qs << false;
        QTest::newRow("a solid bar") << u"bar"_qs << false;
        QTest::newRow("a picture") << u"picture"_qs << false;
        QTest::newRow("one letter") << u"A"_qs << false;
    }

    void textLike()
    {
        QFETCH(QString, shape);
        QFETCH(bool, expected);
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        if (shape == u"icon"_qs) {
            // A filled square of 18 px with a white hole 10 px across: about the size of a letter,
            // but alone.
            painter.drawRoundedRect(QRectF(20, 40, 18, 18), 3, 3);
            painter.setBrush(Qt::white);
            painter.drawEllipse(QRectF(24, 44, 10, 10));
        } else if (shape == u"bar"_qs) {
            painter.drawRect(20, 40, 120, 14);
        } else if (shape == u"picture"_qs) {
            // Six ellipses 16 px wide, 24 apart, leave 8 px gaps like letters do, but at 90 px
            // they are far taller than a row of text.
            for (int i = 0; i < 6; ++i)
                painter.drawEllipse(QRectF(20 + 24 * i, 40 + 10 * (i % 2), 16, 90));
        } else {
            painter.setFont(m_font);
            // Text is drawn with the pen, which was switched off for the shapes; without this
            // there would be no ink.
            painter.setPen(Qt::black);
            painter.drawText(20, 40 + QFontMetrics(m_font).ascent(), shape);
        }
        painter.end();
        const QImage binary = thresholded(image);
        QCOMPARE(InkRow::textLike(binary, inkBox(binary)), expected);
    }
};

QTEST_MAIN(TestInkRow)
#include "tst_inkrow.moc"
