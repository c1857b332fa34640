/*
 * Puts a pipe, an endless link, an oversized file or a folder at the path of each of three stores,
 * then checks that the store starts empty, can still write, and has moved the find to a sibling
 * name ending in .illeggibile. make() plants the object and isKeptAside() later recognises it, so
 * their switches must stay in step. A second test points the XDG variables at folders that do not
 * exist yet and checks the modes of what the stores create there under several umasks. Each data
 * row gets a new TestEnvironment, since both tests change files and process-wide state.
 */
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "engines/Keychain.h"
#include "panel/HistoryStore.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
enum class Store { settings, secrets, history };
enum class Thing { pipe, linkToZero, oversize, folder };

// These are the test's own numbers: if a store's cap is raised, they must follow, or the oversize
// rows no longer go over it.
constexpr qint64 kSettingsCap = 16 * 1024 * 1024;
constexpr qint64 kHistoryCap = 64 * 1024 * 1024;

// Valid content just above the store's cap: read, it would fill the store.
QByteArray oversized(Store store)
{
    // The filler alone has the cap's length and the JSON around it takes the file past it: for the
    // settings, 16777216 bytes plus 12 of wrapping make 16777228.
    const QByteArray filler(store == Store::history ? kHistoryCap : kSettingsCap, 'x');
    if (store == Store::history)
        return "[{\"id\":\"6F1C4C6E-3F0B-4C39-9E58-6C1B2B9D1A11\",\"date\":\"2026-01-02T03:04:"
               "05Z\",\"kind\":\"reading\",\"source\":\"" +
               filler + "\"}]";
    // The key is the one the test looks up afterwards, so a store that had read this file would be
    // caught holding it.
    return "{\"deepl\":\"" + filler + "\"}";
}

// Returns false when the object could not be created, so that the caller stops instead of testing
// a store against an empty path.
bool make(Thing thing, Store store, const QString &path)
{
    // Neither mkfifo nor symlink creates missing parent folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    switch (thing) {
    case Thing::pipe:
        return ::mkfifo(name.constData(), 0600) == 0;
    case Thing::linkToZero:
        return ::symlink("/dev/zero", name.constData()) == 0;
    case Thing::oversize:
        return TestFiles::write(path, oversized(store));
    case Thing::folder:
        // Only the parent of path exists so far, so this relies on the write creating the folder
        // itself. The file inside is what isKeptAside() recognises it by.
        return TestFiles::write(path + u"/inside"_qs, "mine");
    }
    return false;
}

// The same thing, found again where it was set aside.
bool isKeptAside(Thing thing, Store store, const QString &path)
{
    struct stat st
    {
    };
    // lstat describes the link itself; stat would follow it to /dev/zero and report a character
    // device, and the S_ISLNK check could not hold.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    switch (thing) {
    case Thing::pipe:
        return S_ISFIFO(st.st_mode);
    case Thing::linkToZero:
        return S_ISLNK(st.st_mode) && QFile::symLinkTarget(path) == u"/dev/zero"_qs;
    case Thing::oversize:
        // Only the size is compared, not the bytes; oversized() builds the content again to get
        // the number.
        return S_ISREG(st.st_mode) && st.st_size == oversized(store).size();
    case Thing::folder:
        return S_ISDIR(st.st_mode) && TestFiles::read(path + u"/inside"_qs) == "mine";
    }
    return false;
}

// Restores the umask however the test ends.
class UmaskScope
{
public:
    // umask() sets the new mask and returns the old one, so a single call both applies the mask
    // and saves what the destructor puts back.
    explicit UmaskScope(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~UmaskScope() { ::umask(m_old); }

private:
    mode_t m_old;
};
} // namespace
// QTest columns and QFETCH carry values through QMetaType, and this macro has to stand at global
// scope, hence its place after the namespace.
Q_DECLARE_METATYPE(Store)
Q_DECLARE_METATYPE(Thing)

// The settings, secrets and history files, when something hostile or odd sits at their path,
// and the folders the stores create.
class TestStoreFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;

    // The paths lie inside the current row's environment, so this may be called only between
    // init() and cleanup(). The secrets are never handed their path: Keychain has to arrive at the
    // same one by itself.
    QString pathOf(Store store) const
    {
        switch (store) {
        case Store::settings:
            return m_env->configHome() + u"/Velmoranth/defaults.json"_qs;
        case Store::secrets:
            return m_env->supportDir() + u"/segreti.json"_qs;
        case Store::history:
            return m_env->supportDir() + u"/cronologia.json"_qs;
        }
        return {};
    }

