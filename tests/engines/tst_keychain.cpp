/*
 * Checks that Keychain keeps account values in memory and mirrors them to a JSON file in the
 * support folder, readable by the owner only. Each test gets its own environment, and most compare
 * two views of the same data: what Keychain::get() returns and what the file on disk holds. The
 * order of steps matters, because once the store is loaded, later changes to the file go unnoticed
 * until the cache is forgotten.
 */
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "engines/Edition.h"
#include "engines/Keychain.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

namespace {
// A missing or broken file also gives an empty object, so comparing with an empty object alone
// does not prove that the file is valid.
QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(TestFiles::read(path)).object();
}

} // namespace

class TestKeychain : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    QString secrets() const { return m_env->supportDir() + u"/segreti.json"_qs; }

private Q_SLOTS:
    // Tests that write the file by hand count on Keychain not having loaded anything yet in the
    // new environment.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void supportDirIsOwnerOnlyAndRecreated()
    {
        QCOMPARE(Edition::supportDir(), m_env->supportDir());
        QVERIFY(QFileInfo(m_env->supportDir()).isDir());
        QCOMPARE(TestFiles::mode(m_env->supportDir()), 0700);
        QVERIFY(QDir(m_env->supportDir()).removeRecursively());
        // The call itself has to bring the folder back, with the same 0700 mode.
        QCOMPARE(Edition::supportDir(), m_env->supportDir());
        QCOMPARE(TestFiles::mode(m_env->supportDir()), 0700);
    }

    void emptyStoreReadsNothingAndWritesNothing()
    {
        QVERIFY(!Keychain::get(u"deepl"_qs));
        QVERIFY(!QFile::exists(secrets()));
    }

    void setWritesOwnerOnlyFileAndServesFromMemory()
    {
        // Even with a permissive umask, the secrets never get group or world bits.
        const mode_t old = ::umask(0);
        // The umask belongs to the whole process, and a failed QVERIFY leaves the function at
        // once. The result is therefore kept and checked only after the old mask is back.
        const bool written = Keychain::set(u"deepl"_qs, u"abc:fx"_qs);
        ::umask(old);
        QVERIFY(written);
        QCOMPARE(TestFiles::mode(secrets()), 0600);
        QCOMPARE(readObject(secrets()), (QJsonObject{{u"deepl"_qs, u"abc:fx"_qs}}));
        // Writing must not leave another visible file, such as a temporary one, beside the store.
        QCOMPARE(QDir(m_env->supportDir()).entryList(QDir::Files), QStringList{u"segreti.json"_qs});

        // Changes made by others to the file are not seen: memory is the source of truth.
        QVERIFY(TestFiles::write(secrets(), "{\"deepl\":\"other\"}"));
        QCOMPARE(Keychain::get(u"deepl"_qs), u"abc:fx"_qs);
    }

    void emptyValueRemovesAccount()
    {
        QVERIFY(Keychain::set(u"eng.groq"_qs, u"k1"_qs));
        QVERIFY(Keychain::set(u"eng.groq"_qs, QString()));
        QVERIFY(!Keychain::get(u"eng.groq"_qs));
        QCOMPARE(readObject(secrets()), QJsonObject{});
        // The raw text is checked too, since readObject() would give an empty object even for a
        // file that is gone.
        QVERIFY(TestFiles::read(secrets()).trimmed() == "{}");
        QVERIFY(Keychain::set(u"never.there"_qs, QString())); // not an error
    }

    void valuesAreStoredAsGiven()
    {
        QVERIFY(Keychain::set(u"tts.openai"_qs, u"  spaced\t"_qs));
        // Without this the next get() would answer from memory and say nothing about the blanks in
        // the file.
        Keychain::forgetCache();
        QCOMPARE(Keychain::get(u"tts.openai"_qs), u"  spaced\t"_qs);
    }

    void existingFileIsRead()
    {
        QVERIFY(TestFiles::write(secrets(), "{\"deepl\": \"d\", \"eng.gemini\": \"g\"}"));
        QCOMPARE(Keychain::get(u"eng.gemini"_qs), u"g"_qs);
        QCOMPARE(Keychain::get(u"deepl"_qs), u"d"_qs);
    }

    void undecodableFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("array") << QByteArray("[\"a\", \"b\"]");
        // One value that is not a string makes the whole file count as undecodable.
        QTest::newRow("number value") << QByteArray("{\"deepl\": 5}");
        QTest::newRow("broken") << QByteArray("{\"deepl\": \"x");
    }

    void undecodableFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        QVERIFY(TestFiles::write(secrets(), content));
        // An undecodable file reads as an empty store. The set() that follows must start a new
        // file holding only its own account, while the old bytes stay available under the added
        // suffix.
        QVERIFY(!Keychain::get(u"deepl"_qs));
        QVERIFY(Keychain::set(u"eng.xai"_qs, u"new"_qs));
        QCOMPARE(readObject(secrets()), (QJsonObject{{u"eng.xai"_qs, u"new"_qs}}));
        QCOMPARE(TestFiles::read(secrets() + u".illeggibile"_qs), content);
    }

    void failedWriteIsReportedAndValueKept()
    {
        // A plain file where the support folder should be: nothing can be written there.
        QVERIFY(TestFiles::write(m_env->supportDir(), "in the way"));
        QVERIFY(!Keychain::set(u"eng.mistral"_qs, u"m"_qs));
        // The value stays usable in memory although set() returned false; only the copy on disk is
        // missing.
        QCOMPARE(Keychain::get(u"eng.mistral"_qs), u"m"_qs);
        QCOMPARE(TestFiles::read(m_env->supportDir()), QByteArray("in the way"));
    }

    void safeAcrossThreads()
    {
        QList<QFuture<void>> jobs;
        for (int t = 0; t < 4; ++t) {
            // Each thread writes its own account and reads its neighbour's, thread 3 reading
            // account 0, so reads and writes of the same entry overlap.
            jobs.append(QtConcurrent::run([t] {
                for (int i = 0; i < 50; ++i) {
                    Keychain::set(u"acc"_qs + QString::number(t), QString::number(i));
                    (void)Keychain::get(u"acc"_qs + QString::number((t + 1) % 4));
                }
            }));
        }
        for (auto &job : jobs)
            job.waitForFinished();
        // The file is read directly because each write must carry the other threads' accounts
        // along. A write based on an old snapshot could leave an account missing or below 49, the
        // last value of its loop.
        const QJsonObject saved = readObject(secrets());
        for (int t = 0; t < 4; ++t)
            QCOMPARE(saved.value(u"acc"_qs + QString::number(t)).toString(), u"49"_qs);
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
