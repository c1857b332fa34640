/*
 * Exercises a settings store kept in a JSON file: typed reads, delayed saves, bad files, change
 * signals and use from several threads. Each test runs in its own TestEnvironment, and path()
 * names the file inside it, which is also the one UserDefaults::standard() uses. Some tests go
 * through standard() and others open their own object on that path. What reached the disk is
 * checked by saving, usually with flush(), and then opening a second object or reading the file
 * itself.
 */
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

using namespace std::chrono_literals;

class TestUserDefaults : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // Valid only between init() and cleanup(), since it reads m_env.
    QString path() const
    {
        return m_env->configHome() + QStringLiteral("/Velmoranth/defaults.json");
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so no row sees a file left
    // by another.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void typedReads_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("isBool");
        QTest::addColumn<QString>("asString"); // null QString: no string reading
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<bool>("isStringList");

        QTest::newRow("bool") << QJsonValue(false) << true << QString() << false << false;
        QTest::newRow("string that says true") << QJsonValue(QStringLiteral("true")) << false
                                               << QStringLiteral("true") << false << false;
        QTest::newRow("empty string")
            << QJsonValue(QString(u""_qs)) << false << QString(u""_qs) << false << false;
        // A number also reads as text: 3 gives "3", and 0.5 below gives "0.5". The reverse does
        // not hold, as the string rows have no number reading.
        QTest::newRow("integer") << QJsonValue(3) << false << QStringLiteral("3") << true << false;
        // intValue() must return something for 0.5 as well, because the test checks it against the
        // same isNumber column.
        QTest::newRow("fraction") << QJsonValue(0.5) << false << QStringLiteral("0.5") << true
                                  << false;
        QTest::newRow("strings") << QJsonValue(QJsonArray{u"a"_qs, u"b"_qs}) << false << QString()
                                 << false << true;
        // A single element that is not a string denies the list reading for the whole array; the
        // strings are not picked out.
        QTest::newRow("mixed array")
            << QJsonValue(QJsonArray{u"a"_qs, 1}) << false << QString() << false << false;
        // An empty array is a list with no entries, which differs from having no list.
        QTest::newRow("empty array")
            << QJsonValue(QJsonArray{}) << false << QString() << false << true;
        QTest::newRow("object") << QJsonValue(QJsonObject{{u"a"_qs, true}}) << false << QString()
                                << false << false;
    }

    void typedReads()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, isBool);
        QFETCH(QString, asString);
        QFETCH(bool, isNumber);
        QFETCH(bool, isStringList);

        UserDefaults &d = UserDefaults::standard();
        d.setValue(u"k"_qs, stored);
        QVERIFY(d.contains(u"k"_qs));
        QCOMPARE(d.boolValue(u"k"_qs).has_value(), isBool);
        QCOMPARE(d.stringValue(u"k"_qs).has_value(), !asString.isNull());
        if (!asString.isNull())
            QCOMPARE(*d.stringValue(u"k"_qs), asString);
        QCOMPARE(d.doubleValue(u"k"_qs).has_value(), isNumber);
        QCOMPARE(d.intValue(u"k"_qs).has_value(), isNumber);
        QCOMPARE(d.stringList(u"k"_qs).has_value(), isStringList);

        // The same after a round trip through the file.
        QVERIFY(d.flush());
        // A second object has to read the file, so it cannot be answered from what d holds in
        // memory.
        UserDefaults reopened(path());
        QCOMPARE(reopened.value(u"k"_qs), stored);
        QCOMPARE(reopened.boolValue(u"k"_qs).has_value(), isBool);
    }

    void absentAndRemoved()
    {
        UserDefaults &d = UserDefaults::standard();
        QVERIFY(!d.contains(u"x"_qs));
        // An absent key gives Undefined rather than null; null is what a caller passes to remove a
        // key.
        QVERIFY(d.value(u"x"_qs).isUndefined());
        QVERIFY(!d.boolValue(u"x"_qs));
        d.setValue(u"x"_qs, true);
        d.setValue(u"x"_qs, QJsonValue()); // null removes
        QVERIFY(!d.contains(u"x"_qs));
        d.setValue(u"y"_qs, 1);
        d.remove(u"y"_qs);
        QVERIFY(!d.contains(u"y"_qs));
    }

    void standardLivesInConfigHome()
    {
        UserDefaults::standard().setValue(u"a"_qs, 1);
        QVERIFY(UserDefaults::standard().flush());
        QCOMPARE(UserDefaults::standard().filePath(), path());
        QVERIFY(QFile::exists(path()));
    }

    void burstOfWritesIsOneSaveLater()
    {
        UserDefaults d(path());
        // Far longer than the test runs, so the timer cannot save and flush() is the only thing
        // that can create the file.
        d.setSaveDelay(1h);
        for (int x = 0; x < 500; ++x)
            d.setValue(u"panel.x"_qs, x);
        QVERIFY(!QFile::exists(path()));
        QVERIFY(d.hasPendingSave());
        QVERIFY(d.flush());
        QVERIFY(!d.hasPendingSave());
        const QJsonObject saved = QJsonDocument::fromJson(TestFiles::read(path())).object();
        // The loop stores 0 to 499 under one key, and the single save holds the last value.
        QCOMPARE(saved.value(u"panel.x"_qs).toInt(), 499);
    }

    void pendingWritesSurviveDestruction()
    {
        {
            UserDefaults d(path());
            // The timer cannot fire before the scope ends, so the value can reach the file only
            // through the destructor.
            d.setSaveDelay(1h);
            d.setValue(u"kept"_qs, u"yes"_qs);
        }
        UserDefaults reopened(path());
        QCOMPARE(reopened.stringValue(u"kept"_qs), QStringLiteral("yes"));
    }

    void savesAtomicallyOwnerOnly()
    {
        UserDefaults d(path());
        d.setValue(u"a"_qs, true);
        QVERIFY(d.flush());
        // Octal 0600: the owner may read and write, the group and others nothing.
        QCOMPARE(TestFiles::mode(path()), 0600);
        const QStringList files = QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files);
        QCOMPARE(files, QStringList{u"defaults.json"_qs}); // no temporary file left behind
    }

    void failedSaveKeepsValues()
    {
        // A plain file where the folder should be: nothing can be written below it.
        const QString folder = QFileInfo(path()).absolutePath();
        QVERIFY(TestFiles::write(folder, "in the way"));
        UserDefaults d(path());
        d.setValue(u"a"_qs, 7);
        QVERIFY(!d.flush());
        // A failed flush does not count as done: the save stays pending and the value stays
        // readable in memory.
        QVERIFY(d.hasPendingSave());
        QCOMPARE(d.intValue(u"a"_qs), 7);
        QCOMPARE(TestFiles::read(folder), QByteArray("in the way"));
    }

    void unreadableFileIsMovedAside_data()
    {
        // The first two contents are broken JSON. The last two are an array and a string, which
        // hold no keys: the top level must be an object.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("not json at all");
        QTest::newRow("truncated") << QByteArray("{\"a\": tr");
        QTest::newRow("array") << QByteArray("[1, 2]");
        QTest::newRow("string") << QByteArray("\"text\"");
    }

    void unreadableFileIsMovedAside()
    {
        QFETCH(QByteArray, content);
        // The bad file has to be in place before the object is constructed, because that is when
        // it is read.
        QVERIFY(TestFiles::write(path(), content));
        {
            UserDefaults d(path());
            QVERIFY(!d.contains(u"a"_qs));
            d.setValue(u"b"_qs, true);
            QVERIFY(d.flush());
        }
        // The bytes set aside must equal the original ones, while the normal path now holds the
        // newly saved values.
        QCOMPARE(TestFiles::read(path() + u".illeggibile"_qs), content);
        QCOMPARE(UserDefaults(path()).boolValue(u"b"_qs), true);

        // A second bad file does not replace the first one set aside.
        QVERIFY(TestFiles::write(path(), "{{"));
        // Constructing the object is enough to move the file; nothing is read or stored through it
        // before the checks.
        UserDefaults again(path());
        QCOMPARE(TestFiles::read(path() + u".illeggibile"_qs), content);
        QCOMPARE(TestFiles::read(path() + u".illeggibile.2"_qs), QByteArray("{{"));
    }

    void changedOnlyOnRealChange()
    {
        UserDefaults d(path());
        QSignalSpy spy(&d, &UserDefaults::changed);
        d.setValue(u"a"_qs, 1);
        d.setValue(u"a"_qs, 1);
        d.setValue(u"a"_qs, 1.0);
        d.remove(u"missing"_qs);
        d.setValue(u"a"_qs, u"1"_qs); // another type is another value
        d.remove(u"a"_qs);
        // The three signals are the first 1, the string "1" and the last removal. The repeated 1,
        // the 1.0 that equals it and the removal of an absent key give none.
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.at(2).at(0).toString(), u"a"_qs);
    }

    void batchIsWrittenWhole()
    {
        UserDefaults d(path());
        // Both keys are stored before the connection is made, so their own signals are not
        // recorded.
        d.setValue(u"keep"_qs, 1);
        d.setValue(u"gone"_qs, true);
        // Whoever hears of the first key already finds the last one written.
        QList<QPair<QString, QJsonValue>> seen;
        // A direct connection runs the lambda inside setValues(), so d.value() shows the store as
        // it is at the moment of the signal.
        connect(
            &d, &UserDefaults::changed, this,
            [&](const QString &key) { seen.append({key, d.value(u"z"_qs)}); },
            Qt::DirectConnection);
        QJsonObject batch;
        batch.insert(u"a"_qs, QJsonArray{u"x"_qs});
        batch.insert(u"keep"_qs, 1);         // unchanged: no signal
        batch.insert(u"gone"_qs, QJsonValue()); // null removes
        batch.insert(u"z"_qs, 5);
        d.setValues(batch);
        // The signals are for "a", "gone" and "z". QJsonObject keeps its keys sorted, so "a" comes
        // first, and at that point "z" must already read 5.
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.at(0).first, u"a"_qs);
        QCOMPARE(seen.at(0).second, QJsonValue(5));
        QVERIFY(!d.contains(u"gone"_qs));
        QCOMPARE(d.stringList(u"a"_qs), QStringList{u"x"_qs});
        QVERIFY(d.flush());
        QCOMPARE(UserDefaults(path()).intValue(u"z"_qs), 5);
    }

    void changedArrivesOnOwnThread()
    {
        UserDefaults d(path());
        // With no delay the save is due as soon as the event loop runs, so this test needs no
        // flush().
        d.setSaveDelay(0ms);
        QThread *seenOn = nullptr;
        QString seenKey;
        // With a direct connection the lambda runs on whichever thread emits, so seenOn records
        // where the signal was raised. A queued connection would show this thread in either case.
        connect(
            &d, &UserDefaults::changed, this,
            [&](const QString &key) {
                seenOn = QThread::currentThread();
                seenKey = key;
            },
            Qt::DirectConnection);
        // Waiting here blocks this thread without running its event loop, so the value below is
        // readable before any queued notice could be handled.
        QtConcurrent::run([&d] { d.setValue(u"fromWorker"_qs, true); }).waitForFinished();
        QCOMPARE(d.boolValue(u"fromWorker"_qs), true); // readable at once
        // QTRY_COMPARE runs the event loop while it waits, which lets the notice from the worker
        // arrive.
        QTRY_COMPARE(seenKey, u"fromWorker"_qs);
        QCOMPARE(seenOn, QThread::currentThread());
        QTRY_VERIFY(!d.hasPendingSave());
        QCOMPARE(UserDefaults(path()).boolValue(u"fromWorker"_qs), true);
    }

    void concurrentWritersAndReaders()
    {
        UserDefaults d(path());
        QList<QFuture<void>> jobs;
        // Each job writes its own key, t0 to t3, and reads the next one, with job 3 reading t0, so
        // reads and writes of the same key overlap.
        for (int t = 0; t < 4; ++t) {
            jobs.append(QtConcurrent::run([&d, t] {
                for (int i = 0; i < 2000; ++i) {
                    d.setValue(u"t"_qs + QString::number(t), i);
                    (void)d.intValue(u"t"_qs + QString::number((t + 1) % 4));
                    (void)d.stringList(u"list"_qs);
                }
            }));
        }
        // The jobs hold d by reference and must end before it is destroyed; waiting also puts
        // their last writes ahead of the flush.
        for (auto &job : jobs)
            job.waitForFinished();
        QVERIFY(d.flush());
        UserDefaults reopened(path());
        // Each job counts up to 1999, so a smaller number would mean a lost or reordered write.
        for (int t = 0; t < 4; ++t)
            QCOMPARE(reopened.intValue(u"t"_qs + QString::number(t)), 1999);
    }
};

// Delayed saves and queued signals need an event loop, but nothing here needs a display.
QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