private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    // Start-up neither blocks on a pipe nor reads without end: the store starts empty, what
    // was there is set aside as it was (a link itself, never its target), and the next write
    // makes a plain file of the store's own.
    void hostileFileIsSetAside_data()
    {
        QTest::addColumn<Store>("store");
        QTest::addColumn<Thing>("thing");
        const std::pair<const char *, Store> stores[] = {{"settings", Store::settings},
                                                         {"secrets", Store::secrets},
                                                         {"history", Store::history}};
        const std::pair<const char *, Thing> things[] = {{"named pipe", Thing::pipe},
                                                         {"link to /dev/zero", Thing::linkToZero},
                                                         {"over the cap", Thing::oversize},
                                                         {"folder", Thing::folder}};
        // Three stores by four things make twelve rows, the first named "settings, named pipe".
        for (const auto &[storeName, store] : stores) {
            for (const auto &[thingName, thing] : things)
                QTest::addRow("%s, %s", storeName, thingName) << store << thing;
        }
    }

    void hostileFileIsSetAside()
    {
        QFETCH(Store, store);
        QFETCH(Thing, thing);
        const QString path = pathOf(store);
        QVERIFY(make(thing, store, path));

        QByteArray expected;
        // Each branch takes the same steps through the store's own interface: find it empty, write
        // one value, then read the file back from disk. The object is planted before that, so the
        // store's first access already meets it.
        switch (store) {
        case Store::settings: {
            UserDefaults defaults(path);
            QVERIFY(!defaults.contains(u"deepl"_qs));
            defaults.setValue(u"deepl"_qs, u"nuovo"_qs);
            QVERIFY(defaults.flush());
            // The whole object is compared, so anything left over from the earlier content would
            // fail the test too.
            QCOMPARE(QJsonDocument::fromJson(TestFiles::read(path)).object(),
                     (QJsonObject{{u"deepl"_qs, u"nuovo"_qs}}));
            break;
        }
        case Store::secrets:
            QVERIFY(!Keychain::get(u"deepl"_qs));
            QVERIFY(Keychain::set(u"deepl"_qs, u"nuovo"_qs));
            QCOMPARE(QJsonDocument::fromJson(TestFiles::read(path)).object(),
                     (QJsonObject{{u"deepl"_qs, u"nuovo"_qs}}));
            break;
        case Store::history: {
            HistoryStore history(path);
            QVERIFY(history.entries().isEmpty());
            history.addReading(u"nuovo"_qs, u"it"_qs);
            history.flush();
            const QJsonArray saved = QJsonDocument::fromJson(TestFiles::read(path)).array();
            QCOMPARE(saved.size(), 1);
            QCOMPARE(saved.at(0).toObject().value(u"source"_qs).toString(), u"nuovo"_qs);
            break;
        }
        }
        // isFile() follows links and would accept a link to a regular file, so the link has to be
        // ruled out separately.
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        QVERIFY(isKeptAside(thing, store, path + u".illeggibile"_qs));
    }

    // Every folder the stores make, their own and the missing XDG ones above, is owner-only
    // whatever the umask says.
    void foldersAreOwnerOnly_data()
    {
        // What each mask does to a plain mkdir: 0777 stays 0777 under 000 and becomes 0755 under
        // 022, while even 0700 becomes 0500 under 277.
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 000") << 0;
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 277") << 0277; // mkdir alone would leave them unwritable
    }

    void foldersAreOwnerOnly()
    {
        QFETCH(int, mask);
        const QString fresh = m_env->root() + u"/nuova"_qs;
        // The root gets 0755, which differs from the 0700 expected of new folders, so the last
        // check can tell whether a store tightened a folder it did not create.
        QVERIFY(QFile::setPermissions(m_env->root(), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadGroup |
                                                         QFile::ExeGroup | QFile::ReadOther |
                                                         QFile::ExeOther));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(fresh + u"/config"_qs));
        qputenv("XDG_DATA_HOME", QFile::encodeName(fresh + u"/data"_qs));
        // The shared stores are reset after the variables change, so that their next use starts
        // from the new paths.
        UserDefaults::resetStandard();
        Keychain::forgetCache();
        HistoryStore::resetShared();
        {
            // The mask covers both the first use and the flush, since either may create folders;
            // the checks below run with the old mask back in place.
            const UmaskScope scope{mode_t(mask)};
            UserDefaults::standard().setValue(u"a"_qs, true);
            QVERIFY(UserDefaults::standard().flush());
            QVERIFY(Keychain::set(u"deepl"_qs, u"k"_qs));
            HistoryStore::shared().addReading(u"testo"_qs, u"it"_qs);
            HistoryStore::shared().flush();
        }
        for (const QString &folder :
             QStringList{fresh, fresh + u"/config"_qs, fresh + u"/config/Velmoranth"_qs,
                         fresh + u"/data"_qs, fresh + u"/data/Velmoranth"_qs})
            QCOMPARE(TestFiles::mode(folder), 0700);
        for (const QString &file : QStringList{fresh + u"/config/Velmoranth/defaults.json"_qs,
                                               fresh + u"/data/Velmoranth/segreti.json"_qs,
                                               fresh + u"/data/Velmoranth/cronologia.json"_qs})
            QCOMPARE(TestFiles::mode(file), 0600);
        // A folder that was there already is the user's: left as it was.
        QCOMPARE(TestFiles::mode(m_env->root()), 0755);
    }
};

QTEST_GUILESS_MAIN(TestStoreFiles)
#include "tst_storefiles.moc"
