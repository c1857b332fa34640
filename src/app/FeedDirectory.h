#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// Which update feed to read. The program carries one built-in feed address; a signed directory
// file ("feed-info.json", its Ed25519 signature beside it as ".sig") published next to the
// feeds can add more feeds and more places to learn them from. Its state lives in four user
// defaults, written only here.
class FeedDirectory
{
public:
    struct Info
    {
        qint64 serial = 0;
        QStringList feeds;
        QStringList info;
    };

    static inline const QString kFeedList = QStringLiteral("feedList");
    static inline const QString kFeedInfoList = QStringLiteral("feedInfoList");
    static inline const QString kFeedSerial = QStringLiteral("feedSerial");
    static inline const QString kFeedActive = QStringLiteral("feedActive");

    // Each of the two fetches ends after this, however its bytes trickle.
    static constexpr std::chrono::seconds kFetchTimeout{8};
    // A directory is a few hundred bytes; anything near this is not one.
    static constexpr qint64 kMaxBytes = 1024 * 1024;

    // The built-in feed address, if this build has one.
    static std::optional<QString> bakedFeed();

    // The stored feeds, then the built-in address unless they list it already.
    static QStringList feedList(const std::optional<QString> &baked);
    static std::optional<QString> activeFeed(const std::optional<QString> &baked);
    // Moves on to the feed after the one in use.
    static void markFailed(const std::optional<QString> &baked);

    // The directory, when the signature (Base64, white space only around it) verifies over the
    // exact bytes with the raw 32-byte key and the JSON holds 1-5 https feeds and 0-5 https
    // sources.
    static std::optional<Info> verify(const QByteArray &data, const QString &signature,
                                      const QByteArray &publicKey);

    // Looks for a newer signed directory and stores it. Silent: failures change nothing. Once
    // `wanted` (when given) says no, nothing more is fetched or stored: the refresh may outlive
    // whoever started it.
    static QCoro::Task<> refresh(std::optional<QByteArray> publicKey, std::optional<QString> baked,
                                 std::function<bool()> wanted = {});
};
