#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkReply;
class QTemporaryFile;

// Downloads one update file over https into a hidden temporary file of the target folder,
// checks its Ed25519 signature and the version its package data states, and only then gives it
// its final name. A file that is too large, cut short, unsigned, wrongly signed or of another
// version is deleted. Nothing is ever opened or run.
class UpdateDownload : public QObject
{
    Q_OBJECT

public:
    enum class Failure {
        None,
        Unsigned,     // no signature, or no key to check one with
        Insecure,     // not https, or redirected elsewhere
        HttpStatus,   // a status other than 200
        TooLarge,     // more bytes than announced (or than the hard cap)
        Transport,    // connection lost, time-out
        BadSignature, // the file is not the one that was signed
        CannotSave,   // the folder cannot be written
        WrongVersion, // the package states another version, or none that can be read
        Cancelled,
    };
    Q_ENUM(Failure)

    struct Request
    {
        QUrl url;
        qint64 announcedLength = 0; // 0: unknown, only the hard cap applies
        QString signature;          // Base64
        QByteArray publicKey;       // raw 32 bytes
        QString folder;
        QString fileName; // wanted final name; made unique in the folder
        // The "Version" the Debian package must state: an old signed release offered under a
        // new version number is no update. Empty: the file is not checked as a package.
        QString packageVersion;
    };

    // Even a file of unknown length stops here.
    static constexpr qint64 kMaxBytes = 512LL * 1024 * 1024;
    static constexpr std::chrono::seconds kStallTimeout{30};
    // The whole transfer ends after a time that grows with the file's size, as at the slowest
    // rate still worth waiting for, and never under the floor.
    static constexpr std::chrono::minutes kDeadlineFloor{2};
    static constexpr qint64 kSlowestBytesPerSecond = 32 * 1024;
    // For the announced length; an unknown one counts as the hard cap.
    static std::chrono::milliseconds deadlineFor(qint64 announcedLength);

    explicit UpdateDownload(Request request, QObject *parent = nullptr);
    ~UpdateDownload() override;

    void start();
    void cancel();

    qint64 received() const { return m_received; }
    // The expected size: announced, else from the reply; 0 when unknown.
    qint64 total() const { return m_total; }

Q_SIGNALS:
    void progress(qint64 received, qint64 total);
    // Exactly once. path is the saved file on success.
    void finished(UpdateDownload::Failure failure, const QString &path);

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void abortLater();
    void fail(Failure failure);
    QString finalPath(int attempt) const;

    const Request m_request;
    QByteArray m_signature;
    qint64 m_limit = kMaxBytes;
    qint64 m_received = 0;
    qint64 m_total = 0;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QTemporaryFile> m_file;
    Failure m_stopReason = Failure::None;
    bool m_done = false;
};
