/*
 * Keeps settings as a JSON object in memory and mirrors it to one file. The constructor loads the
 * file, getters copy a value out under m_mutex, and setters that change something mark the object
 * dirty, then hand the key to afterWrite, which moves the timer start and the signal to the
 * store's own thread. The timer, application quit and the destructor end in flush, which writes
 * the whole object. Where both locks are held, m_writeMutex is taken before m_mutex.
 */
#include "platform/UserDefaults.h"

#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {
QMutex s_standardMutex;
// Clears itself when the application deletes the store as its child, so a later standard() builds
// a new one instead of using a dangling pointer.
QPointer<UserDefaults> s_standard;

// Far above any real settings file; a larger one is not ours to read.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
} // namespace

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_saveTimer(new QTimer(this))
{
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(std::chrono::milliseconds(400));
    connect(m_saveTimer, &QTimer::timeout, this, [this] { flush(); });
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
    // Needs no lock: no other thread can know the object yet.
    load();
}

UserDefaults::~UserDefaults()
{
    flush();
}

QString UserDefaults::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Velmoranth/defaults.json");
}

UserDefaults &UserDefaults::standard()
{
    QMutexLocker lock(&s_standardMutex);
    if (!s_standard) {
        auto *app = QCoreApplication::instance();
        auto *store = new UserDefaults(standardPath());
        if (app && QThread::currentThread() == app->thread()) {
            store->setParent(app);
        } else if (app) {
            // Asked first from a worker: it must still live where its timer and its signal
            // run. It is then never destroyed, and saved at quit.
            store->moveToThread(app->thread());
        }
        s_standard = store;
    }
    return *s_standard;
}

void UserDefaults::resetStandard()
{
    QMutexLocker lock(&s_standardMutex);
    // The destructor flushes here with the mutex still held, so a concurrent standard() cannot
    // open the file before that save has ended.
    delete s_standard.data();
    s_standard = nullptr;
}

void UserDefaults::load()
{
    const SafeFile::Contents file = SafeFile::readRegular(m_filePath, kMaxFileBytes);
    if (file.status == SafeFile::Contents::Status::absent)
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.bytes, &error);
    if (file.status != SafeFile::Contents::Status::read ||
        error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Unreadable, malformed or non-object content is put aside and the store starts empty;
        // otherwise the next save would replace that content.
        SafeFile::moveAside(m_filePath);
        return;
    }
    m_values = doc.object();
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QJsonValue UserDefaults::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const QJsonValue v = value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<QString> UserDefaults::stringValue(const QString &key) const
{
    const QJsonValue v = value(key);
    if (v.isString())
        return v.toString();
    // A stored 12 reads as "12".
    if (v.isDouble())
        return v.toVariant().toString();
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const QJsonValue v = value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<qint64> UserDefaults::intValue(const QString &key) const
{
    const QJsonValue v = value(key);
    if (!v.isDouble())
        return std::nullopt;
    // The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<qint64>(v.toDouble());
}

std::optional<QStringList> UserDefaults::stringList(const QString &key) const
{
    const QJsonValue v = value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &item : v.toArray()) {
        // One foreign item rejects the whole list: ["a", 1] gives nullopt, while [] gives an empty
        // list.
        if (!item.isString())
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

void UserDefaults::setValue(const QString &key, const QJsonValue &value)
{
    // Handled before locking, because remove() takes m_mutex itself and the mutex is not
    // recursive.
    if (value.isNull() || value.isUndefined()) {
        remove(key);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        // An absent key yields undefined, which equals no value that gets this far, so a new key
        // is always inserted.
        if (m_values.value(key) == value)
            return;
        m_values.insert(key, value);
        m_dirty = true;
    }
    afterWrite(key);
}

void UserDefaults::setValues(const QJsonObject &values)
{
    QStringList changedKeys;
    {
        QMutexLocker lock(&m_mutex);
        // With {a: 1} stored, passing {a: 1, b: null, c: 2} records only c: a is equal and b was
        // not there to remove.
        for (auto it = values.begin(); it != values.end(); ++it) {
            const QJsonValue value = it.value();
            if (value.isNull() || value.isUndefined()) {
                if (!m_values.contains(it.key()))
                    continue;
                m_values.remove(it.key());
            } else {
                if (m_values.value(it.key()) == value)
                    continue;
                m_values.insert(it.key(), value);
            }
            changedKeys.append(it.key());
        }
        if (!changedKeys.isEmpty())
            m_dirty = true;
    }
    // Runs after the lock is released, since a slot may read the store and flush() locks m_mutex
    // too.
    for (const QString &key : changedKeys)
        afterWrite(key);
}

void UserDefaults::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_values.contains(key))
            return;
        m_values.remove(key);
        m_dirty = true;
    }
    afterWrite(key);
}

void UserDefaults::afterWrite(const QString &key)
{
    // A QTimer may only be started from its own thread, so other threads queue the work there.
    if (QThread::currentThread() == thread()) {
        scheduleSave();
        Q_EMIT changed(key);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, key] {
            scheduleSave();
            Q_EMIT changed(key);
        },
        Qt::QueuedConnection);
}

// A running timer is not restarted, so steady writes cannot postpone the save: with 400 ms, writes
// at 0 and 300 are both saved at 400.
void UserDefaults::scheduleSave()
{
    // Without an event loop nothing would ever fire the timer.
    if (!QCoreApplication::instance())
        flush();
    else if (!m_saveTimer->isActive())
        m_saveTimer->start();
}

void UserDefaults::setSaveDelay(std::chrono::milliseconds delay)
{
    m_saveTimer->setInterval(delay);
}

bool UserDefaults::hasPendingSave() const
{
    QMutexLocker lock(&m_mutex);
    return m_dirty;
}

bool UserDefaults::flush()
{
    // Held through the disk write, so an older snapshot cannot land over a newer one.
    QMutexLocker writeLock(&m_writeMutex);
    QByteArray bytes;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_dirty)
            return true;
        bytes = QJsonDocument(m_values).toJson(QJsonDocument::Indented);
        // Cleared together with the snapshot; a change made during the disk write sets it again
        // and gets its own save.
        m_dirty = false;
    }
    SafeFile::makePrivateDir(QFileInfo(m_filePath).absolutePath());
    if (SafeFile::writeAtomically(m_filePath, bytes, 0600))
        return true;
    QMutexLocker lock(&m_mutex);
    m_dirty = true;
    return false;
}
