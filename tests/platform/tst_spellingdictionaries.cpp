/*
 * Looks words up in the spelling word sets and checks which languages claim them, first with the
 * installed sets and then with a folder built by hand. A table feeds one lookup test with
 * languages that must be in the answer and languages that must not, so a row says nothing about a
 * language it leaves out. The tests share the instance from shared(), except the last, which
 * copies one installed set into a temporary folder and opens its own instance there.
 */
#include "platform/SpellingDictionaries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSpellingDictionaries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void systemDictionariesAreInstalled();
    void languagesKnowing_data();
    void languagesKnowing();
    void joinedWordsRefused();
    void missingOrUnreadableDictionariesAreLeftOut();
};

void TestSpellingDictionaries::systemDictionariesAreInstalled()
{
    const QStringList languages = SpellingDictionaries::shared().languages();
    // Membership is tested, so further languages may be installed without failing. The code is the
    // failure message too, which names the first language missing.
    for (const char *language : {"it", "en", "fr", "de", "es", "pt", "nl", "id", "sv", "da"})
        QVERIFY2(languages.contains(QLatin1StringView(language)), language);
}

void TestSpellingDictionaries::languagesKnowing_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QStringList>("unknown");

    QTest::newRow("it") << QStringLiteral("stampante") << QStringList{"it"}
                        << QStringList{"en", "es", "pt"};
    // Capitalised at the start of a title, still the same word.
    QTest::newRow("capitalised") << QStringLiteral("Stampante") << QStringList{"it"}
                                 << QStringList{"en"};
    QTest::newRow("accented utf-8")
        << QStringLiteral("perché") << QStringList{"it"} << QStringList{"en"};
    // Indonesian's dictionary is Latin-1: the word must reach it in that encoding, and a word
    // with a letter outside Latin-1 must not be mangled into one it knows.
    QTest::newRow("latin-1 dictionary")
        << QStringLiteral("berkas") << QStringList{"id"} << QStringList{"en"};
    // Differs from the row above in its last letter only, ș (U+0219). Losing the mark would give
    // "berkas", which that row expects Indonesian to know.
    QTest::newRow("outside latin-1")
        << QStringLiteral("berkaș") << QStringList{} << QStringList{"id", "en"};
    // An empty list of unknowns leaves the second loop of the test with nothing to check.
    QTest::newRow("shared") << QStringLiteral("normal") << QStringList{"en", "fr", "de"}
                            << QStringList{};
    // Hunspell's leniency, which the expanded word sets keep.
    QTest::newRow("all capitals") << QStringLiteral("STAMPANTE") << QStringList{"it"}
                                  << QStringList{"en"};
    QTest::newRow("noun keeps its capital")
        << QStringLiteral("Festplatte") << QStringList{"de"} << QStringList{"it"};
    QTest::newRow("elided article")
        << QStringLiteral("dell'utente") << QStringList{"it"} << QStringList{"en", "fr"};
    // The apostrophe here is U+2019, while "dell'utente" above has the ASCII one; both forms must
    // be understood.
    QTest::newRow("typographic apostrophe")
        << QStringLiteral("l’ordinateur") << QStringList{"fr"} << QStringList{"it"};
    // Known here because the lookup passes no compound mode; joinedWordsRefused() asks for the
    // same word with Refused and expects the opposite.
    QTest::newRow("compound") << QStringLiteral("Speicherplatzverwaltung") << QStringList{"de"}
                              << QStringList{"en", "it"};
    QTest::newRow("inflected form")
        << QStringLiteral("stampanti") << QStringList{"it"} << QStringList{"en"};
    QTest::newRow("nobody's") << QStringLiteral("xqzvw") << QStringList{}
                              << QStringList{"it", "en", "id"};
}

void TestSpellingDictionaries::languagesKnowing()
{
    QFETCH(QString, word);
    QFETCH(QStringList, known);
    QFETCH(QStringList, unknown);
    // One lookup answers both loops, so the two lists are checked against the same result.
    const QStringList languages = SpellingDictionaries::shared().languagesKnowing(word);
    for (const QString &language : known)
        QVERIFY2(languages.contains(language), qPrintable(language));
    for (const QString &language : unknown)
        QVERIFY2(!languages.contains(language), qPrintable(language));
}

void TestSpellingDictionaries::joinedWordsRefused()
{
    const SpellingDictionaries &dictionaries = SpellingDictionaries::shared();
    const auto refused = SpellingDictionaries::Compounds::Refused;
    // Known only as two words joined: refused; a word the set holds as it is: still known.
    QVERIFY(!dictionaries.languagesKnowing(QStringLiteral("Speicherplatzverwaltung"), refused)
                 .contains(QStringLiteral("de")));
    QVERIFY(dictionaries.languagesKnowing(QStringLiteral("Drucker"), refused)
                .contains(QStringLiteral("de")));
    // An elided article does not count as a joined word, so "dell'utente" stays known even in this
    // mode.
    QVERIFY(dictionaries.languagesKnowing(QStringLiteral("dell'utente"), refused)
                .contains(QStringLiteral("it")));
}

void TestSpellingDictionaries::missingOrUnreadableDictionariesAreLeftOut()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The last search path is taken as the folder that holds the built sets; if it.words is not
    // there, the copy below fails the test.
    const QString built = SpellingDictionaries::searchPaths().constLast();
    // A real word set, one that is a folder, one that is no word set, and a name with no file.
    QVERIFY(
        QFile::copy(built + QStringLiteral("/it.words"), dir.filePath(QStringLiteral("it.words"))));
    // The path exists but cannot be read as a file, which is a different case from "sv", where
    // nothing exists.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("da.words")));
    QFile garbage(dir.filePath(QStringLiteral("fr.words")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("bonjour\nmerci\n");
    // Closing writes out what QFile has buffered; the constructor below must find the text on
    // disk.
    garbage.close();
    const SpellingDictionaries dictionaries(dir.path(),
                                            {{QStringLiteral("it"), QStringLiteral("it")},
                                             {QStringLiteral("da"), QStringLiteral("da")},
                                             {QStringLiteral("fr"), QStringLiteral("fr")},
                                             {QStringLiteral("sv"), QStringLiteral("sv")}});
    // The whole list is compared, so one bad entry neither stays in nor takes the good one down
    // with it.
    QCOMPARE(dictionaries.languages(), QStringList{QStringLiteral("it")});
    QCOMPARE(dictionaries.languagesKnowing(QStringLiteral("grazie")), QStringList{"it"});
    // A Danish word: with "da" left out, the Italian set alone answers, and it must not claim the
    // word.
    QVERIFY(dictionaries.languagesKnowing(QStringLiteral("tak")).isEmpty());
}

// Runs without an application object, as no test here needs an event loop.
QTEST_APPLESS_MAIN(TestSpellingDictionaries)
#include "tst_spellingdictionaries.moc"
