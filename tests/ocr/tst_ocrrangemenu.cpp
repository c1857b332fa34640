/*
 * Exercises the menu that sets how much text is read and how large the area around the pointer is.
 * Tests trigger items by their visible text, then look at the stored settings, the check marks,
 * the tool tip and the number of re-reads the menu asked for. The settings are the shared state:
 * the menu writes them, and also shows values written by others. A fresh menu and environment are
 * made for each test.
 */
#include "TestEnvironment.h"
#include "ocr/OCRRangeMenu.h"
#include "platform/UserDefaults.h"

#include <QMenu>
#include <QTest>

#include <cmath>

using Stored = std::optional<std::pair<double, double>>;
// Lets the type be used as a test data column. The alias is needed because the macro cannot take a
// type with a comma in it.
Q_DECLARE_METATYPE(Stored)

class TestOCRRangeMenu : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<OCRRangeMenu> m_menu;
    // Times the menu has called the function given to it in makeMenu.
    int m_rereads = 0;

    // The item with exactly this text. A missing one ends the program with its name, so callers
    // can use the result without a null check.
    QAction *action(const QString &text) const
    {
        for (QAction *action : m_menu->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
        qFatal("no menu item \"%s\"", qPrintable(text));
    }

    // Texts of the checked mode rows. The item that shows the read area is checkable too, but
    // carries no data, and that is how it is left out.
    QStringList checkedRows() const
    {
        QStringList rows;
        for (QAction *action : m_menu->menu()->actions()) {
            if (action->isCheckable() && action->isChecked() && action->data().isValid())
                rows.append(action->text());
        }
        return rows;
    }

    static UserDefaults &defaults() { return UserDefaults::standard(); }

    void makeMenu()
    {
        m_menu = std::make_unique<OCRRangeMenu>([this] { ++m_rereads; });
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_rereads = 0;
        makeMenu();
    }

    void cleanup()
    {
        // The menu goes before the environment it was made in.
        m_menu.reset();
        m_env.reset();
    }

    void items()
    {
        QStringList texts;
        // Separators have no text; the dash makes their places visible in the comparison.
        for (QAction *action : m_menu->menu()->actions())
            texts.append(action->text().isEmpty() ? u"—"_qs : action->text());
        QCOMPARE(texts, (QStringList{u"Quanto testo prendere"_qs, u"Solo la parola"_qs,
                                     u"Dal cursore a fine frase"_qs,
                                     u"Dal cursore a fine paragrafo"_qs, u"Tutto il paragrafo"_qs,
                                     u"—"_qs, u"Area di lettura: 900 × 440 pt"_qs,
                                     u"Allarga (+35%)"_qs, u"Allarga molto (×2)"_qs,
                                     u"Restringi (−25%)"_qs, u"Ripristina la misura predefinita"_qs,
                                     u"—"_qs, u"Mostra il riquadro letto"_qs}));
        QCOMPARE(m_menu->toolTip(), u"Lettura dello schermo: quanto testo prendere e area "
                                    "attorno al cursore (900 × 440 pt)"_qs);
        // With nothing stored, reading from the pointer to the paragraph's end is the mode, and
        // 900 × 440 the area.
        QCOMPARE(checkedRows(), QStringList{u"Dal cursore a fine paragrafo"_qs});
        QVERIFY(action(u"Mostra il riquadro letto"_qs)->isChecked());
    }

    void area_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<Stored>("before");
        QTest::addColumn<Stored>("after");

        // Nothing stored means starting from 900 × 440: 900 × 1.35 is 1215 and 440 × 1.35 is 594.
        QTest::newRow("+35%") << u"Allarga (+35%)"_qs << Stored() << Stored({1215.0, 594.0});
        QTest::newRow("×2") << u"Allarga molto (×2)"_qs << Stored() << Stored({1800.0, 880.0});
        QTest::newRow("−25%") << u"Restringi (−25%)"_qs << Stored() << Stored({675.0, 330.0});
        // Doubling would give 4000 × 2000, cut to the upper limits of 3200 × 1800.
        QTest::newRow("×2 at the limits")
            << u"Allarga molto (×2)"_qs << Stored({2000.0, 1000.0}) << Stored({3200.0, 1800.0});
        // Three quarters of 300 × 160 would be 225 × 120, so the lower limits keep the size as it
        // is.
        QTest::newRow("−25% at the limits")
            << u"Restringi (−25%)"_qs << Stored({300.0, 160.0}) << Stored({300.0, 160.0});
        QTest::newRow("reset") << u"Ripristina la misura predefinita"_qs << Stored({1000.0, 500.0})
                               << Stored();
        QTest::newRow("reset with nothing stored")
            << u"Ripristina la misura predefinita"_qs << Stored() << Stored();
    }

    // Every change of the area re-reads, also when nothing changed.
    void area()
    {
        QFETCH(QString, item);
        QFETCH(Stored, before);
        QFETCH(Stored, after);
        if (before) {
            defaults().setValue(u"ocrWidth"_qs, before->first);
            defaults().setValue(u"ocrHeight"_qs, before->second);
        }
        action(item)->trigger();
        QCOMPARE(m_rereads, 1);
        // An absent key reads as no value, so a reset must remove the keys and not store the
        // default size.
        QCOMPARE(defaults().doubleValue(u"ocrWidth"_qs),
                 after ? std::optional(after->first) : std::nullopt);
        QCOMPARE(defaults().doubleValue(u"ocrHeight"_qs),
                 after ? std::optional(after->second) : std::nullopt);
        // After a reset the tool tip has to be back at the default size.
        const auto [w, h] = after.value_or(std::pair(900.0, 440.0));
        QVERIFY(m_menu->toolTip().endsWith(u"(%1 × %2 pt)"_qs.arg(w).arg(h)));
    }

    // Choosing a row stores its mode, moves the check mark and asks for a re-read.
    void mode()
    {
        action(u"Solo la parola"_qs)->trigger();
        QCOMPARE(defaults().stringValue(u"ocrMode"_qs), u"word"_qs);
        QCOMPARE(checkedRows(), QStringList{u"Solo la parola"_qs});
        QCOMPARE(m_rereads, 1);
        // The row already checked stores again and re-reads all the same.
        action(u"Solo la parola"_qs)->trigger();
        QCOMPARE(checkedRows(), QStringList{u"Solo la parola"_qs});
        QCOMPARE(m_rereads, 2);
        action(u"Tutto il paragrafo"_qs)->trigger();
        QCOMPARE(defaults().stringValue(u"ocrMode"_qs), u"paragraph"_qs);
        QCOMPARE(m_rereads, 3);
    }

    void unknownModeChecksNoRow()
    {
        // Stored after the menu was made: the check marks follow the setting, and a value that
        // fits no row leaves all of them unchecked.
        defaults().setValue(u"ocrMode"_qs, u"tutto"_qs);
        QCOMPARE(checkedRows(), QStringList());
    }

    // The item starts checked, so one trigger stores false. It changes only what is displayed, not
    // the text, hence no re-read.
    void showAreaDoesNotReread()
    {
        action(u"Mostra il riquadro letto"_qs)->trigger();
        QCOMPARE(defaults().boolValue(u"ocrShowArea"_qs), false);
        QVERIFY(!action(u"Mostra il riquadro letto"_qs)->isChecked());
        QCOMPARE(m_rereads, 0);
    }

    // Changes made elsewhere (the settings window) show at once; odd stored values never fail.
    void followsTheSettings()
    {
        // The fraction is cut off, not rounded: 1215.7 shows as 1215. The negative height is shown
        // as stored. The size row is information only and stays disabled.
        defaults().setValue(u"ocrWidth"_qs, 1215.7);
        defaults().setValue(u"ocrHeight"_qs, -3);
        defaults().setValue(u"ocrShowArea"_qs, false);
        QCOMPARE(action(u"Area di lettura: 1215 × -3 pt"_qs)->isEnabled(), false);
        QVERIFY(!action(u"Mostra il riquadro letto"_qs)->isChecked());
        // Neither value fits a whole number, so they come out in floating-point notation.
        QCOMPARE(OCRRangeMenu::wholeNumber(std::nan("")), u"nan"_qs);
        QCOMPARE(OCRRangeMenu::wholeNumber(1e300), u"1e+300"_qs);
    }
};

QTEST_MAIN(TestOCRRangeMenu)
#include "tst_ocrrangemenu.moc"
