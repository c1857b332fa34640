/*
 * Runs an update check as a coroutine and then, on request, one download, exposing both as a
 * single state that changes through setState(). check() starts runCheck(), which fetches and
 * parses the feed, picks the best newer item into m_offered and ends in finishCheck() or
 * abortCheck(). download() hands that item to an UpdateDownload and turns its finished signal into
 * Downloaded or DownloadFailed. m_generation ties a coroutine to the check that began it: after a
 * wait, a changed number makes it stop without touching the state.
 */
#include "app/UpdateChecker.h"

#include "app/HttpsFetch.h"
#include "platform/FileManager.h"

#include <QStandardPaths>

UpdateChecker::UpdateChecker(QObject *parent)
    : QObject(parent)
    , m_downloadFolder(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
    , m_reveal(&FileManager::reveal)
{
}

UpdateChecker::~UpdateChecker()
{
    ++m_generation;
    delete m_download;
}

void UpdateChecker::setFeedAddress(std::function<std::optional<QString>()> feedAddress)
{
    m_feedAddress = std::move(feedAddress);
}

void UpdateChecker::setPublicKey(std::optional<QByteArray> key)
{
    m_publicKey = std::move(key);
}

void UpdateChecker::setRunningVersion(const QString &version, const std::optional<QString> &build)
{
    m_runningVersion = version;
    m_runningBuild = build;
}

void UpdateChecker::setDownloadFolder(const QString &folder)
{
    m_downloadFolder = folder;
}

void UpdateChecker::setReveal(std::function<void(const QString &)> reveal)
{
    m_reveal = std::move(reveal);
}

void UpdateChecker::check(bool userInitiated, std::function<QCoro::Task<>()> prelude)
{
    // A quiet check never replaces what the window shows the user.
    if (!userInitiated && m_state != State::Idle)
        return;
    switch (m_state) {
    case State::Checking:
        if (userInitiated && !m_userInitiated) {
            m_userInitiated = true;
            Q_EMIT changed(); // the running check becomes visible
        }
        return;
    case State::Available:
    case State::Downloading:
    case State::Downloaded:
        if (userInitiated) {
            m_userInitiated = true;
            Q_EMIT changed(); // shown again as it is
        }
        return;
    default:
        break;
    }
    m_userInitiated = userInitiated;
    m_checkError.reset();
    m_httpStatus.reset();
    const quint64 generation = ++m_generation;
    setState(State::Checking);
    runCheck(generation, std::move(prelude));
}

QCoro::Task<> UpdateChecker::runCheck(quint64 generation, std::function<QCoro::Task<>()> prelude)
{
    const QPointer<UpdateChecker> self(this);
    if (prelude) {
        // The callable lives in the coroutine's own parameter, so whatever it captured outlasts
        // the wait.
        auto first = prelude();
        co_await std::move(first);
        // self is tested first because the checker may have been deleted during the wait, and
        // m_generation is then gone.
        if (!self || generation != m_generation)
            co_return;
    }
    const std::optional<QString> address = m_feedAddress ? m_feedAddress() : std::nullopt;
    if (!address || address->isEmpty()) {
        finishCheck(State::NoFeed);
        co_return;
    }
    const QUrl url(*address, QUrl::StrictMode);
    auto fetch = HttpsFetch::get(url, kFeedTimeout, kFeedTimeout, kMaxFeedBytes);
    const HttpsFetch::Result result = co_await std::move(fetch);
    if (!self || generation != m_generation)
        co_return;

    switch (result.outcome) {
    case HttpsFetch::Outcome::Transport:
    case HttpsFetch::Outcome::Insecure:
        abortCheck(CheckError::Network);
        co_return;
    case HttpsFetch::Outcome::TooLarge:
        abortCheck(CheckError::BadFeed);
        co_return;
    case HttpsFetch::Outcome::Ok:
        break;
    }
    if (result.status != 200) {
        abortCheck(CheckError::HttpStatus, result.status);
        co_return;
    }
    const std::optional<QList<Appcast::Item>> items = Appcast::parse(result.body);
    if (!items) {
        abortCheck(CheckError::BadFeed);
        co_return;
    }

    // The newest of the newer items: by the version shown, then by build.
    const auto later = [](const Appcast::Item &a, const Appcast::Item &b) {
        // With shown versions equal, say 1.5 build 30 against 1.5 build 31, the first comparison
        // gives 0 and the build decides for 31. A full tie keeps the item that came first in the
        // feed.
        const int shown = Appcast::compareVersions(a.displayVersion(), b.displayVersion());
        return shown != 0 ? shown > 0 : Appcast::compareVersions(a.version, b.version) > 0;
    };
    const Appcast::Item *best = nullptr;
    for (const Appcast::Item &item : *items) {
        if (Appcast::isNewer(item, m_runningVersion, m_runningBuild) &&
            (!best || later(item, *best)))
            best = &item;
    }
    if (!best) {
        finishCheck(State::UpToDate);
        co_return;
    }
    // best points into items, which ends with this coroutine, so the offer is copied.
    m_offered = *best;
    finishCheck(State::Available);
}

// A quiet check that finds nothing or fails falls back to Idle. m_userInitiated is read only now,
// so a user who asked while it ran sees the result.
void UpdateChecker::finishCheck(State state)
{
    // Quiet checks show only an offer.
    if (!m_userInitiated && state != State::Available)
        state = State::Idle;
    setState(state);
}

void UpdateChecker::abortCheck(CheckError error, std::optional<int> status)
{
    m_checkError = error;
    m_httpStatus = status;
    // Sent for quiet checks too, and while the state is still Checking.
    Q_EMIT checkAborted(error);
    finishCheck(State::CheckFailed);
}

QString UpdateChecker::packageVersion(const Appcast::Item &item)
{
    // Equal parts are not doubled: 1.5 and 1.5 give 1.5, not 1.5-1.5.
    if (item.shortVersion.isEmpty())
        return item.version;
    if (item.version.isEmpty() || item.version == item.shortVersion)
        return item.shortVersion;
    return item.shortVersion + u'-' + item.version;
}

void UpdateChecker::download()
{
    if (m_state != State::Available && m_state != State::DownloadFailed)
        return;
    UpdateDownload::Request request;
    request.url = m_offered.url;
    request.announcedLength = m_offered.length;
    request.signature = m_offered.signature;
    // Without a key the empty array fails the length check in UpdateDownload::start(), which
    // reports Unsigned before any request goes out.
    request.publicKey = m_publicKey.value_or(QByteArray());
    request.folder = m_downloadFolder;
    request.fileName = m_offered.url.fileName();
    if (request.fileName.isEmpty())
        request.fileName = QStringLiteral("Velmoranth-%1").arg(m_offered.displayVersion());
    request.packageVersion = packageVersion(m_offered);

    delete m_download;
    m_download = new UpdateDownload(request, this);
    m_downloadFailure = UpdateDownload::Failure::None;
    m_received = 0;
    m_total = request.announcedLength;
    m_savedPath.clear();
    // The lambda keeps its own pointer, so it schedules deletion of the download that finished,
    // whatever m_download holds by then.
    UpdateDownload *download = m_download;
    connect(download, &UpdateDownload::progress, this, [this](qint64 received, qint64 total) {
        m_received = received;
        m_total = total;
        Q_EMIT progressChanged();
    });
    connect(download, &UpdateDownload::finished, this,
            [this, download](UpdateDownload::Failure failure, const QString &path) {
                download->deleteLater();
                m_downloadFailure = failure;
                if (failure == UpdateDownload::Failure::Cancelled)
                    return; // dismiss() already went back to idle
                if (failure != UpdateDownload::Failure::None) {
                    setState(State::DownloadFailed);
                    return;
                }
                m_savedPath = path;
                setState(State::Downloaded);
                revealDownloaded();
            });
    // Must come before start(), which can emit finished() at once, for instance on an undecodable
    // signature; the other order would overwrite DownloadFailed with Downloading.
    setState(State::Downloading);
    download->start();
}

void UpdateChecker::dismiss()
{
    ++m_generation; // a check still on its way ends unseen
    // cancel() makes the download report Cancelled, which the handler ignores, so the state set
    // below stands; on a finished download it does nothing and the saved file stays.
    if (m_download)
        m_download->cancel();
    m_userInitiated = false;
    setState(State::Idle);
}

void UpdateChecker::revealDownloaded() const
{
    if (!m_savedPath.isEmpty() && m_reveal)
        m_reveal(m_savedPath);
}

void UpdateChecker::setState(State state)
{
    m_state = state;
    Q_EMIT changed();
}
