#include "Reader/Voices.h"

#include <QTest>

class TestVoices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void base_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("region") << u"pt-BR"_qs << u"pt"_qs;
        QTest::newRow("script") << u"zh-Hans"_qs << u"zh"_qs;
        QTest::newRow("script and region") << u"zh-Hant-TW"_qs << u"zh"_qs;
        QTest::newRow("upper case") << u"EN"_qs << u"en"_qs;
        QTest::newRow("leading hyphen") << u"-en"_qs << u"en"_qs;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("lone hyphen") << u"-"_qs << u"-"_qs;
        QTest::newRow("underscore is no separator") << u"en_US"_qs << u"en_us"_qs;
    }

    void base()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QCOMPARE(Voices::base(code), expected);
    }

    void languageNames()
    {
        QCOMPARE(Voices::languageNames().size(), 18);
        QCOMPARE(Voices::languageNames().value(u"zh"_qs), u"Cinese"_qs);
        QCOMPARE(Voices::languageNames().value(u"el"_qs), u"Greco"_qs);
        QVERIFY(!Voices::languageNames().contains(u"da"_qs));
    }
};

QTEST_APPLESS_MAIN(TestVoices)
#include "tst_voices.moc"
