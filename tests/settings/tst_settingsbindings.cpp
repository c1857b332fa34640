/*
 * Checks the two-way link between widgets and UserDefaults: tables that run one control per row, a
 * bare line edit bound by DefaultsBinding, and whole tabs whose captions, greying and confirmation
 * box are read back. A table row stores a JSON value, builds the tab, compares the widget's state
 * as text and then makes one change. A QSignalSpy on UserDefaults::changed counts the writes, so
 * the place where it is created decides which writes count. UserDefaults and HistoryStore are
 * shared objects, so the expected values hold only from a known start.
 */
#include "SettingsWindowFixture.h"
#include "TestEnvironment.h"
#include "app/BundleInfo.h"
#include "app/ShortcutCenter.h"
#include "app/Updater.h"
#include "panel/HistoryStore.h"
#include "platform/UserDefaults.h"
#include "settings/DefaultsBinding.h"
#include "settings/GeneralTab.h"
#include "settings/LoginItem.h"
#include "settings/ShortcutsTab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <memory>

// Every control of the shortcuts and general tabs against the user defaults: what it shows for
// an absent, a stored and a mistyped value, and exactly what one user change writes.
class TestSettingsBindings : public QObject, public SettingsWindowFixture
{
    Q_OBJECT

private:
    // "absent", or the JSON text of one value.
    static QJsonValue parse(const QByteArray &json)
    {
        // Undefined stands for a key without a value. It is not the same as JSON null, and the
        // tests expect value() to return it for such a key.
        if (json == "absent")
            return QJsonValue(QJsonValue::Undefined);
        // QJsonDocument takes an object or an array at the top level, so a bare value is wrapped
        // and taken out again: 0.5 is parsed as [0.5]. Malformed text gives an empty array, whose
        // at(0) is Undefined, so a typing slip in a row would read as "absent".
        return QJsonDocument::fromJson("[" + json + "]").array().at(0);
    }

    // A tab shows what is stored when it is built, so a starting value has to be written before
    // this call. Any name other than "shortcuts" gives the general tab.
    std::unique_ptr<QWidget> makeTab(const QString &tab)
    {
        if (tab == u"shortcuts")
            return std::make_unique<ShortcutsTab>(*m_center);
        return std::make_unique<GeneralTab>(*m_updater,
                                            LoginItem(u"/opt/velmoranth/velmoranth"_qs));
    }

    // What the control shows, as text.
    static QString shown(QWidget *tab, const QString &control)
    {
        // The mode is not one widget: two radio buttons share the key readerOnly. With neither
        // checked the answer is "none", so a lost selection cannot pass for one of the two modes.
        if (control == u"mode") {
            if (tab->findChild<QRadioButton *>(u"modeReaderOnly"_qs)->isChecked())
                return u"reader"_qs;
            return tab->findChild<QRadioButton *>(u"modeFull"_qs)->isChecked() ? u"full"_qs
                                                                               : u"none"_qs;
        }
        QWidget *widget = tab->findChild<QWidget *>(control);
        if (!widget)
            return u"missing"_qs;
        if (auto *box = qobject_cast<QCheckBox *>(widget))
            return box->isChecked() ? u"true"_qs : u"false"_qs;
        // Index -1 means that no row is selected. Otherwise the row's data is compared and not its
        // label, so the check does not depend on the visible wording.
        if (auto *combo = qobject_cast<QComboBox *>(widget))
            return combo->currentIndex() < 0 ? u"none"_qs : combo->currentData().toString();
        // This is the raw slider position, not the stored number: an interval of 0.35 is expected
        // as 7, at 0.05 a step.
        if (auto *slider = qobject_cast<QSlider *>(widget))
            return QString::number(slider->value());
        if (auto *spin = qobject_cast<QSpinBox *>(widget))
            return QString::number(spin->value());
        return u"unknown"_qs;
    }

