/*
 * Checks how a Shortcut is shown, labelled and turned to and from JSON, then how ShortcutCenter
 * loads, saves and announces its slots. The table-driven tests fill rows in a _data function and
 * run the function of the same base name once per row. The center tests meet in
 * UserDefaults::standard(): a stored value has to be written before a ShortcutCenter is
 * constructed, since construction is what reads it. They then compare the center's answer with the
 * raw JSON left in the store.
 */
#include "TestEnvironment.h"
#include "app/Shortcut.h"
#include "app/ShortcutCenter.h"
#include "platform/KeyModifiers.h"
#include "platform/UserDefaults.h"

#include <QJsonObject>
#include <QTest>

#include <memory>

// The loading test uses this type as a table column, and Qt Test passes column values through the
// metatype system.
Q_DECLARE_METATYPE(std::optional<Shortcut>)

using Slot = ShortcutCenter::Slot;

class TestShortcuts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;

    // Reads the slot's raw JSON past ShortcutCenter, so a test can tell a value that was really
    // saved from one the center only holds in memory.
    static QJsonValue stored(Slot slot)
    {
        return UserDefaults::standard().value(ShortcutCenter::key(slot));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and, for table-driven tests, before each row.
    // firstStartStoresDefaults depends on starting with no stored shortcut.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void display_data()
    {
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("display");

        // 0x1B00 is 0x1000 Ctrl + 0x800 Alt + 0x200 Maiusc + 0x100 Super, and the names come out
        // in that order.
        QTest::newRow("all four, fixed order")
            << 0x1B00u << u"Spazio"_qs << u"Ctrl+Alt+Maiusc+Super+Spazio"_qs;
        QTest::newRow("control alt") << 0x1800u << u"Spazio"_qs << u"Ctrl+Alt+Spazio"_qs;
        QTest::newRow("alt") << 0x800u << u"Esc"_qs << u"Alt+Esc"_qs;
        QTest::newRow("shift super") << 0x300u << u"L"_qs << u"Maiusc+Super+L"_qs;
        QTest::newRow("control shift") << 0x1200u << u"N"_qs << u"Ctrl+Maiusc+N"_qs;
        QTest::newRow("none") << 0u << u"F5"_qs << u"F5"_qs;
        // Return and Tab are kept as symbols in the label and spelled out only by display(); the
        // arrow below has no such name and stays a symbol.
        QTest::newRow("return named") << 0x1000u << u"↩"_qs << u"Ctrl+Invio"_qs;
        QTest::newRow("tab named") << 0x800u << u"⇥"_qs << u"Alt+Tab"_qs;
        QTest::newRow("arrow kept") << 0x100u << u"←"_qs << u"Super+←"_qs;
    }

    void display()
    {
        QFETCH(quint32, modifiers);
        QFETCH(QString, label);
        QFETCH(QString, display);
        // The key code is 65 in every row, even for Esc or F5, so the text must come from the
        // modifiers and the label alone. The outer parentheses keep the macro from splitting its
        // arguments at the commas inside the braces.
        QCOMPARE((Shortcut{65, modifiers, label}.display()), display);
    }

    void modifiersAndLabels()
    {
        QCOMPARE(Shortcut::modifiersFrom(Qt::MetaModifier | Qt::ShiftModifier), 0x300u);
        // Keypad and group switch have no bit of their own and are dropped, leaving 0x1000 +
        // 0x800.
        QCOMPARE(Shortcut::modifiersFrom(Qt::ControlModifier | Qt::AltModifier |
                                         Qt::KeypadModifier | Qt::GroupSwitchModifier),
                 0x1800u);
        QCOMPARE(Shortcut::labelFor(65, Qt::Key_Space), u"Spazio"_qs);
        QCOMPARE(Shortcut::labelFor(36, Qt::Key_Return), u"↩"_qs);
        // The keypad's Enter has another key code than Return but gets the same label.
        QCOMPARE(Shortcut::labelFor(104, Qt::Key_Enter), u"↩"_qs);
        QCOMPARE(Shortcut::labelFor(23, Qt::Key_Tab), u"⇥"_qs);
        QCOMPARE(Shortcut::labelFor(111, Qt::Key_Up), u"↑"_qs);
        QCOMPARE(Shortcut::labelFor(9, Qt::Key_Escape), u"Esc"_qs);
        QCOMPARE(Shortcut::labelFor(46, Qt::Key_L), u"L"_qs);
        QCOMPARE(Shortcut::labelFor(47, Qt::Key_Egrave), u"È"_qs);
        QCOMPARE(Shortcut::labelFor(71, Qt::Key_F5), u"F5"_qs);
        // A key Qt cannot name still gets a visible label.
        QCOMPARE(Shortcut::labelFor(200, Qt::Key_unknown), u"?"_qs);
    }

    void fromJson_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("valid");

        // 6144 is 0x1800, Ctrl and Alt. The unknown member "extra" must not make the object
        // invalid.
        QTest::newRow("complete") << QJsonValue(QJsonObject{{"keyCode", 65},
                                                            {"modifiers", 6144},
                                                            {"label", "Spazio"},
                                                            {"extra", true}})
                                  << true;
        QTest::newRow("no label") << QJsonValue(QJsonObject{{"keyCode", 65}, {"modifiers", 6144}})
                                  << false;
        QTest::newRow("label a number")
            << QJsonValue(QJsonObject{{"keyCode", 65}, {"modifiers", 6144}, {"label", 1}}) << false;
        QTest::newRow("key code a string")
            << QJsonValue(QJsonObject{{"keyCode", "65"}, {"modifiers", 6144}, {"label", "Spazio"}})
            << false;
        QTest::newRow("negative key code")
            << QJsonValue(QJsonObject{{"keyCode", -1}, {"modifiers", 6144}, {"label", "Spazio"}})
            << false;
        // JSON numbers are doubles; cutting 0.5 down to 0 would turn this into a shortcut without
        // modifiers.
        QTest::newRow("fractional modifiers")
            << QJsonValue(QJsonObject{{"keyCode", 65}, {"modifiers", 0.5}, {"label", "Spazio"}})
            << false;
        QTest::newRow("a string") << QJsonValue("ctrl+alt+space") << false;
    }

    void fromJson()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, valid);
        const std::optional<Shortcut> shortcut = Shortcut::fromJson(value);
        QCOMPARE(shortcut.has_value(), valid);
        // A failed QCOMPARE leaves the function, so here an expected value is known to be present
        // and can be dereferenced.
        if (valid) {
            QCOMPARE(*shortcut, (Shortcut{65, 6144, u"Spazio"_qs}));
            QCOMPARE(Shortcut::fromJson(shortcut->toJson()), shortcut);
        }
    }

    void firstStartStoresDefaults()
    {
        ShortcutCenter center;
        QCOMPARE(center.typing(), (Shortcut{65, 0x1800, u"Spazio"_qs}));
        QCOMPARE(center.typing()->display(), u"Ctrl+Alt+Spazio"_qs);
        QCOMPARE(center.session(), std::nullopt);
        QCOMPARE(center.speak(), (Shortcut{39, 0x1800, u"S"_qs}));
        QCOMPARE(center.speak()->display(), u"Ctrl+Alt+S"_qs);
        QCOMPARE(
            stored(Slot::Typing),
            QJsonValue(QJsonObject{{"keyCode", 65}, {"modifiers", 6144}, {"label", "Spazio"}}));
        // An empty slot is written as the string "none", which keeps "no shortcut" distinct from
        // "nothing stored yet".
        QCOMPARE(stored(Slot::Session), QJsonValue("none"));
        QCOMPARE(stored(Slot::Speak),
                 QJsonValue(QJsonObject{{"keyCode", 39}, {"modifiers", 6144}, {"label", "S"}}));
        QVERIFY(center.status().isEmpty());
    }

    void storedReadAloudKeyIsKept()
    {
        // A user who has the earlier default keeps it: only new users get the new one.
        const Shortcut altEscape{9, 0x800, u"Esc"_qs};
        UserDefaults::standard().setValue(ShortcutCenter::key(Slot::Speak), altEscape.toJson());
        ShortcutCenter center;
        QCOMPARE(center.speak(), altEscape);
        QCOMPARE(stored(Slot::Speak), altEscape.toJson());
    }

    void loading_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<std::optional<Shortcut>>("loaded");

        const Shortcut typingDefault{65, 0x1800, u"Spazio"_qs};
        const Shortcut ctrlAltL{46, 0x1800, u"L"_qs};
        QTest::newRow("cleared stays cleared") << QJsonValue("none") << std::optional<Shortcut>();
        QTest::newRow("stored shortcut") << ctrlAltL.toJson() << std::optional<Shortcut>(ctrlAltL);
        // The marker is matched with its case, so "None" counts as damaged data and brings the
        // default back.
        QTest::newRow("another string")
            << QJsonValue("None") << std::optional<Shortcut>(typingDefault);
        QTest::newRow("missing label")
            << QJsonValue(QJsonObject{{"keyCode", 46}, {"modifiers", 6144}})
            << std::optional<Shortcut>(typingDefault);
        QTest::newRow("a Boolean") << QJsonValue(true) << std::optional<Shortcut>(typingDefault);
    }

    void loading()
    {
        QFETCH(QJsonValue, value);
        QFETCH(std::optional<Shortcut>, loaded);
        UserDefaults::standard().setValue(ShortcutCenter::key(Slot::Typing), value);
        ShortcutCenter center;
        QCOMPARE(center.typing(), loaded);
        // Whatever was loaded is stored back in its proper form.
        QCOMPARE(stored(Slot::Typing), loaded ? loaded->toJson() : QJsonValue("none"));
    }

    void changesSaveThenNotify()
    {
        ShortcutCenter center;
        QJsonValue seen;
        int changes = 0;
        // Reading the store inside the callback proves the order: a notification sent before
        // saving would still see the "none" written at construction.
        center.onChange = [&] {
            ++changes;
            seen = stored(Slot::Session);
        };
        const Shortcut session{28, 0x1100, u"T"_qs};
        center.setSession(session);
        QCOMPARE(changes, 1);
        QCOMPARE(seen, session.toJson());
        // The same value again still saves and notifies.
        center.setSession(session);
        QCOMPARE(changes, 2);
        center.setSpeak(std::nullopt);
        QCOMPARE(changes, 3);
        QCOMPARE(stored(Slot::Speak), QJsonValue("none"));

        // A cleared slot does not get its default back at the next start.
        ShortcutCenter again;
        // The second center reads only what the first one stored, as a new start would.
        QCOMPARE(again.speak(), std::nullopt);
        QCOMPARE(again.session(), session);
    }
};

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
