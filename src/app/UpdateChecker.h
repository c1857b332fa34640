#pragma once

#include "app/Appcast.h"
#include "app/UpdateDownload.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// Our own small update checker: reads the update feed, offers a newer version, downloads it on
// request and keeps it only when its signature holds. It never opens, runs, installs or
// replaces anything. A model for the update window: no widgets, one change signal.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,
        Checking,
        UpToDate,    // shown only after a check the user asked for
        NoFeed,      // this build has no update address (idem)
        CheckFailed, // idem
        Available,   // offered: "Scarica" / "Più tardi"
        Downloading,
        Downloaded, // saved and verified
        DownloadFailed,
    };
    Q_ENUM(State)

    // Why a check ended without reading the feed; the updater moves the feed directory on for
    // each of these.
    enum class CheckError { Network, HttpStatus, BadFeed };
    Q_ENUM(CheckError)

    // The feed's fetch ends after this, however its bytes trickle.
    static constexpr std::chrono::seconds kFeedTimeout{20};
    static constexpr qint64 kMaxFeedBytes = 1024 * 1024;

    explicit UpdateChecker(QObject *parent = nullptr);
    ~UpdateChecker() override;

    // Where to read the feed (the updater's delegate); none: no address.
    void setFeedAddress(std::function<std::optional<QString>()> feedAddress);
    void setPublicKey(std::optional<QByteArray> key);
    void setRunningVersion(const QString &version, const std::optional<QString> &build);
    void setDownloadFolder(const QString &folder);
    // Shows a saved file to the user (the file manager); tests replace it.
    void setReveal(std::function<void(const QString &path)> reveal);

    // Starts a check unless one runs; a check the user asked for makes the running one (and
    // its result) visible. While an update is offered or downloading, nothing new starts; a
    // quiet check starts only from idle.
    // The prelude runs first, inside the check (the window already shows it).
    void check(bool userInitiated, std::function<QCoro::Task<>()> prelude = {});
    // The "Version" an offered package must state: the shown version and the build joined as
    // a Debian upstream version and revision ("1.5-30"), or the one of the two there is.
    static QString packageVersion(const Appcast::Item &item);
    void download();
    // "Più tardi", closing the window, "Annulla": back to idle; a download is stopped.
    void dismiss();
    void revealDownloaded() const;

    State state() const { return m_state; }
    bool userInitiated() const { return m_userInitiated; }
    const Appcast::Item &offered() const { return m_offered; }
    QString runningVersion() const { return m_runningVersion; }
    std::optional<CheckError> checkError() const { return m_checkError; }
    std::optional<int> httpStatus() const { return m_httpStatus; }
    UpdateDownload::Failure downloadFailure() const { return m_downloadFailure; }
    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; }
    QString savedPath() const { return m_savedPath; }

Q_SIGNALS:
    void changed();
    void progressChanged();
    // A check that could not read its feed.
    void checkAborted(UpdateChecker::CheckError error);

private:
    QCoro::Task<> runCheck(quint64 generation, std::function<QCoro::Task<>()> prelude);
    void setState(State state);
    void finishCheck(State state);
    void abortCheck(CheckError error, std::optional<int> status = std::nullopt);

    std::function<std::optional<QString>()> m_feedAddress;
    std::optional<QByteArray> m_publicKey;
    QString m_runningVersion;
    std::optional<QString> m_runningBuild;
    QString m_downloadFolder;
    std::function<void(const QString &)> m_reveal;

    State m_state = State::Idle;
    bool m_userInitiated = false;
    quint64 m_generation = 0;
    Appcast::Item m_offered;
    std::optional<CheckError> m_checkError;
    std::optional<int> m_httpStatus;
    QPointer<UpdateDownload> m_download;
    UpdateDownload::Failure m_downloadFailure = UpdateDownload::Failure::None;
    qint64 m_received = 0;
    qint64 m_total = 0;
    QString m_savedPath;
};
