#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// Sends one feedback message to the program's server and words the outcome. The server has no
// address of its own: it answers below each update feed's folder ("…/api/feedback"), the feed
// in use first. Static functions only; nothing is kept between sends.
class FeedbackClient
{
public:
    // What the sender needs of the application shell, which links this library (not the other
    // way round): the version text and the update feed directory.
    struct Shell
    {
        std::function<QString()> versionText;
        std::function<std::optional<QString>()> bakedFeed;
        std::function<std::optional<QString>(const std::optional<QString> &)> activeFeed;
    };

    static inline const QString kFeedList = QStringLiteral("feedList");
    static inline const QString kUnreachable =
        QStringLiteral("Non riesco a raggiungere il server. Riprova più tardi.");
    static inline const QString kFailed = QStringLiteral("Invio non riuscito.");

    static constexpr std::chrono::seconds kTimeout{12};
    // A reply is a short JSON object; a longer one is not read.
    static constexpr qint64 kMaxReply = 64 * 1024;
    // The server's message is shown in a small window: longer ones are cut.
    static constexpr int kMaxMessage = 200;

    // The label this build was configured with.
    static QString edition();

    // The API bases in the order they are tried: the feed in use first, then the other feeds
    // in their stored order with the built-in one last; entries that are not https addresses
    // (or http ones of this machine) are skipped. A feed ".../x/y/feed.xml" gives the base
    // ".../x/y/api".
    static QList<QUrl> bases(const Shell &shell);
    static QJsonObject body(const Shell &shell, const QString &type, const QString &message,
                            const QString &email);

    // None when the server took the message; otherwise the Italian text to show. The first
    // HTTP reply ends the sending, whatever its status: a server that answered has the message,
    // so only a base that could not be reached (a redirect that is not followed included)
    // passes it on to the next one. Never throws.
    static QCoro::Task<std::optional<QString>> sendFeedback(Shell shell, QString type,
                                                            QString message, QString email);

    // The server's message as the form shows it: on one line, at most kMaxMessage characters.
    static QString shownMessage(const QString &message);
};
