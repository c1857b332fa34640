/*
 * Checks the language table behind Target: its order, a few field values, equality and hashing,
 * the target picked for a text, and the subset each engine gets. The fixed tests compare values
 * directly, while choose and supported run once per row that their _data slots supply. The codes
 * helper reduces targets to their codes, so whole lists compare in order. Positions and counts
 * here follow from the 26-entry table, so adding, removing or moving a language means updating
 * them together.
 */
#include "engines/Target.h"

#include <QSet>
#include <QTest>

namespace {
QStringList codes(const QList<Target> &targets)
{
    QStringList out;
    for (const Target &t : targets)
        out.append(t.code);
    return out;
}
} // namespace

class TestTarget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void table()
    {
        // The two literals join into one string, so the space after "da" matters: without it the
        // split would yield "dacs" and 25 entries.
        const QStringList expected = u"it en fr de es pt nl pl ru ja ko zh-Hans ar tr uk id sv da "
                                     u"cs el ro hu fi hi th vi"_qs.split(u' ');
        QCOMPARE(codes(Target::all()), expected);
        QCOMPARE(Target::italian().code, u"it"_qs);
        QCOMPARE(Target::english().label, u"Inglese"_qs);
        // DeepL wants British English and European Portuguese.
        QCOMPARE(Target::english().deepL, u"EN-GB"_qs);
        QCOMPARE(Target::all().at(5).deepL, u"PT-PT"_qs);
        QCOMPARE(Target::all().at(11).name, u"Simplified Chinese"_qs);
        // Equal hashes collapse in the set, so its size matches the table's only if no two targets
        // collide.
        QSet<size_t> hashes;
        for (const Target &t : Target::all())
            hashes.insert(qHash(t));
        QCOMPARE(hashes.size(), Target::all().size());
    }

    void equalityCoversEveryField()
    {
        Target t = Target::italian();
        QCOMPARE(t, Target::italian());
        // Only deepL changes, so the inequality and the different hash below must both come from
        // that field.
        t.deepL.clear();
        QVERIFY(t != Target::italian());
        QVERIFY(qHash(t) != qHash(Target::italian()));
    }

    void choose_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("source"); // null: nothing detected

        QTest::newRow("empty") << QString() << u"it"_qs << QString();
        QTest::newRow("blank") << u"  \n\t "_qs << u"it"_qs << QString();
        QTest::newRow("italian sentence")
            << u"Domani mattina andiamo al mercato a comprare la frutta fresca."_qs << u"en"_qs
            << u"it"_qs;
        QTest::newRow("french sentence")
            << u"Nous avons passé une excellente soirée avec nos amis au restaurant."_qs << u"it"_qs
            << u"fr"_qs;
        QTest::newRow("english sentence")
            << u"The weather is lovely today and we are going for a walk."_qs << u"it"_qs
            << u"en"_qs;
        // A lone Italian word must not be translated into Italian.
        QTest::newRow("italian word") << u"grazie"_qs << u"en"_qs << u"it"_qs;
        QTest::newRow("chinese") << u"我们明天去北京参观博物馆。"_qs << u"it"_qs << u"zh-Hans"_qs;
    }

    void choose()
    {
        QFETCH(QString, text);
        QFETCH(QString, target);
        QFETCH(QString, source);
        const Target::Choice choice = Target::choose(text);
        QCOMPARE(choice.target.code, target);
        // A mismatch returns from the test here, so the dereference below is reached only when a
        // source exists.
        QCOMPARE(choice.source.has_value(), !source.isNull());
        if (!source.isNull())
            QCOMPARE(*choice.source, source);
    }

    void supported_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");

        // The three absent codes are the table's tail: 26 - 3 = 23, which leaves "fi" last.
        QTest::newRow("deepl") << u"deepl"_qs << 23 << u"fi"_qs << QStringList{u"zh-Hans"_qs}
                               << QStringList{u"hi"_qs, u"th"_qs, u"vi"_qs};
        // The seven absent codes sit together before "hi", so 26 - 7 = 19 and "vi" stays last.
        QTest::newRow("apple") << u"apple"_qs << 19 << u"vi"_qs
                               << QStringList{u"zh-Hans"_qs, u"hi"_qs, u"th"_qs, u"vi"_qs}
                               << QStringList{u"sv"_qs, u"da"_qs, u"cs"_qs, u"el"_qs,
                                              u"ro"_qs, u"hu"_qs, u"fi"_qs};
        QTest::newRow("ollama") << u"ollama"_qs << 26 << u"vi"_qs << QStringList{} << QStringList{};
        QTest::newRow("empty id") << QString() << 26 << u"vi"_qs << QStringList{} << QStringList{};
        // Differs from "deepl" only in case, yet expects all 26 targets rather than 23.
        QTest::newRow("case matters")
            << u"DeepL"_qs << 26 << u"vi"_qs << QStringList{} << QStringList{};
    }

    void supported()
    {
        QFETCH(QString, engine);
        QFETCH(int, count);
        QFETCH(QString, last);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);

        const QStringList got = codes(Target::supported(engine));
        // Fails first on an empty list, before last() is called on it.
        QCOMPARE(got.size(), count);
        QCOMPARE(got.last(), last);
        for (const QString &c : present)
            QVERIFY2(got.contains(c), qPrintable(c));
        for (const QString &c : absent)
            QVERIFY2(!got.contains(c), qPrintable(c));
        // Always in table order.
        QStringList ordered = codes(Target::all());
        // Filtering the full table keeps its order, so a reordered or duplicated code in got fails
        // the comparison.
        ordered.removeIf([&](const QString &c) { return !got.contains(c); });
        QCOMPARE(got, ordered);
    }
};

QTEST_APPLESS_MAIN(TestTarget)
#include "tst_target.moc"