    // One change as the user makes it.
    static void act(QWidget *tab, const QString &control, const QString &action)
    {
        if (control == u"mode") {
            // For the mode, the action is the object name of the radio button to click.
            tab->findChild<QRadioButton *>(action)->click();
            return;
        }
        QWidget *widget = tab->findChild<QWidget *>(control);
        if (auto *box = qobject_cast<QCheckBox *>(widget)) {
            box->click();
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            const int index = action.toInt();
            combo->setCurrentIndex(index);
            // Qt emits activated only for a choice made by the user, not for setCurrentIndex(). It
            // is sent by hand so that a binding listening to either signal sees the change.
            Q_EMIT combo->activated(index);
        } else if (auto *slider = qobject_cast<QSlider *>(widget)) {
            // The slider moves by its own single step and stops at its own range, as with an arrow
            // key. The rows therefore test the step and the limits the tab has set, which
            // setValue() with a ready number would not do.
            slider->triggerAction(action == u"up" ? QAbstractSlider::SliderSingleStepAdd
                                                  : QAbstractSlider::SliderSingleStepSub);
        } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
            // The box applies its own step and range: one step up is expected to turn 120 into 170
            // and to leave 2000 alone.
            spin->stepBy(action == u"up" ? 1 : -1);
        } else {
            // A missing control ends here too, because qobject_cast of a null pointer gives null
            // for each kind.
            QFAIL("no such control");
        }
    }

