// The dark palette the pictures are rendered with: the style's check boxes and radio buttons
// must read as empty boxes on the window, not as dark holes.
#include "ScreenshotKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

// Draws each control unchecked under the dark palette and compares one pixel, the centre of its
// indicator, with the window colour.
class TestScreenshotKit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this once before the rows, so the palette is in place when the widgets are
    // created.
    void initTestCase() { ScreenshotKit::useDarkPalette(); }

    void uncheckedIndicatorIsLighterThanTheWindow_data()
    {
        QTest::addColumn<bool>("radio");
        QTest::newRow("radio button") << true;
        QTest::newRow("check box") << false;
    }
    void uncheckedIndicatorIsLighterThanTheWindow()
    {
        QFETCH(bool, radio);
        QWidget window;
        // The window owns the button and deletes it. The cast gives both branches a common pointer
        // type.
        QAbstractButton *button = radio ? static_cast<QAbstractButton *>(new QRadioButton(
                                              QStringLiteral("Solo lettore"), &window))
                                        : new QCheckBox(QStringLiteral("Solo lettore"), &window);
        button->move(10, 10);
        button->adjustSize();
        window.resize(200, 60);
        QStyleOptionButton option;
        option.initFrom(button);
        // Asks the style where it draws the indicator, since position and size differ between
        // styles.
        const QRect indicator = button->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option,
            button);
        // grab() renders the widget without showing the window.
        const QImage shot = button->grab().toImage();
        const QColor inside = shot.pixelColor(indicator.center());
        const QColor around = window.palette().color(QPalette::Window);
        // Lightness runs from 0 to 255: on a window of 40 the indicator needs at least 49.
        QVERIFY2(inside.lightness() > around.lightness() + 8,
                 qPrintable(QStringLiteral("the empty indicator is %1 on a %2 window")
                                .arg(inside.name(), around.name())));
    }
};

QTEST_MAIN(TestScreenshotKit)
#include "tst_screenshotkit.moc"
