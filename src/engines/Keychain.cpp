/*
 * Keeps account secrets in a map that mirrors one JSON file. The map is filled on first use, and
 * get and set reach it through loadedCache while holding the same mutex. A change goes into the
 * map first, then the whole map is written back in one atomic write.
 */
#include "engines/Keychain.h"

#include "engines/Edition.h"
#include "platform/SafeFile.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace {
QMutex s_mutex;
std::optional<QHash<QString, QString>> s_cache;

// Far above any real secrets file; a larger one is not ours to read.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

// Called with s_mutex held.
QHash<QString, QString> &loadedCache()
{
    if (s_cache)
        return *s_cache;
    // Filled before the file is read, so an absent or rejected file also counts as loaded and is
    // not tried again until forgetCache.
    s_cache.emplace();
    const QString path = Keychain::filePath();
    const SafeFile::Contents file = SafeFile::readRegular(path, kMaxFileBytes);
    if (file.status == SafeFile::Contents::Status::absent)
        return *s_cache;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.bytes, &error);
    bool ok = file.status == SafeFile::Contents::Status::read &&
              error.error == QJsonParseError::NoError && doc.isObject();
    const QJsonObject object = doc.object();
    // One value that is not a string rejects the whole file: {"a":"x","b":1} ends with an empty
    // cache, not with "a" alone.
    for (auto it = object.constBegin(); ok && it != object.constEnd(); ++it) {
        ok = it.value().isString();
        if (ok)
            s_cache->insert(it.key(), it.value().toString());
    }
    if (!ok) {
        // Keys the user may still want back: never let the next write destroy them.
        s_cache->clear();
        SafeFile::moveAside(path);
    }
    return *s_cache;
}
} // namespace

QString Keychain::filePath()
{
    return Edition::supportDir() + QStringLiteral("/segreti.json");
}

std::optional<QString> Keychain::get(const QString &account)
{
    QMutexLocker lock(&s_mutex);
    const auto &cache = loadedCache();
    const auto it = cache.constFind(account);
    if (it == cache.constEnd())
        return std::nullopt;
    return *it;
}

bool Keychain::set(const QString &account, const QString &value)
{
    QMutexLocker lock(&s_mutex);
    auto &cache = loadedCache();
    if (value.isEmpty())
        cache.remove(account);
    else
        cache.insert(account, value);

    QJsonObject object;
    for (auto it = cache.constBegin(); it != cache.constEnd(); ++it)
        object.insert(it.key(), it.value());
    // The file is replaced as a whole, so accounts missing from the map vanish from disk.
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return SafeFile::writeAtomically(filePath(), bytes, 0600);
}

void Keychain::forgetCache()
{
    QMutexLocker lock(&s_mutex);
    s_cache.reset();
}
