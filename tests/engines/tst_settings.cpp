/*
 * Checks how Settings reads stored values that may be absent, of the wrong type or written under
 * an older key. Each test puts raw JSON values into UserDefaults and then calls the Settings
 * accessor, with no setter in between, so ill-typed values can be tried as well. Every test starts
 * with a new environment, since several of them first check the default.
 */
#include "TestEnvironment.h"
#include "engines/EngineCatalog.h"
#include "engines/Settings.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QTest>

#include <functional>

using BoolAccessor = std::function<bool()>;
// QTest::addColumn takes only types known to Qt's meta-type system, and std::function is not one
// of them by itself.
Q_DECLARE_METATYPE(BoolAccessor)

class TestSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;

    static void store(const QString &key, const QJsonValue &value)
    {
        UserDefaults::standard().setValue(key, value);
    }

private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void flags_data()
    {
        QTest::addColumn<BoolAccessor>("accessor");
        QTest::addColumn<QString>("key");

        // Each row pairs an accessor with the key it should read, so a swapped or misspelt key
        // shows up as a flag that never turns false.
        QTest::newRow("deeplEnabled")
            << BoolAccessor(&Settings::deeplEnabled) << u"deeplEnabled"_qs;
        QTest::newRow("pinnedWindows")
            << BoolAccessor(&Settings::pinnedWindows) << u"pinnedWindows"_qs;
        QTest::newRow("termClipboard")
            << BoolAccessor(&Settings::termClipboard) << u"termClipboard"_qs;
        QTest::newRow("ocrShowArea") << BoolAccessor(&Settings::ocrShowArea) << u"ocrShowArea"_qs;
        QTest::newRow("ocrEnabled") << BoolAccessor(&Settings::ocrEnabled) << u"ocrEnabled"_qs;
        QTest::newRow("doubleTapEnabled")
            << BoolAccessor(&Settings::doubleTapEnabled) << u"doubleTapEnabled"_qs;
    }

    // Absent or ill-typed means the default (true); only a stored Boolean counts.
    void flags()
    {
        QFETCH(BoolAccessor, accessor);
        QFETCH(QString, key);
        QCOMPARE(accessor(), true);
        // Neither the text "false" nor the number 0 is converted to a Boolean; both leave the flag
        // at true.
        store(key, u"false"_qs);
        QCOMPARE(accessor(), true);
        store(key, 0);
        QCOMPARE(accessor(), true);
        store(key, false);
        QCOMPARE(accessor(), false);
        // Going back to true shows that the accessor reads the stored value on each call and does
        // not hold on to the earlier false.
        store(key, true);
        QCOMPARE(accessor(), true);
    }

    void appleIsNeverEnabledHere()
    {
        QCOMPARE(Settings::appleEnabled(), false);
        // A stored true must not switch it on, unlike the flags above, which follow their stored
        // value.
        store(u"appleEnabled"_qs, true);
        QCOMPARE(Settings::appleEnabled(), false);
    }

    void ocrMode_data()
    {
        QTest::addColumn<QJsonValue>("mode");
        QTest::addColumn<QJsonValue>("fromCursor");
        QTest::addColumn<QString>("expected");

        // A default-constructed QJsonValue is null. It is stored like any other value, so these
        // rows also require a null to count as nothing stored.
        const QJsonValue none;
        QTest::newRow("nothing stored") << none << none << u"fromCursor"_qs;
        // ocrFromCursor is consulted only when ocrMode gives no usable value: false then means
        // paragraph, and anything else means fromCursor.
        QTest::newRow("older key false") << none << QJsonValue(false) << u"paragraph"_qs;
        QTest::newRow("older key true") << none << QJsonValue(true) << u"fromCursor"_qs;
        QTest::newRow("older key not a bool") << none << QJsonValue(u"no"_qs) << u"fromCursor"_qs;
        QTest::newRow("mode wins") << QJsonValue(u"word"_qs) << QJsonValue(false) << u"word"_qs;
        // The mode is not checked against a list of known names; the caller receives the text as
        // stored.
        QTest::newRow("unknown mode kept")
            << QJsonValue(u"everything"_qs) << none << u"everything"_qs;
        // The number is turned into the text "2" and still wins over the older key, which would
        // have given paragraph.
        QTest::newRow("number as text") << QJsonValue(2) << QJsonValue(false) << u"2"_qs;
        // A Boolean, unlike a number, is not turned into text, so the older key decides.
        QTest::newRow("bool mode ignored")
            << QJsonValue(true) << QJsonValue(false) << u"paragraph"_qs;
    }

    void ocrMode()
    {
        QFETCH(QJsonValue, mode);
        QFETCH(QJsonValue, fromCursor);
        QFETCH(QString, expected);
        store(u"ocrMode"_qs, mode);
        store(u"ocrFromCursor"_qs, fromCursor);
        QCOMPARE(Settings::ocrMode(), expected);
    }

    void engineOrder_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QStringList>("head"); // what comes before the plain catalogue order

        QTest::newRow("absent") << QJsonValue() << QStringList{};
        QTest::newRow("user order first") << QJsonValue(QJsonArray{u"groq"_qs, u"ollama"_qs})
                                          << QStringList{u"groq"_qs, u"ollama"_qs};
        // Filtering keeps both deepl entries in their places. As deepl is already in the head, the
        // catalogue part does not add it a third time.
        QTest::newRow("repeats kept, unknown and apple dropped")
            << QJsonValue(QJsonArray{u"deepl"_qs, u"apple"_qs, u"deepl"_qs, u"nonesuch"_qs})
            << QStringList{u"deepl"_qs, u"deepl"_qs};
        // The single 3 discards the whole list, so even the valid groq loses its place at the
        // front.
        QTest::newRow("non-string element spoils the list")
            << QJsonValue(QJsonArray{u"groq"_qs, 3}) << QStringList{};
        QTest::newRow("not a list") << QJsonValue(u"groq"_qs) << QStringList{};
    }

    void engineOrder()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QStringList, head);
        store(u"engineOrder"_qs, stored);

        QStringList expected = head;
        // Engines the user did not list follow in catalogue order. With groq and ollama stored,
        // those two come first and the rest of the catalogue comes after them, so a partial list
        // hides no engine.
        for (const QString &id : EngineCatalog::ids())
            if (!head.contains(id))
                expected.append(id);
        QCOMPARE(Settings::engineOrder(), expected);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
