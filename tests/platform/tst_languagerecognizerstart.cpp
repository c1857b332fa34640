#include "platform/LanguageRecognizer.h"
#include "platform/SpellingDictionaries.h"

#include <QTest>
#include <QThreadPool>

namespace {

QString recognized(const QString &text)
{
    return LanguageRecognizer::dominantLanguage(text).value_or(QStringLiteral("(none)"));
}

} // namespace

// The recognizer in a fresh process, as the program starts it: the spelling dictionaries
// (about 100 MiB) stay out until a text of a few words needs them. A binary of its own, so
// that no other test has loaded them; the functions run in order.
class TestLanguageRecognizerStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void preparingLeavesTheDictionariesOut();
    void firstShortTextLoadsThem();
};

void TestLanguageRecognizerStart::preparingLeavesTheDictionariesOut()
{
    LanguageRecognizer::prepare();
    // Sentences and other scripts never ask the dictionaries.
    QCOMPARE(recognized(QStringLiteral("The file could not be saved because the disk is full.")),
             QStringLiteral("en"));
    QCOMPARE(recognized(QStringLiteral("Il file non è stato salvato perché il disco è pieno.")),
             QStringLiteral("it"));
    QCOMPARE(recognized(QStringLiteral("спасибо")), QStringLiteral("ru"));
    QCOMPARE(recognized(QStringLiteral("ありがとう")), QStringLiteral("ja"));
    // A load started by any of them would be over once the workers are idle.
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(!SpellingDictionaries::sharedIfLoaded());
}

void TestLanguageRecognizerStart::firstShortTextLoadsThem()
{
    QVERIFY(!SpellingDictionaries::sharedIfLoaded());
    // Answered at once by the statistics; the dictionaries load on a worker meanwhile.
    QVERIFY(LanguageRecognizer::dominantLanguage(QStringLiteral("la stampante")).has_value());
    QThreadPool::globalInstance()->waitForDone();
    const SpellingDictionaries *loaded = SpellingDictionaries::sharedIfLoaded();
    QVERIFY(loaded);
    QCOMPARE(loaded, &SpellingDictionaries::shared());
    QVERIFY(loaded->languages().contains(QStringLiteral("it")));
    // From then on the words count: the statistics alone give these to a neighbour.
    QCOMPARE(recognized(QStringLiteral("la stampante")), QStringLiteral("it"));
    QCOMPARE(recognized(QStringLiteral("gatto nero")), QStringLiteral("it"));
    QCOMPARE(recognized(QStringLiteral("tampilan layar")), QStringLiteral("id"));
    QCOMPARE(recognized(QStringLiteral("ajustes de pantalla")), QStringLiteral("es"));
}

QTEST_APPLESS_MAIN(TestLanguageRecognizerStart)
#include "tst_languagerecognizerstart.moc"
