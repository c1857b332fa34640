/*
 * Checks the reading tab's controls against the user defaults in both directions: what is stored
 * decides what a control shows, and what the user does decides what is stored. A test stores its
 * values first, then calls open() to build the tab, and asks written() which keys have changed
 * since. Controls carry the name of their key as object name, so one string finds both the widget
 * and the stored value. The data-driven tests put a whole case in each row, and an absent value
 * there means that nothing is stored or that no write is expected.
 */
#include "SettingsTestKit.h"
#include "TabUnderTest.h"
#include "TestEnvironment.h"
#include "platform/UserDefaults.h"
#include "settings/AreaPreview.h"
#include "settings/ReadingTab.h"
#include "settings/ValueStepper.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using SettingsTestKit::kAbsent;
using SettingsTestKit::store;
using SettingsTestKit::storedValue;

// QObject has to be the first base class, because moc requires it.
class TestReadingTab : public QObject, public TabUnderTest<ReadingTab>
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;

    // What a control shows, as one text.
    QString shown(const QString &name)
    {
        // The slider counts in steps of 50, so position 18 reads as 900. Its label is reported
        // beside it because the two may differ: the label gives the stored number, the slider the
        // nearest position it can take. Other kinds of widget give an empty text.
        QWidget *widget = child<QWidget>(name);
        if (auto *box = qobject_cast<QCheckBox *>(widget))
            return box->isChecked() ? u"on"_qs : u"off"_qs;
        if (auto *stepper = qobject_cast<ValueStepper *>(widget))
            return stepper->text();
        if (auto *slider = qobject_cast<QSlider *>(widget))
            return child<QLabel>(name + u"Label"_qs)->text() + u" at "_qs +
                   QString::number(slider->value() * 50);
        return {};
    }

    // Does to a control what a user does: click, or a key on a slider, or a stepper's button.
    void act(const QString &name, const QString &action)
    {
        // For a stepper the action is the object name of one of its buttons. A click on the other
        // controls lands 8 pixels from the left edge, on the box or its text, because a check box
        // ignores clicks in the empty space to the right.
        QWidget *widget = child<QWidget>(name);
        if (auto *stepper = qobject_cast<ValueStepper *>(widget))
            QTest::mouseClick(stepper->findChild<QToolButton *>(action), Qt::LeftButton);
        else if (action == u"click")
            QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, widget->height() / 2));
        else if (action == u"right")
            QTest::keyClick(widget, Qt::Key_Right);
        else if (action == u"left")
            QTest::keyClick(widget, Qt::Key_Left);
        else if (action == u"end")
            QTest::keyClick(widget, Qt::Key_End);
        else if (action == u"home")
            QTest::keyClick(widget, Qt::Key_Home);
    }