private Q_SLOTS:
    // QtTest calls init() and cleanup() around each row of a data-driven test as well, so the
    // window parts are set up again for every row.
    void init() { setUpWindowParts(); }
    void cleanup() { tearDownWindowParts(); }

    void bindings_data()
    {
        // Each row has to give its values in the order and with the types of these columns. A
        // plain literal is stored as a QString, which is why the JSON columns need an explicit
        // QByteArray.
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        // Its meaning depends on the control: empty for a check box, a row index for the picker,
        // "up" or "down" for the slider and the stepper, a button name for the mode.
        QTest::addColumn<QString>("action");
        // "unchanged": the change is refused at a limit and nothing is written.
        QTest::addColumn<QByteArray>("written");

        const QString s = u"shortcuts"_qs;
        const QString g = u"general"_qs;
        QTest::newRow("tap on by default") << s << "doubleTapEnabled"
                                           << "doubleTapEnabled" << QByteArray("absent") << "true"
                                           << "" << QByteArray("false");
        QTest::newRow("tap stored off") << s << "doubleTapEnabled"
                                        << "doubleTapEnabled" << QByteArray("false") << "false"
                                        << "" << QByteArray("true");
        // Text is not read as a boolean, not even "no", so the switch shows its default, on. The
        // click starts from what is shown and writes false.
        QTest::newRow("tap stored as text") << s << "doubleTapEnabled"
                                            << "doubleTapEnabled" << QByteArray("\"no\"") << "true"
                                            << "" << QByteArray("false");
        // The actions here fix the order of the picker's rows: 0 is option, 1 is control, 2 is
        // command.
        QTest::newRow("modifier default") << s << "doubleTapModifier"
                                          << "doubleTapModifier" << QByteArray("absent") << "option"
                                          << "1" << QByteArray("\"control\"");
        QTest::newRow("modifier stored")
            << s << "doubleTapModifier"
            << "doubleTapModifier" << QByteArray("\"shift\"") << "shift"
            << "2" << QByteArray("\"command\"");
        // A string that names no known key selects nothing, while a value of another type falls
        // back to the default, as the "picker" row of refreshWritesNothing_data() shows. Choosing
        // the default row by hand must still write it.
        QTest::newRow("modifier unknown: no row")
            << s << "doubleTapModifier"
            << "doubleTapModifier" << QByteArray("\"hyper\"") << "none"
            << "0" << QByteArray("\"option\"");
        // Steps of 0.05: 0.35 is position 7, one step up is position 8, written as 0.4.
        QTest::newRow("interval default 0.35") << s << "doubleTapInterval"
                                               << "doubleTapInterval" << QByteArray("absent") << "7"
                                               << "up" << QByteArray("0.4");
        QTest::newRow("interval stored") << s << "doubleTapInterval"
                                         << "doubleTapInterval" << QByteArray("0.5") << "10"
                                         << "down" << QByteArray("0.45");
        // Position 14 is the top of the range, so the step leaves the slider where it is and no
        // write may follow.
        QTest::newRow("interval at the top") << s << "doubleTapInterval"
                                             << "doubleTapInterval" << QByteArray("0.7") << "14"
                                             << "up" << QByteArray("unchanged");
        QTest::newRow("interval at the bottom") << s << "doubleTapInterval"
                                                << "doubleTapInterval" << QByteArray("0.2") << "4"
                                                << "down" << QByteArray("unchanged");
        // -1 is a number but not a usable interval, so the default position 7 is shown. The step
        // down goes from there to 6, written as 0.3, and does not start from the stored -1.
        QTest::newRow("interval not positive") << s << "doubleTapInterval"
                                               << "doubleTapInterval" << QByteArray("-1") << "7"
                                               << "down" << QByteArray("0.3");

        // Control and key have different names here. The click concerns a pair of buttons, yet
        // readerOnly must be written just once.
        QTest::newRow("mode default") << g << "mode"
                                      << "readerOnly" << QByteArray("absent") << "full"
                                      << "modeReaderOnly" << QByteArray("true");
        QTest::newRow("mode reader only") << g << "mode"
                                          << "readerOnly" << QByteArray("true") << "reader"
                                          << "modeFull" << QByteArray("false");
        QTest::newRow("reopening default")
            << g << "openSessionFromDock"
            << "openSessionFromDock" << QByteArray("absent") << "true"
            << "" << QByteArray("false");
        QTest::newRow("reopening stored off")
            << g << "openSessionFromDock"
            << "openSessionFromDock" << QByteArray("false") << "false"
            << "" << QByteArray("true");
        QTest::newRow("pinned default") << g << "pinnedWindows"
                                        << "pinnedWindows" << QByteArray("absent") << "true"
                                        << "" << QByteArray("false");
        // The number 0 is not converted to false: the switch shows its default, and the click then
        // stores a real boolean.
        QTest::newRow("pinned as number") << g << "pinnedWindows"
                                          << "pinnedWindows" << QByteArray("0") << "true"
                                          << "" << QByteArray("false");
        QTest::newRow("history default") << g << "historyEnabled"
                                         << "historyEnabled" << QByteArray("absent") << "true"
                                         << "" << QByteArray("false");
        QTest::newRow("limit default 300") << g << "historyLimit"
                                           << "historyLimit" << QByteArray("absent") << "300"
                                           << "up" << QByteArray("350");
        // 0 is replaced by the default before the step is applied, so one step down gives 300 - 50
        // = 250.
        QTest::newRow("limit below 1 is 300") << g << "historyLimit"
                                              << "historyLimit" << QByteArray("0") << "300"
                                              << "down" << QByteArray("250");
        // The step is added to the value as it stands, without snapping to multiples of 50: 120
        // becomes 170, not 150.
        QTest::newRow("limit stored") << g << "historyLimit"
                                      << "historyLimit" << QByteArray("120") << "120"
                                      << "up" << QByteArray("170");
        QTest::newRow("limit at the top") << g << "historyLimit"
                                          << "historyLimit" << QByteArray("2000") << "2000"
                                          << "up" << QByteArray("unchanged");
        QTest::newRow("limit at the bottom") << g << "historyLimit"
                                             << "historyLimit" << QByteArray("50") << "50"
                                             << "down" << QByteArray("unchanged");
        QTest::newRow("updates default")
            << g << "autoUpdate"
            << "automaticUpdateChecks" << QByteArray("absent") << "true"
            << "" << QByteArray("false");
        QTest::newRow("updates stored off")
            << g << "autoUpdate"
            << "automaticUpdateChecks" << QByteArray("false") << "false"
            << "" << QByteArray("true");
    }

    void bindings()
    {
        QFETCH(QString, tab);
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        QFETCH(QString, action);
        QFETCH(QByteArray, written);

        UserDefaults &defaults = UserDefaults::standard();
        const QJsonValue before = parse(stored);
        defaults.setValue(key, before);
        // Created after the starting value is set and before the tab is built: the setup write is
        // left out, but a write made while the tab opens would be counted.
        QSignalSpy writes(&defaults, &UserDefaults::changed);

        std::unique_ptr<QWidget> widget = makeTab(tab);
        // The fetched variable hides the method of the same name, hence this->.
        QCOMPARE(this->shown(widget.get(), control), shown);
        // Opening writes nothing.
        QCOMPARE(writes.count(), 0);
        QCOMPARE(defaults.value(key), before);

        act(widget.get(), control, action);
        if (written == "unchanged") {
            QCOMPARE(writes.count(), 0);
            QCOMPARE(defaults.value(key), before);
            return;
        }
        // A control that reacted to its own write by writing again would make this 2.
        QCOMPARE(writes.count(), 1);
        QCOMPARE(writes.at(0).at(0).toString(), key);
        const QJsonValue expected = parse(written);
        const QJsonValue value = defaults.value(key);
        QCOMPARE(value.type(), expected.type());
        // The doubles are compared exactly. In doubles 6 * 0.05 is 0.30000000000000004 and not
        // equal to the 0.3 of a row, so the written value has to be the double closest to the
        // short decimal.
        QCOMPARE(value, expected);
        if (value.isDouble() && key == u"historyLimit")
            QCOMPARE(value.toDouble(), double(value.toInteger()));
    }

    // A write made elsewhere (another control, another tab) refreshes the control and is left
    // exactly as it was, also when the control can only show the default for it.
    void refreshWritesNothing_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("then");
        QTest::addColumn<QString>("shown");

        const QString s = u"shortcuts"_qs;
        const QString g = u"general"_qs;
        // In each row the first value shows differently from the default, so the control has to
        // move when the second arrives: here from off to on, for the slider from 10 to 7.
        QTest::newRow("switch") << s << "doubleTapEnabled"
                                << "doubleTapEnabled" << QByteArray("false") << QByteArray("\"no\"")
                                << "true";
        QTest::newRow("slider") << s << "doubleTapInterval"
                                << "doubleTapInterval" << QByteArray("0.5") << QByteArray("\"x\"")
                                << "7";
        QTest::newRow("picker") << s << "doubleTapModifier"
                                << "doubleTapModifier" << QByteArray("\"shift\"") << QByteArray("5")
                                << "option";
        QTest::newRow("stepper") << g << "historyLimit"
                                 << "historyLimit" << QByteArray("120") << QByteArray("0") << "300";
        QTest::newRow("mode") << g << "mode"
                              << "readerOnly" << QByteArray("true") << QByteArray("\"yes\"")
                              << "full";
    }

    void refreshWritesNothing()
    {
        QFETCH(QString, tab);
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, then);
        QFETCH(QString, shown);

        UserDefaults &defaults = UserDefaults::standard();
        defaults.setValue(key, parse(first));
        std::unique_ptr<QWidget> widget = makeTab(tab);
        // Created after the tab, so the single write expected below is the test's own setValue().
        // A control that stored its fallback during the refresh would add a second one.
        QSignalSpy writes(&defaults, &UserDefaults::changed);
        defaults.setValue(key, parse(then));
        QCOMPARE(this->shown(widget.get(), control), shown);
        QCOMPARE(writes.count(), 1);
        // The unusable value stays in the defaults as it is. The fallback is for display and must
        // not replace it.
        QCOMPARE(defaults.value(key), parse(then));
    }

    // The text binding the engine settings use for addresses, models and regions.
    void textField()
    {
        UserDefaults &defaults = UserDefaults::standard();
        QLineEdit field;
        QSignalSpy writes(&defaults, &UserDefaults::changed);
        // Binding fills the field with the fallback text while the key stays unwritten.
        DefaultsBinding::text(&field, u"eng.ollama.url"_qs, u"http://localhost:11434"_qs);
        QCOMPARE(field.text(), u"http://localhost:11434"_qs);
        QCOMPARE(writes.count(), 0);

        // A number is not turned into the text "7": the field shows the fallback again.
        defaults.setValue(u"eng.ollama.url"_qs, 7);
        QCOMPARE(field.text(), u"http://localhost:11434"_qs);
        defaults.setValue(u"eng.ollama.url"_qs, u"http://10.0.0.2:11434"_qs);
        QCOMPARE(field.text(), u"http://10.0.0.2:11434"_qs);
        QCOMPARE(writes.count(), 2);

        field.setFocus();
        // Moves the cursor behind the text without selecting it, so that the typed characters are
        // appended and do not replace the address.
        field.end(false);
        QTest::keyClicks(&field, u"/x"_qs);
        QCOMPARE(defaults.value(u"eng.ollama.url"_qs), QJsonValue(u"http://10.0.0.2:11434/x"_qs));
        QCOMPARE(field.cursorPosition(), int(field.text().size()));
        // Two writes come from the setValue() calls above and one from each of the two typed
        // characters: the field saves at every keystroke, and the refresh that follows adds no
        // write.
        QCOMPARE(writes.count(), 4);
    }

    void intervalTextAndGreying()
    {
        ShortcutsTab tab(*m_center);
        QCOMPARE(tab.tapIntervalText()->text(), u"350 ms"_qs);
        // The text shows the stored number, the slider the nearest step: 0.333 / 0.05 is 6.66,
        // rounded to 7. The next step is therefore 8, or 400 ms; cutting down to 6 would lead to
        // 350 ms.
        UserDefaults::standard().setValue(u"doubleTapInterval"_qs, 0.333);
        QCOMPARE(tab.tapIntervalText()->text(), u"333 ms"_qs);
        tab.tapInterval()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(tab.tapIntervalText()->text(), u"400 ms"_qs);

        UserDefaults::standard().setValue(u"doubleTapModifier"_qs, u"control"_qs);
        tab.tapEnabled()->click();
        QVERIFY(!tab.tapModifier()->isEnabled());
        // isEnabledTo() also reports a disabled container between the slider and the tab, so
        // greying the whole row counts as well.
        QVERIFY(!tab.tapInterval()->isEnabledTo(&tab));
        QCOMPARE(UserDefaults::standard().boolValue(u"doubleTapEnabled"_qs), false);
        tab.tapEnabled()->click();
        QVERIFY(tab.tapModifier()->isEnabled());
        QVERIFY(tab.tapInterval()->isEnabledTo(&tab));
        // Switching off and on kept the key and the interval.
        QCOMPARE(tab.tapModifier()->currentData().toString(), u"control"_qs);
        QCOMPARE(UserDefaults::standard().doubleValue(u"doubleTapInterval"_qs), 0.4);
    }

    void generalCaptionsFollowTheControls()
    {
        GeneralTab tab(*m_updater, LoginItem(u"/opt/velmoranth/velmoranth"_qs));
        QVERIFY(tab.modeCaption()->text().startsWith(u"Traduzione e lettura insieme"));
        // The caption names the keys in use, as the desktop names them.
        QVERIFY(tab.modeCaption()->text().contains(u"il doppio Alt traduce, Ctrl+Alt+S legge"));
        UserDefaults::standard().setValue(u"doubleTapModifier"_qs, u"control"_qs);
        // Written straight to the defaults, without a recorder, to show that the caption follows
        // the stored key. Key code 9 with the modifier bits 0x800 is expected to read as Alt+Esc.
        UserDefaults::standard().setValue(ShortcutCenter::key(ShortcutCenter::Slot::Speak),
                                          Shortcut{9, 0x800, u"Esc"_qs}.toJson());
        QVERIFY(tab.modeCaption()->text().contains(u"il doppio Ctrl traduce, Alt+Esc legge"));
        tab.findChild<QRadioButton *>(u"modeReaderOnly"_qs)->click();
        QVERIFY(tab.modeCaption()->text().startsWith(u"Traduzione spenta"));
        QVERIFY(tab.fromDockCaption()->text().startsWith(u"Avviando Velmoranth"));
        tab.fromDock()->click();
        QVERIFY(tab.fromDockCaption()->text().startsWith(u"Spento"));
        QVERIFY(tab.pinnedCaption()->text().startsWith(u"Acceso"));
        // A write from elsewhere is followed too.
        UserDefaults::standard().setValue(u"pinnedWindows"_qs, false);
        QVERIFY(!tab.pinned()->isChecked());
        QVERIFY(tab.pinnedCaption()->text().startsWith(u"Spento"));

        // A limit other than the default is set first, so that the checks below can tell "kept
        // while greyed" from "reset to 300".
        tab.historyLimit()->setValue(700);
        tab.historyEnabled()->click();
        QVERIFY(!tab.historyLimit()->isEnabled());
        QCOMPARE(tab.historyLimit()->value(), 700);
        QCOMPARE(UserDefaults::standard().intValue(u"historyLimit"_qs), 700);
    }

    // The version beside "Controlla ora"; a build without a build number shows no "(?)".
    void versionShown_data()
    {
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("shown");
        QTest::newRow("with its build") << u"27"_qs << u"Versione 0.1.0 (27)"_qs;
        QTest::newRow("no build number") << QString() << u"Versione 0.1.0"_qs;
    }
    void versionShown()
    {
        QFETCH(QString, build);
        QFETCH(QString, shown);
        BundleInfo::overrideForTesting(BundleInfo::Values{
            u"0.1.0"_qs, build.isEmpty() ? std::nullopt : std::optional<QString>(build),
            std::nullopt, std::nullopt});
        GeneralTab tab(*m_updater, LoginItem(u"/opt/velmoranth/velmoranth"_qs));
        // Taken back before the comparison, because a failing QCOMPARE returns at once and would
        // leave the override to later tests. It also means that the label has to get its text
        // while the tab is being built.
        BundleInfo::overrideForTesting(std::nullopt);
        QCOMPARE(tab.findChild<QLabel *>(u"version"_qs)->text(), shown);
    }

    void clearingTheHistoryNeedsTheConfirmation()
    {
        HistoryStore &history = HistoryStore::shared();
        history.addReading(u"Buongiorno a tutti"_qs, u"it"_qs);
        // The store is shared, so this also checks that it was empty before the reading was added.
        QCOMPARE(history.entries().size(), 1);
        GeneralTab tab(*m_updater, LoginItem(u"/opt/velmoranth/velmoranth"_qs));

        // The click has to return with the box still open: a confirmation run by a blocking exec()
        // would never reach the next line.
        tab.clearHistory()->click();
        QVERIFY(tab.confirmation());
        QCOMPARE(tab.confirmation()->text(), u"Cancellare tutta la cronologia?"_qs);
        // Dismissed: nothing happens.
        tab.confirmation()->reject();
        // The box may go away only after the event loop has run, so its absence is waited for,
        // while the entries can be checked at once.
        QTRY_VERIFY(!tab.confirmation());
        QCOMPARE(history.entries().size(), 1);

        tab.clearHistory()->click();
        QVERIFY(tab.confirmation());
        tab.confirmClear()->click();
        QCOMPARE(history.entries().size(), 0);
        QTRY_VERIFY(!tab.confirmation());
    }
};

// Supplies main() with the application object that the widgets need. A class with Q_OBJECT in a
// .cpp file also needs its generated .moc included, after the class.
QTEST_MAIN(TestSettingsBindings)
#include "tst_settingsbindings.moc"
