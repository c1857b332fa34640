/*
 * Checks two static functions of EspeakSystemVoice: the cutting of a text into timed word ranges
 * and the conversion of a reading rate to words per minute. Each test runs once per row of its
 * _data slot, and QFETCH finds the columns by name.
 */
#include "platform/EspeakSystemVoice.h"

#include <QTest>

class TestEspeakVoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wordRanges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("plain") << u"Ciao a tutti"_qs << u"it"_qs
                               << QStringList{u"Ciao"_qs, u"a"_qs, u"tutti"_qs};
        QTest::newRow("accented word") << u"La città è bella"_qs << u"it"_qs
                                       << QStringList{u"La"_qs, u"città"_qs, u"è"_qs, u"bella"_qs};
        // The emoji takes two UTF-16 units in a QString, so offsets counted in code points would
        // shift "grazie" and "mille" by one.
        QTest::newRow("after an emoji")
            << u"Bene 👍 grazie mille"_qs << u"it"_qs
            << QStringList{u"Bene"_qs, u"👍"_qs, u"grazie"_qs, u"mille"_qs};
        // Each ideograph is a word of its own, and the final full stop yields no range.
        QTest::newRow("CJK sentence")
            << u"你好世界。"_qs << u"cmn"_qs << QStringList{u"你"_qs, u"好"_qs, u"世"_qs, u"界"_qs};
    }

    void wordRanges()
    {
        QFETCH(QString, text);
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        const auto words = EspeakSystemVoice::synthesizeWords(text, language);
        QStringList got;
        // Starting from -1 lets the first word begin at 0 ms; later words may share a time but not
        // go back.
        int lastMs = -1;
        for (const auto &w : words) {
            QVERIFY(w.location >= 0 && w.location + w.length <= text.size());
            QVERIFY(w.audioMs >= lastMs);
            lastMs = w.audioMs;
            got.append(text.mid(w.location, w.length));
        }
        QCOMPARE(got, expected);
    }

    void rate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("wpm");
        QTest::newRow("normal") << 1.0 << 175;
        QTest::newRow("double") << 2.0 << 350;
        // 3.0 × 175 would be 525, so the result is held at 450; 0.25 × 175 is about 44 and is
        // raised to 80.
        QTest::newRow("beyond the maximum") << 3.0 << 450;
        QTest::newRow("below the minimum") << 0.25 << 80;
    }

    void rate()
    {
        QFETCH(double, rate);
        QFETCH(int, wpm);
        QCOMPARE(EspeakSystemVoice::wordsPerMinute(rate), wpm);
    }
};

QTEST_GUILESS_MAIN(TestEspeakVoice)
#include "tst_espeakvoice.moc"
