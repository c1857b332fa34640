/*
 * Redirects the XDG folders to a temporary directory and resets the stores that cache what they
 * read from there.
 */
#include "TestEnvironment.h"

#include "engines/Keychain.h"
#include "panel/HistoryStore.h"
#include "platform/UserDefaults.h"

#include <QDir>

TestEnvironment::TestEnvironment()
    : m_dir(std::make_unique<QTemporaryDir>())
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("cache"))));
    QDir().mkpath(configHome());
    QDir().mkpath(dataHome());
    // The resets follow the qputenv() calls, so a store that reopens finds the new paths.
    UserDefaults::resetStandard();
    Keychain::forgetCache();
    HistoryStore::resetShared();
}

TestEnvironment::~TestEnvironment()
{
    // Runs before m_dir is destroyed, which deletes the folder the stores were using.
    UserDefaults::resetStandard();
    Keychain::forgetCache();
    HistoryStore::resetShared();
}

QString TestEnvironment::configHome() const
{
    return m_dir->filePath(QStringLiteral("config"));
}

QString TestEnvironment::dataHome() const
{
    return m_dir->filePath(QStringLiteral("data"));
}

QString TestEnvironment::supportDir() const
{
    return dataHome() + QStringLiteral("/Velmoranth");
}