private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }

    void cleanup()
    {
        // The tab goes first, while the record of writes and the environment still exist.
        m_tab.reset();
        m_writes.reset();
        m_env.reset();
    }

    // Each control over its key: the readers' default while absent (or of another type), the
    // stored value otherwise, nothing written on opening, and the user's change written under
    // the exact key with its JSON type. Limits: nothing written where the control cannot go.
    void bindings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonValue>("written");

        // Makes three rows for each key. All three toggles are on by default, and the number 0 is
        // not read as "off": a value of the wrong type counts as absent, so the box shows on and a
        // click writes false.
        const auto toggle = [](const char *key) {
            const QString k = QString::fromLatin1(key);
            QTest::addRow("%s absent", key)
                << k << kAbsent << u"on"_qs << u"click"_qs << QJsonValue(false);
            QTest::addRow("%s off", key)
                << k << QJsonValue(false) << u"off"_qs << u"click"_qs << QJsonValue(true);
            QTest::addRow("%s as a number", key)
                << k << QJsonValue(0) << u"on"_qs << u"click"_qs << QJsonValue(false);
        };
        toggle("termClipboard");
        toggle("ocrEnabled");
        toggle("ocrShowArea");

        const QString secs = u"termClipboardSeconds"_qs;
        QTest::newRow("seconds absent")
            << secs << kAbsent << u"20 s"_qs << u"up"_qs << QJsonValue(21.0);
        // The display drops the fraction, but the step starts from the stored number: 45.5 becomes
        // 44.5, not 44.
        QTest::newRow("seconds stored")
            << secs << QJsonValue(45.5) << u"45 s"_qs << u"down"_qs << QJsonValue(44.5);
        // 3 is the lowest value and 120 the highest; a step beyond either writes nothing at all.
        QTest::newRow("seconds at 3")
            << secs << QJsonValue(3) << u"3 s"_qs << u"down"_qs << kAbsent;
        QTest::newRow("seconds at 120")
            << secs << QJsonValue(120) << u"120 s"_qs << u"up"_qs << kAbsent;
        // A stored value outside the range is shown as it is. One step up would give -3, which is
        // brought to the lower limit, so 3 is written.
        QTest::newRow("seconds not positive")
            << secs << QJsonValue(-4) << u"-4 s"_qs << u"up"_qs << QJsonValue(3.0);

        const QString width = u"ocrWidth"_qs;
        QTest::newRow("width absent")
            << width << kAbsent << u"900 pt at 900"_qs << u"right"_qs << QJsonValue(950.0);
        // The width runs from 300 to 1800, and the keys End and Home reach both ends.
        QTest::newRow("width to the end")
            << width << kAbsent << u"900 pt at 900"_qs << u"end"_qs << QJsonValue(1800.0);
        QTest::newRow("width to the start")
            << width << QJsonValue(400) << u"400 pt at 400"_qs << u"home"_qs << QJsonValue(300.0);
        QTest::newRow("width at 300")
            << width << QJsonValue(300) << u"300 pt at 300"_qs << u"left"_qs << kAbsent;
        // The label shows the stored 3200 while the slider stops at its end. The step starts from
        // the slider, so 1800 becomes 1750.
        QTest::newRow("width beyond the range")
            << width << QJsonValue(3200) << u"3200 pt at 1800"_qs << u"left"_qs
            << QJsonValue(1750.0);
        const QString height = u"ocrHeight"_qs;
        // 440 lies between two positions and the slider takes the nearer, 450; one step left is
        // then 400. Opening must not write that 450 back.
        QTest::newRow("height absent")
            << height << kAbsent << u"440 pt at 450"_qs << u"left"_qs << QJsonValue(400.0);
        // The height runs from 150 to 1000.
        QTest::newRow("height to the end")
            << height << kAbsent << u"440 pt at 450"_qs << u"end"_qs << QJsonValue(1000.0);
        QTest::newRow("height to the start")
            << height << kAbsent << u"440 pt at 450"_qs << u"home"_qs << QJsonValue(150.0);
        QTest::newRow("height at 1000")
            << height << QJsonValue(1000) << u"1000 pt at 1000"_qs << u"right"_qs << kAbsent;
    }

    void bindings()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, stored);
        QFETCH(QString, shown);
        QFETCH(QString, action);
        QFETCH(QJsonValue, written);
        // Stored before open(), so that the tab meets the value while it is being built.
        store(key, stored);

        open();
        // The fetched variables hide the methods of the same name, hence the explicit this.
        QCOMPARE(this->shown(key), shown);
        QCOMPARE(this->written(), QStringList());
        QCOMPARE(storedValue(key), stored);

        act(key, action);
        // An undefined value stands for "no write expected"; the key must then still hold exactly
        // what it held before.
        if (written.isUndefined()) {
            QCOMPARE(this->written(), QStringList());
            QCOMPARE(storedValue(key), stored);
        } else {
            QCOMPARE(this->written(), QStringList{key});
            QCOMPARE(storedValue(key), written);
        }
    }

    // The mode's rows and caption: the stored mode, else the older Boolean, else "fromCursor";
    // a value that is none of the four selects no row. A click writes the mode as a string.
    void mode_data()
    {
        QTest::addColumn<QJsonValue>("mode");
        QTest::addColumn<QJsonValue>("legacy");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("caption");

        // Taken from the tab itself, so the rows using it check which caption is chosen and not
        // its wording. The other captions are spelled out.
        const QString fromCursor = ReadingTab::modeCaption(u"fromCursor"_qs);
        QTest::newRow("absent") << kAbsent << kAbsent << u"fromCursor"_qs << fromCursor;
        QTest::newRow("word") << QJsonValue(u"word"_qs) << kAbsent << u"word"_qs
                              << u"Si traduce solo la parola sotto il puntatore."_qs;
        // The older Boolean alone would give "paragraph"; the stored mode wins over it.
        QTest::newRow("sentence") << QJsonValue(u"sentence"_qs) << QJsonValue(false)
                                  << u"sentence"_qs
                                  << u"Si traduce da dove sta il puntatore fino al primo punto, "
                                     "punto esclamativo o interrogativo."_qs;
        QTest::newRow("older Boolean false")
            << kAbsent << QJsonValue(false) << u"paragraph"_qs
            << u"Si traduce l'intero paragrafo sotto il puntatore."_qs;
        QTest::newRow("older Boolean true")
            << kAbsent << QJsonValue(true) << u"fromCursor"_qs << fromCursor;
        // No row is selected, yet the caption falls back to the one of the default mode.
        QTest::newRow("unknown value")
            << QJsonValue(u"lines"_qs) << kAbsent << QString() << fromCursor;
    }

    void mode()
    {
        QFETCH(QJsonValue, mode);
        QFETCH(QJsonValue, legacy);
        QFETCH(QString, selected);
        QFETCH(QString, caption);
        store(u"ocrMode"_qs, mode);
        store(u"ocrFromCursor"_qs, legacy);

        open();
        // Goes through all the modes, so it also proves that no second row is selected.
        for (const QString &value : ReadingTab::modes())
            QCOMPARE(child<QRadioButton>(u"mode."_qs + value)->isChecked(), value == selected);
        QCOMPARE(child<QLabel>(u"modeCaption"_qs)->text(), caption);
        QCOMPARE(written(), QStringList());

        // Another row than the one shown; the older key is not consulted afterwards.
        const QString chosen = selected == u"word" ? u"sentence"_qs : u"word"_qs;
        act(u"mode."_qs + chosen, u"click"_qs);
        QCOMPARE(written(), QStringList{u"ocrMode"_qs});
        QCOMPARE(storedValue(u"ocrMode"_qs), QJsonValue(chosen));
        // The older key is left as it was, neither updated nor removed.
        QCOMPARE(storedValue(u"ocrFromCursor"_qs), legacy);
        QVERIFY(child<QRadioButton>(u"mode."_qs + chosen)->isChecked());
        QCOMPARE(child<QLabel>(u"modeCaption"_qs)->text(), ReadingTab::modeCaption(chosen));
    }

    // "Ripristina" stores both numbers, also when the keys were absent.
    void resetArea()
    {
        open();
        act(u"resetArea"_qs, u"click"_qs);
        QCOMPARE(storedValue(u"ocrWidth"_qs), QJsonValue(900.0));
        QCOMPARE(storedValue(u"ocrHeight"_qs), QJsonValue(440.0));
        QStringList keys = written();
        // Sorted because the order of the two writes does not matter.
        keys.sort();
        QCOMPARE(keys, (QStringList{u"ocrHeight"_qs, u"ocrWidth"_qs}));
    }

    // Switching the terminal fallback off greys the seconds but keeps them; switching screen
    // reading off greys nothing.
    void disabledRows()
    {
        store(u"termClipboardSeconds"_qs, 30);
        open();
        auto *stepper = child<ValueStepper>(u"termClipboardSeconds"_qs);
        QVERIFY(stepper->isEnabled());
        // The key is absent and so counts as on; this click switches it off.
        act(u"termClipboard"_qs, u"click"_qs);
        QVERIFY(!stepper->isEnabled());
        QCOMPARE(stepper->text(), u"30 s"_qs);
        QCOMPARE(storedValue(u"termClipboardSeconds"_qs), QJsonValue(30));

        act(u"ocrEnabled"_qs, u"click"_qs);
        for (const QString &name :
             {u"ocrWidth"_qs, u"ocrHeight"_qs, u"ocrShowArea"_qs, u"mode.word"_qs, u"resetArea"_qs})
            QVERIFY2(child<QWidget>(name)->isEnabled(), qPrintable(name));
    }

    // The read-area menu writes the same keys: the tab follows and writes nothing back.
    void followsChangesElsewhere()
    {
        open();
        UserDefaults::standard().setValues(
            QJsonObject{{u"ocrWidth"_qs, 1300.0}, {u"ocrMode"_qs, u"word"_qs}});
        // The change may reach the tab in a later turn of the event loop. Both values were stored
        // in one call, so the mode is checked without another wait.
        QTRY_COMPARE(shown(u"ocrWidth"_qs), u"1300 pt at 1300"_qs);
        QVERIFY(child<QRadioButton>(u"mode.word"_qs)->isChecked());
        QStringList keys = written();
        keys.sort();
        // These are the test's own two writes, which are recorded as well; a tab that wrote
        // something else back would add its key.
        QCOMPARE(keys, (QStringList{u"ocrMode"_qs, u"ocrWidth"_qs}));
        // Width 1300 with the default height 440 is drawn as 130 by 44. Centred in 144 by 90 that
        // leaves 7 on the left and 23 above.
        QCOMPARE(child<AreaPreview>(u"preview"_qs)->areaRect(), QRectF(7, 23, 130, 44));
    }

    // The area drawn at a tenth of its size, centred, capped at the 1440 × 900 box.
    void preview_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QRectF>("drawn");
        QTest::newRow("default") << 900.0 << 440.0 << QRectF(27, 23, 90, 44);
        // The height of 15 leaves 75, so the top lies at 37.5: the rectangle keeps halves and is
        // not rounded to pixels.
        QTest::newRow("smallest") << 300.0 << 150.0 << QRectF(57, 37.5, 30, 15);
        // 320 by 180 would not fit, so each side is cut to the box and the area fills it.
        QTest::newRow("beyond the screen") << 3200.0 << 1800.0 << QRectF(0, 0, 144, 90);
    }

    void preview()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QRectF, drawn);
        store(u"ocrWidth"_qs, width);
        store(u"ocrHeight"_qs, height);
        open();
        auto *preview = child<AreaPreview>(u"preview"_qs);
        // The widget's own size is the box at a tenth, whatever area is stored.
        QCOMPARE(preview->size(), QSize(144, 90));
        QCOMPARE(preview->areaRect(), drawn);
    }
};

QTEST_MAIN(TestReadingTab)
#include "tst_readingtab.moc"
