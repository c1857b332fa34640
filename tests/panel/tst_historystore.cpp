/*
 * Exercises HistoryStore through its public interface: which records merge, how the limit and the
 * on/off switch act, how entries are written to and read from JSON, and how changes reach the
 * disk. makeStore gives a store on a file inside a fresh TestEnvironment, with a clock that reads
 * m_now, so time moves only when a test assigns it. The store writes on another thread, so a test
 * calls flush or destroys the store before it looks at the result on disk. Where the order of
 * threads matters, HeldDisk replaces the real write and its semaphores fix that order.
 */
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "panel/HistoryStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <mutex>
#include <thread>

namespace {

// One step of a history scenario: seconds after the start, then what is recorded.
struct Step
{
    int at;
    char kind; // 't' translation, 'r' reading
    QString source;
    QString target; // translations: target code; readings: language
};

// The file's bytes for a list, as the store writes them.
QByteArray encoded(const QList<HistoryEntry> &entries)
{
    // The list's order, newest first, is kept in the array. QJsonObject sorts its keys, so equal
    // entries give equal bytes and tests can compare whole files.
    QJsonArray array;
    for (const HistoryEntry &entry : entries)
        array.append(entry.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Stands in for the disk: records every write, and holds the first one until released, so a
// test decides what changes while a write is under way.
class HeldDisk
{
public:
    // Both semaphores start at zero, so an acquire blocks until the other side releases. Only the
    // first write releases this one; a second acquire in a test would wait forever.
    QSemaphore entered; // the first write has begun
    QSemaphore release; // lets it finish

    // The returned function captures this, so no write may still run or wait when the HeldDisk
    // goes. The tests declare the store before the disk, which means the disk is destroyed first
    // and the writes must be drained by then.
    HistoryWriter::WriteFunction function()
    {
        // The path is ignored, and true tells the store that the write succeeded.
        return [this](const QString &, const QByteArray &bytes) {
            bool hold = false;
            {
                // Testing and clearing m_first under one lock lets exactly one write be held. The
                // lock ends with this block, because waiting on the semaphore while holding it
                // would make written() block as well.
                std::lock_guard lock(m_mutex);
                hold = m_first;
                m_first = false;
            }
            if (hold) {
                entered.release();
                release.acquire();
            }
            // Bytes are added after the hold, so the list contains finished writes only, in the
            // order they finished.
            std::lock_guard lock(m_mutex);
            m_written.append(bytes);
            return true;
        };
    }
    QList<QByteArray> written()
    {
        // Returns a copy made under the lock, since the writing thread may append at the same
        // time.
        std::lock_guard lock(m_mutex);
        return m_written;
    }

private:
    std::mutex m_mutex;
    bool m_first = true;
    QList<QByteArray> m_written;
};
} // namespace
// addColumn and QFETCH pass values through the meta-type system, which has to know QList<Step>.
// The macro specialises a Qt template, so it stands outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<Step>)

class TestHistoryStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    QDateTime m_now;

    // Usable only between init and cleanup, while m_env is set.
    QString path() const { return m_env->supportDir() + u"/cronologia.json"_qs; }

    std::unique_ptr<HistoryStore> makeStore()
    {
        auto store = std::make_unique<HistoryStore>(path());
        // The clock reads m_now at each call rather than keeping a value, so a later assignment
        // also moves the time of a store that already exists.
        store->setClock([this] { return m_now; });
        return store;
    }

private Q_SLOTS:
    // Qt Test runs init and cleanup around each data row as well as each plain test, so no row
    // sees another's files or time. The start carries 250 ms so that fileRoundTrip can show the
    // fraction being dropped.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_now = QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0, 250), Qt::UTC);
    }
    void cleanup() { m_env.reset(); }

    void recordingRules_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QStringList>("expected"); // sources, newest first

