/*
 * Holds the history in memory and passes every change on to the file writer. The constructor loads
 * the file; after that additions go through trimAndSave(), removals and clearing straight to
 * save(), which announces the change and hands over the list. Additions look only at the newest
 * entry to decide whether to replace it, skip the new one or put it in front. flush() runs at
 * application quit and in the destructor.
 */
#include "panel/HistoryStore.h"

#include "Reader/Voices.h"
#include "engines/Edition.h"
#include "platform/SafeFile.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace {
// Becomes null by itself when the application object, its parent, deletes the store, so shared()
// never returns a dangling one.
QPointer<HistoryStore> s_shared;

constexpr int kDefaultLimit = 300;
constexpr qint64 kMergeWindowSeconds = 120;
constexpr qint64 kRepeatReadingSeconds = 30;
// Far above 300 entries of long texts; a larger file is not ours to read.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
} // namespace

HistoryStore::HistoryStore(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    SafeFile::makePrivateDir(QFileInfo(m_filePath).absolutePath());
    // Must come before the writer is made: loading decides whether the old file has to be set
    // aside, and the writer is told so only here.
    load();
    m_writer = std::make_unique<HistoryWriter>(m_filePath, m_setAsideBeforeWrite);
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &HistoryStore::flush);
}

HistoryStore::~HistoryStore()
{
    flush();
}

HistoryStore &HistoryStore::shared()
{
    if (!s_shared)
        s_shared = new HistoryStore(Edition::supportDir() + QStringLiteral("/cronologia.json"),
                                    QCoreApplication::instance());
    return *s_shared;
}

void HistoryStore::resetShared()
{
    // The destructor flushes, so pending changes are handed to the disk before the next shared()
    // loads.
    delete s_shared.data();
    s_shared = nullptr;
}

bool HistoryStore::enabled()
{
    return UserDefaults::standard().boolValue(QStringLiteral("historyEnabled")).value_or(true);
}

void HistoryStore::load()
{
    const SafeFile::Contents file = SafeFile::readRegular(m_filePath, kMaxFileBytes);
    if (file.status == SafeFile::Contents::Status::absent)
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.bytes);
    // A file that exists but cannot be read, is refused, or is not an array starts an empty
    // history; the flag asks for the old file to be kept before the first write. A missing file
    // needs no such care.
    if (file.status != SafeFile::Contents::Status::read || !doc.isArray()) {
        m_setAsideBeforeWrite = true;
        return;
    }
    // One bad entry must not cost the user the rest of the history.
    for (const QJsonValue &value : doc.array()) {
        // Entries are taken in file order, without applying the limit; a longer file is cut at the
        // next addition.
        if (auto entry = HistoryEntry::fromJson(value))
            m_entries.append(*entry);
        else
            m_setAsideBeforeWrite = true;
    }
}

void HistoryStore::setWriteFunction(HistoryWriter::WriteFunction write)
{
    m_writer->setWriteFunction(std::move(write));
}

void HistoryStore::flush()
{
    m_writer->flush();
}

void HistoryStore::addTranslation(const QString &source, const QString &result,
                                  const QString &sourceLang, const QString &targetLang,
                                  const QString &engine)
{
    if (!enabled())
        return;
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty() || result.isEmpty())
        return;

    const QDateTime now = m_clock();
    HistoryEntry entry{
        QUuid::createUuid(), now,   HistoryEntry::Kind::translation, trimmed, result, sourceLang,
        targetLang,          engine};

    // Translating while typing would leave an entry per pause. "Hel" and then "Hello" five seconds
    // later, into the same language, stay one entry; at 120 seconds or more they become two. The
    // identical text merges whatever its age.
    bool merge = false;
    if (!m_entries.isEmpty()) {
        const HistoryEntry &newest = m_entries.first();
        const bool recent = newest.date.secsTo(now) < kMergeWindowSeconds;
        const bool prefixRelated =
            trimmed.startsWith(newest.source) || newest.source.startsWith(trimmed);
        merge = newest.kind == HistoryEntry::Kind::translation && newest.targetLang &&
                *newest.targetLang == targetLang &&
                (newest.source == trimmed || (recent && prefixRelated));
    }
    if (merge)
        m_entries.first() = entry;
    else
        m_entries.prepend(entry);
    trimAndSave();
}

void HistoryStore::addReading(const QString &text, const QString &language)
{
    if (!enabled())
        return;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    const QDateTime now = m_clock();
    if (!m_entries.isEmpty()) {
        const HistoryEntry &newest = m_entries.first();
        // A repeat is dropped without renewing the date. After a reading at 0 seconds, one at 25
        // is skipped and one at 50 is recorded.
        if (newest.kind == HistoryEntry::Kind::reading && newest.source == trimmed &&
            newest.date.secsTo(now) < kRepeatReadingSeconds)
            return;
    }
    m_entries.prepend(HistoryEntry{QUuid::createUuid(), now, HistoryEntry::Kind::reading, trimmed,
                                   std::nullopt, Voices::base(language), std::nullopt,
                                   std::nullopt});
    trimAndSave();
}

void HistoryStore::remove(const QUuid &id)
{
    m_entries.removeIf([&](const HistoryEntry &e) { return e.id == id; });
    save();
}

void HistoryStore::clear()
{
    m_entries.clear();
    save();
}

void HistoryStore::trimAndSave()
{
    qint64 limit =
        UserDefaults::standard().intValue(QStringLiteral("historyLimit")).value_or(kDefaultLimit);
    // Zero or a negative limit falls back to 300 rather than emptying the history.
    if (limit < 1)
        limit = kDefaultLimit;
    // New entries go in front, so cutting the end removes the oldest.
    if (m_entries.size() > limit)
        m_entries.resize(limit);
    save();
}

void HistoryStore::save()
{
    // m_entries must already be in its final state here: directly connected listeners read it
    // during this call, before the write is requested.
    Q_EMIT entriesChanged();
    m_writer->write(m_entries);
}

QList<HistoryEntry> HistoryStore::matching(const QList<HistoryEntry> &entries, int filter,
                                           const QString &query)
{
    QList<HistoryEntry> out;
    for (const HistoryEntry &e : entries) {
        if (filter == 1 && e.kind != HistoryEntry::Kind::translation)
            continue;
        if (filter != 0 && filter != 1 && e.kind != HistoryEntry::Kind::reading)
            continue;
        // The query is used as typed, spaces included. A missing result counts as empty text, so a
        // reading can match only by its source.
        if (!query.isEmpty() && !e.source.contains(query, Qt::CaseInsensitive) &&
            !e.result.value_or(QString()).contains(query, Qt::CaseInsensitive))
            continue;
        out.append(e);
    }
    return out;
}
