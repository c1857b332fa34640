/*
 * These tests check that the language model loads from its installed file, guesses the language of
 * short texts and refuses files it cannot use. The guessing tests go through the shared instance,
 * so they need the model installed; the first test names the script to run when it is missing. The
 * loading tests call fromFile() on files in temporary folders, where a refusal shows as a result
 * that tests false.
 */
#include "platform/LanguageModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestLanguageModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sharedModelIsInstalled();
    void guesses_data();
    void guesses();
    void nothingKnownGivesNoGuess();
    void notAModel_data();
    void notAModel();
    void linkIsNotFollowed();
};

void TestLanguageModel::sharedModelIsInstalled()
{
    QVERIFY2(LanguageModel::shared(), "lid.176.ftz not found: run scripts/install-deps");
    // Two calls must give the same pointer: the model is loaded once and then reused.
    QCOMPARE(LanguageModel::shared(), LanguageModel::shared());
}

void TestLanguageModel::guesses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("it") << QStringLiteral("Domani mattina andrò al mercato a comprare la frutta.")
                        << QStringLiteral("it");
    QTest::newRow("da") << QStringLiteral("Hvis du ikke kan finde nøglerne, så kig i skuffen.")
                        << QStringLiteral("da");
    // Several lines are one text, not only its first line.
    QTest::newRow("lines") << QStringLiteral("Guten\nMorgen, wie geht es dir heute?")
                           << QStringLiteral("de");
}

void TestLanguageModel::guesses()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const LanguageModel *model = LanguageModel::shared();
    QVERIFY(model);
    // At most three guesses are asked for and the texts must yield all three, which makes the
    // indexing below valid.
    const std::vector<LanguageModel::Guess> guesses = model->guesses(text, 3);
    QCOMPARE(int(guesses.size()), 3);
    QCOMPARE(guesses.front().code, expected);
    // Above one half, no other language can be as likely, so the first guess is a clear winner and
    // not a narrow one.
    QVERIFY(guesses.front().probability > 0.5f && guesses.front().probability <= 1.0f);
    QVERIFY(guesses[0].probability >= guesses[1].probability);
}

void TestLanguageModel::nothingKnownGivesNoGuess()
{
    // Without a known word or n-gram the model would answer only its prior (English).
    const LanguageModel *model = LanguageModel::shared();
    QVERIFY(model);
    QVERIFY(model->guesses(QString(), 3).empty());
    QVERIFY(model->guesses(QStringLiteral("   "), 3).empty());
}

void TestLanguageModel::notAModel_data()
{
    // The binary rows pass their length explicitly, because they contain zero bytes at which a
    // plain C string would end.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("__label__it ciao\n");
    // The right magic number with a newer format version than the library reads.
    QTest::newRow("future version") << QByteArray("\xba\x16\x4f\x2f\x63\x00\x00\x00", 8);
    // The right header, then a truncated body.
    QTest::newRow("truncated") << QByteArray("\xba\x16\x4f\x2f\x0c\x00\x00\x00\x10\x00", 10);
}

void TestLanguageModel::notAModel()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("model.ftz"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the bytes to disk; otherwise the loader might see a shorter file than the
    // row describes.
    file.close();
    QVERIFY(!LanguageModel::fromFile(path));
}

void TestLanguageModel::linkIsNotFollowed()
{
    const QString installed = LanguageModel::searchPaths().constLast();
    // The target is loaded directly first, so that the refusal below can only come from the link
    // and not from a bad model.
    QVERIFY(LanguageModel::fromFile(installed));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("model.ftz"));
    QVERIFY(QFile::link(installed, link));
    QVERIFY(!LanguageModel::fromFile(link));
}

// No application object is created, so the code under test has to work without one.
QTEST_APPLESS_MAIN(TestLanguageModel)
#include "tst_languagemodel.moc"