        // An hour apart, well past the window for growing text: an identical source and target
        // still leaves one entry.
        QTest::newRow("same source, same target, far apart")
            << QList<Step>{{0, 't', u"ciao"_qs, u"en"_qs}, {3600, 't', u"ciao"_qs, u"en"_qs}}
            << QStringList{u"ciao"_qs};
        // Each source begins with the one before it. The last step comes 59 s after the second and
        // 119 s after the first, below 120 s by either count, so one entry remains with the latest
        // text.
        QTest::newRow("growing while typing")
            << QList<Step>{{0, 't', u"Buon"_qs, u"en"_qs},
                           {60, 't', u"Buongiorno"_qs, u"en"_qs},
                           {119, 't', u"Buongiorno a tutti"_qs, u"en"_qs}}
            << QStringList{u"Buongiorno a tutti"_qs};
        // The prefix rule works in both directions: the newer text wins even when it is the
        // shorter one.
        QTest::newRow("shrinking within the window")
            << QList<Step>{{0, 't', u"Buongiorno"_qs, u"en"_qs}, {5, 't', u"Buon"_qs, u"en"_qs}}
            << QStringList{u"Buon"_qs};
        // The window's end is exclusive: at exactly 120 s the longer text becomes an entry of its
        // own.
        QTest::newRow("prefix after the window")
            << QList<Step>{{0, 't', u"Buon"_qs, u"en"_qs}, {120, 't', u"Buongiorno"_qs, u"en"_qs}}
            << QStringList{u"Buongiorno"_qs, u"Buon"_qs};
        QTest::newRow("another target")
            << QList<Step>{{0, 't', u"ciao"_qs, u"en"_qs}, {1, 't', u"ciao"_qs, u"fr"_qs}}
            << QStringList{u"ciao"_qs, u"ciao"_qs};
        QTest::newRow("unrelated source within the window")
            << QList<Step>{{0, 't', u"ciao"_qs, u"en"_qs}, {1, 't', u"grazie"_qs, u"en"_qs}}
            << QStringList{u"grazie"_qs, u"ciao"_qs};
        // Entries of different kinds do not replace each other, even with the same text one second
        // apart.
        QTest::newRow("translation after a reading of the same text")
            << QList<Step>{{0, 'r', u"ciao"_qs, u"it"_qs}, {1, 't', u"ciao"_qs, u"en"_qs}}
            << QStringList{u"ciao"_qs, u"ciao"_qs};
        QTest::newRow("blank source or empty result")
            << QList<Step>{{0, 't', u"   "_qs, u"en"_qs}, {1, 't', u"x"_qs, u"en"_qs}}
            << QStringList{u"x"_qs};
        // The second text equals the first only after trimming, and 29 s is still inside the
        // window. The next row shows that exactly 30 s is outside it.
        QTest::newRow("reading repeated within 30 s")
            << QList<Step>{{0, 'r', u"testo"_qs, u"it"_qs}, {29, 'r', u" testo\n"_qs, u"it"_qs}}
            << QStringList{u"testo"_qs};
        QTest::newRow("reading repeated after 30 s")
            << QList<Step>{{0, 'r', u"testo"_qs, u"it"_qs}, {30, 'r', u"testo"_qs, u"it"_qs}}
            << QStringList{u"testo"_qs, u"testo"_qs};
        // The last reading repeats the first after only 2 s, but another reading lies between
        // them, so it is recorded again.
        QTest::newRow("reading a, b, a") << QList<Step>{{0, 'r', u"a"_qs, u"it"_qs},
                                                        {1, 'r', u"b"_qs, u"it"_qs},
                                                        {2, 'r', u"a"_qs, u"it"_qs}}
                                         << QStringList{u"a"_qs, u"b"_qs, u"a"_qs};
    }

    void recordingRules()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, expected);
        auto store = makeStore();
        const QDateTime start = m_now;
        for (const Step &s : steps) {
            // Each time counts from the start, not from the previous step.
            m_now = start.addSecs(s.at);
            // Every step gets a non-empty result, even the blank source, so that row is refused
            // for its source alone. The empty result is tried separately after the loop.
            if (s.kind == 't')
                store->addTranslation(s.source, s.source == u"x"_qs ? u"X"_qs : u"R"_qs + s.source,
                                      u"it"_qs, s.target, u"DeepL"_qs);
            else
                store->addReading(s.source, s.target);
        }
        // A blank source records nothing, nor does an empty result.
        store->addTranslation(u"y"_qs, QString(), u"it"_qs, u"en"_qs, u"DeepL"_qs);
        QStringList got;
        for (const HistoryEntry &e : store->entries())
            got.append(e.source);
        QCOMPARE(got, expected);
    }

    void replacementTakesNewIdDateAndTexts()
    {
        auto store = makeStore();
        store->addTranslation(u"ciao"_qs, u"hi"_qs, u"it"_qs, u"en"_qs, u"Ollama"_qs);
        // A copy, because the next call replaces this entry in the store's list.
        const HistoryEntry first = store->entries().first();
        // 500 s is past the prefix window, so the replacement below rests on the identical source
        // and target.
        m_now = m_now.addSecs(500);
        store->addTranslation(u"ciao"_qs, u"hello"_qs, u"it"_qs, u"en"_qs, u"DeepL"_qs);
        QCOMPARE(store->entries().size(), 1);
        const HistoryEntry &second = store->entries().first();
        QVERIFY(second.id != first.id);
        QCOMPARE(second.date, m_now);
        QCOMPARE(second.result, u"hello"_qs);
        QCOMPARE(second.engine, u"DeepL"_qs);
    }

    void readingKeepsBaseCode()
    {
        auto store = makeStore();
        // The region is cut off: en-US is stored as en.
        store->addReading(u"hello"_qs, u"en-US"_qs);
        const HistoryEntry &e = store->entries().first();
        QCOMPARE(e.kind, HistoryEntry::Kind::reading);
        QCOMPARE(e.sourceLang, u"en"_qs);
        // These test whether the optionals hold a value, not whether a string is empty.
        QVERIFY(!e.result && !e.targetLang && !e.engine);
    }

    void limit()
    {
        auto store = makeStore();
        UserDefaults::standard().setValue(u"historyLimit"_qs, 3);
        // The clock stands still, but the sources differ, so none counts as a repeat. Of r0 to r4,
        // a limit of 3 leaves r4, r3 and r2.
        for (int i = 0; i < 5; ++i)
            store->addReading(u"r"_qs + QString::number(i), u"it"_qs);
        QCOMPARE(store->entries().size(), 3);
        QCOMPARE(store->entries().last().source, u"r2"_qs); // the oldest went

        // Lowering the limit applies at the next record, not at once.
        UserDefaults::standard().setValue(u"historyLimit"_qs, 1);
        QCOMPARE(store->entries().size(), 3);
        store->addReading(u"r9"_qs, u"it"_qs);
        QCOMPARE(store->entries().size(), 1);

        // Zero or negative means 300.
        UserDefaults::standard().setValue(u"historyLimit"_qs, 0);
        // r9 is still in the list, so 311 entries pass through and 300 stay.
        for (int i = 0; i < 310; ++i)
            store->addReading(u"n"_qs + QString::number(i), u"it"_qs);
        QCOMPARE(store->entries().size(), 300);
    }

    void switchedOff()
    {
        auto store = makeStore();
        store->addReading(u"kept"_qs, u"it"_qs);
        UserDefaults::standard().setValue(u"historyEnabled"_qs, false);
        store->addReading(u"new"_qs, u"it"_qs);
        store->addTranslation(u"new"_qs, u"nuovo"_qs, u"en"_qs, u"it"_qs, u"DeepL"_qs);
        QCOMPARE(store->entries().size(), 1);
        UserDefaults::standard().setValue(u"historyEnabled"_qs, u"false"_qs); // not a Boolean
        QVERIFY(HistoryStore::enabled());
        // Off again, so the removal and the clearing below run with recording disabled, and the
        // reading of x adds nothing.
        UserDefaults::standard().setValue(u"historyEnabled"_qs, false);

        // Removing and clearing still work and rewrite the file.
        store->remove(store->entries().first().id);
        store->flush();
        QCOMPARE(QJsonDocument::fromJson(TestFiles::read(path())).array().size(), 0);
        store->addReading(u"x"_qs, u"it"_qs);
        store->clear();
        store->flush();
        QCOMPARE(TestFiles::read(path()), QByteArray("[]"));
    }

    void fileRoundTrip()
    {
        {
            // The inner scope destroys the store, which finishes its writes, so the file can be
            // read below without a flush.
            auto store = makeStore();
            store->addTranslation(u" Ciao mondo \n"_qs, u"Hello world"_qs, u"it"_qs, u"en"_qs,
                                  u"DeepL"_qs);
            m_now = m_now.addSecs(1);
            store->addReading(u"Letto"_qs, u"it-IT"_qs);
        }
        const QByteArray bytes = TestFiles::read(path());
        // The file is newest first like the list: the reading at index 0, the translation at index
        // 1.
        const QJsonArray array = QJsonDocument::fromJson(bytes).array();
        QCOMPARE(array.size(), 2);
        const QJsonObject reading = array.at(0).toObject();
        QCOMPARE(reading.value(u"kind"_qs).toString(), u"reading"_qs);
        // Recorded at 10:00:01.250; the file keeps whole seconds in UTC.
        QCOMPARE(reading.value(u"date"_qs).toString(), u"2026-03-01T10:00:01Z"_qs);
        QVERIFY(!reading.contains(u"result"_qs)); // absent, not null
        QVERIFY(!reading.contains(u"engine"_qs));
        const QJsonObject translation = array.at(1).toObject();
        QCOMPARE(translation.value(u"source"_qs).toString(), u"Ciao mondo"_qs);
        const QString id = translation.value(u"id"_qs).toString();
        // An upper-case UUID without braces: 32 digits and 4 hyphens make 36 characters.
        QCOMPARE(id, id.toUpper());
        QCOMPARE(id.size(), 36);
        QVERIFY(!bytes.contains('\n')); // compact

        // A second store on the same path sees only what the first left on disk. It records
        // nothing, so it needs no test clock.
        HistoryStore reopened(path());
        QCOMPARE(reopened.entries().size(), 2);
        QCOMPARE(reopened.entries().at(1).result, u"Hello world"_qs);
        // Dates come back to the whole second.
        QCOMPARE(reopened.entries().at(1).date,
                 QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0), Qt::UTC));
    }

    void optionalMembersMayBeMissingOrNull()
    {
        // Here result is null while targetLang and engine are missing; both forms load as empty
        // optionals. The unknown member is ignored and does not spoil the entry.
        QVERIFY(TestFiles::write(path(),
                                 "[{\"id\":\"6F1C4C6E-3F0B-4C39-9E58-6C1B2B9D1A11\","
                                 "\"date\":\"2026-01-02T03:04:05Z\",\"kind\":\"translation\","
                                 "\"source\":\"a\",\"result\":null,\"sourceLang\":\"it\","
                                 "\"other\":5}]"));
        HistoryStore store(path());
        QCOMPARE(store.entries().size(), 1);
        QVERIFY(!store.entries().first().result);
        QVERIFY(!store.entries().first().engine);
        QCOMPARE(store.entries().first().sourceLang, u"it"_qs);
    }

    // A bad entry costs only itself; the original file is kept aside before the first write.
    void undecodableEntriesAreDroppedAndFileKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kept");
        // The first four rows pair this valid entry with a bad one, so exactly one survives.
        const QByteArray good = "{\"id\":\"6F1C4C6E-3F0B-4C39-9E58-6C1B2B9D1A11\","
                                "\"date\":\"2026-01-02T03:04:05Z\",\"kind\":\"reading\","
                                "\"source\":\"buono\"}";
        QTest::newRow("unknown kind") << "[" + good +
                                             ",{\"id\":\"6F1C4C6E-3F0B-4C39-9E58-6C1B2B9D1A12\","
                                             "\"date\":\"2026-01-02T03:04:05Z\","
                                             "\"kind\":\"note\",\"source\":\"x\"}]"
                                      << 1;
        QTest::newRow("date without zone")
            << "[" + good +
                   ",{\"id\":\"6F1C4C6E-3F0B-4C39-9E58-6C1B2B9D1A12\","
                   "\"date\":\"2026-01-02 03:04\",\"kind\":\"reading\",\"source\":\"x\"}]"
            << 1;
        QTest::newRow("bare date")
            << "[" + good +
                   ",{\"id\":\"6F1C4C6E-3F0B-4C39-9E58-6C1B2B9D1A12\","
                   "\"date\":\"2026-01-02\",\"kind\":\"reading\",\"source\":\"x\"}]"
            << 1;
        QTest::newRow("missing source") << "[" + good +
                                               ",{\"id\":\"6F1C4C6E-3F0B-4C39-9E58-6C1B2B9D1A12\","
                                               "\"date\":\"2026-01-02T03:04:05Z\","
                                               "\"kind\":\"reading\"}]"
                                        << 1;
        QTest::newRow("not json") << QByteArray("[{\"id\": tru") << 0;
        // Valid JSON that is not an array counts as unreadable too: nothing is loaded and the file
        // is set aside.
        QTest::newRow("object") << QByteArray("{}") << 0;
    }

    void undecodableEntriesAreDroppedAndFileKept()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, kept);
        QVERIFY(TestFiles::write(path(), content));
        auto store = makeStore();
        QCOMPARE(store->entries().size(), kept);
        QCOMPARE(TestFiles::read(path()), content); // untouched until a change
        store->addReading(u"nuovo"_qs, u"it"_qs);
        store->flush();
        QCOMPARE(TestFiles::read(path() + u".illeggibile"_qs), content);
        // The entries that could be read are written back together with the new one.
        QCOMPARE(QJsonDocument::fromJson(TestFiles::read(path())).array().size(), kept + 1);
        // By now the file is the store's own, so a second change must not set it aside again under
        // a numbered name.
        store->addReading(u"ancora"_qs, u"it"_qs);
        store->flush();
        QVERIFY(!QFile::exists(path() + u".illeggibile.2"_qs)); // set aside once
    }

    void changesAreSignalled()
    {
        auto store = makeStore();
        QSignalSpy spy(store.get(), &HistoryStore::entriesChanged);
        store->addReading(u"a"_qs, u"it"_qs);
        store->clear();
        QCOMPARE(spy.count(), 2);
    }

    void matching_data()
    {
        // Filter 0 takes everything, 1 translations, 2 readings.
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all") << 0 << QString() << QStringList{u"Letto"_qs, u"Ciao"_qs};
        QTest::newRow("translations") << 1 << QString() << QStringList{u"Ciao"_qs};
        QTest::newRow("readings") << 2 << QString() << QStringList{u"Letto"_qs};
        QTest::newRow("result matches, any case") << 0 << u"HELLO"_qs << QStringList{u"Ciao"_qs};
        // The leading space is part of the search, and no text contains it before ciao; trimmed,
        // the query would find the entry.
        QTest::newRow("query not trimmed") << 0 << u" ciao"_qs << QStringList{};
    }

    void matching()
    {
        QFETCH(int, filter);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        auto store = makeStore();
        store->addTranslation(u"Ciao"_qs, u"Hello"_qs, u"it"_qs, u"en"_qs, u"DeepL"_qs);
        store->addReading(u"Letto"_qs, u"it"_qs);
        QStringList got;
        for (const HistoryEntry &e : HistoryStore::matching(store->entries(), filter, query))
            got.append(e.source);
        QCOMPARE(got, expected);
    }

    // Only a full date-time with seconds and a zone reads; anything else spoils its entry.
    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: the entry cannot be decoded
        const QDateTime ten(QDate(2024, 5, 1), QTime(10, 0, 0), Qt::UTC);
        QTest::newRow("UTC") << u"2024-05-01T10:00:00Z"_qs << ten;
        QTest::newRow("lower case") << u"2024-05-01t10:00:00z"_qs << ten;
        QTest::newRow("offset") << u"2024-05-01T12:00:00+02:00"_qs << ten;
        // Subtracting the offset gives UTC: 05:30 plus 4:30 is 10:00.
        QTest::newRow("negative offset") << u"2024-05-01T05:30:00-04:30"_qs << ten;
        // Fractions are accepted on reading, although the store writes whole seconds.
        QTest::newRow("fraction") << u"2024-05-01T10:00:00.250Z"_qs << ten.addMSecs(250);
        QTest::newRow("bare date") << u"2024-05-01"_qs << QDateTime();
        QTest::newRow("no seconds") << u"2024-05-01T10:00Z"_qs << QDateTime();
        QTest::newRow("no zone") << u"2024-05-01T10:00:00"_qs << QDateTime();
        QTest::newRow("hours only offset") << u"2024-05-01T10:00:00+02"_qs << QDateTime();
        QTest::newRow("offset without colon") << u"2024-05-01T10:00:00+0200"_qs << QDateTime();
        QTest::newRow("space for T") << u"2024-05-01 10:00:00Z"_qs << QDateTime();
        QTest::newRow("basic format") << u"20240501T100000Z"_qs << QDateTime();
        QTest::newRow("hour 24") << u"2024-05-01T24:00:00Z"_qs << QDateTime();
        QTest::newRow("no such day") << u"2024-02-30T10:00:00Z"_qs << QDateTime();
        QTest::newRow("empty fraction") << u"2024-05-01T10:00:00.Z"_qs << QDateTime();
        QTest::newRow("trailing space") << u"2024-05-01T10:00:00Z "_qs << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
    }

    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QJsonObject object{{u"id"_qs, u"6F1C4C6E-3F0B-4C39-9E58-6C1B2B9D1A11"_qs},
                                 {u"date"_qs, text},
                                 {u"kind"_qs, u"reading"_qs},
                                 {u"source"_qs, u"x"_qs}};
        const std::optional<HistoryEntry> entry = HistoryEntry::fromJson(object);
        // An invalid expected date stands for an entry that fromJson refuses. QDateTime compares
        // instants, so a date read with an offset equals its UTC counterpart.
        QCOMPARE(entry.has_value(), expected.isValid());
        if (entry)
            QCOMPARE(entry->date, expected);
    }

    // Many quick changes: whatever the writing thread skipped, the file ends as the list does.
    void burstOfChangesEndsOnDisk_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("adds") << u"none"_qs;
        QTest::newRow("then a removal") << u"remove"_qs;
        QTest::newRow("then clear") << u"clear"_qs;
        QTest::newRow("then clear and one more") << u"clear+add"_qs;
    }

    void burstOfChangesEndsOnDisk()
    {
        QFETCH(QString, ending);
        auto store = makeStore();
        // At 60 s a step no two texts merge: neighbours are never prefixes of each other, and
        // testo 1 and testo 10, which are, lie 540 s apart. The 200 entries also stay below 300,
        // so the limit removes none.
        for (int i = 0; i < 200; ++i) {
            m_now = m_now.addSecs(60);
            store->addTranslation(u"testo "_qs + QString::number(i), u"text"_qs, u"it"_qs, u"en"_qs,
                                  u"DeepL"_qs);
        }
        // Index 3 counts from the newest: 199, 198, 197, so testo 196 goes.
        if (ending == u"remove")
            store->remove(store->entries().at(3).id);
        // Matches clear+add as well, so that row clears first and then adds its reading.
        if (ending.startsWith(u"clear"))
            store->clear();
        if (ending == u"clear+add")
            store->addReading(u"dopo"_qs, u"it"_qs);
        store->flush();
        QCOMPARE(TestFiles::read(path()), encoded(store->entries()));
    }

    // While a write is under way, only the newest of the changes made meanwhile is written next.
    void newestWaitingSnapshotWins()
    {
        auto store = makeStore();
        HeldDisk disk;
        store->setWriteFunction(disk.function());
        store->addReading(u"primo"_qs, u"it"_qs);
        // Encoded now, because the list changes before the comparison at the end.
        const QByteArray first = encoded(store->entries());
        // Waits until the writing thread is inside the first write. Without this, a later change
        // could replace the first snapshot before it was ever written.
        disk.entered.acquire();
        // These 20 readings, the removal, the clearing and the last reading make 23 changes during
        // one write; only the state after the last of them may follow.
        for (int i = 0; i < 20; ++i)
            store->addReading(u"r"_qs + QString::number(i), u"it"_qs);
        store->remove(store->entries().at(1).id);
        store->clear();
        store->addReading(u"ultimo"_qs, u"it"_qs);
        // Has to come before flush, which waits for the held write and would never return.
        disk.release.release();
        store->flush();
        QCOMPARE(disk.written(), (QList<QByteArray>{first, encoded(store->entries())}));
    }

    // The write under way, and what waits behind it, are on disk when flush returns, when the
    // store goes and when the application quits.
    void writesEndBeforeLeaving_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("waiting"); // a second change waits behind the write under way
        for (const QString &way : {u"flush"_qs, u"store destroyed"_qs, u"application quits"_qs}) {
            QTest::addRow("%s, one write", qPrintable(way)) << way << false;
            QTest::addRow("%s, one waiting", qPrintable(way)) << way << true;
        }
    }

    void writesEndBeforeLeaving()
    {
        QFETCH(QString, way);
        QFETCH(bool, waiting);
        auto store = makeStore();
        HeldDisk disk;
        store->setWriteFunction(disk.function());
        store->addReading(u"primo"_qs, u"it"_qs);
        // With the first write already begun, the second change can only wait behind it, not take
        // its place.
        disk.entered.acquire();
        if (waiting)
            store->addReading(u"secondo"_qs, u"it"_qs);
        // Taken here because one of the ways out destroys the store and its list.
        const QByteArray last = encoded(store->entries());
        // The write under way ends only once this thread is already on its way out.
        std::thread releaser([&disk] { disk.release.release(); });
        // Invoking aboutToQuit through the meta-object runs whatever is connected to it without
        // ending the test process.
        if (way == u"flush")
            store->flush();
        else if (way == u"store destroyed")
            store.reset();
        else
            QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
        // Read before the join, so that only the chosen way out has waited for the writes.
        const QList<QByteArray> written = disk.written();
        // Joined before the comparisons, which return on failure: destroying a thread that is
        // still joinable terminates the process.
        releaser.join();
        QCOMPARE(written.size(), waiting ? 2 : 1);
        QCOMPARE(written.last(), last);
    }

    // A write that fails leaves the file and the list as they are; the next change writes all.
    void failedWriteIsRetriedWithTheNextChange()
    {
        QVERIFY(QDir(m_env->supportDir()).removeRecursively());
        // A plain file now has the folder's name, so nothing can be created beneath it and the
        // write fails.
        QVERIFY(TestFiles::write(m_env->supportDir(), "in the way"));
        auto store = makeStore();
        store->addReading(u"uno"_qs, u"it"_qs);
        store->flush();
        QCOMPARE(TestFiles::read(m_env->supportDir()), QByteArray("in the way"));
        QCOMPARE(store->entries().size(), 1);

        // Neither the blocking file nor the folder exists now, so the next write has to create the
        // folder as well. It carries the whole list, which brings uno to disk along with due.
        QVERIFY(QFile::remove(m_env->supportDir()));
        store->addReading(u"due"_qs, u"it"_qs);
        store->flush();
        QCOMPARE(TestFiles::read(path()), encoded(store->entries()));
        QCOMPARE(store->entries().size(), 2);
    }

    void sharedLivesInSupportFolder() { QCOMPARE(HistoryStore::shared().filePath(), path()); }
};

// Creates a QCoreApplication without a GUI, which the quit rows need. The moc file is included
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
