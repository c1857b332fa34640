/*
 * Chooses an update feed from a stored list and renews that list from signed directories. A stored
 * index picks the feed, and markFailed moves it on, wrapping at the end. A refresh tries its
 * sources in turn until one passes verify, then stores it only if its serial is higher than the
 * one kept, so an older signed directory cannot replace a newer one. The index counts positions in
 * the combined list, so activeFeed and markFailed need the same built-in address to mean the same
 * feed.
 */
#include "app/FeedDirectory.h"

#include "app/BundleInfo.h"
#include "app/HttpsFetch.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUrl>

#include <sodium.h>

#include <cmath>

namespace {

// A directory with more entries than these limits is refused as a whole, not shortened.
constexpr int kMaxFeeds = 5;
constexpr int kMaxSources = 5;

// Base64 with padding and nothing else: a line break inside makes the text invalid.
std::optional<QByteArray> strictBase64(const QString &text)
{
    const QByteArray ascii = text.toLatin1();
    // The round trip through Latin-1 exposes characters that the conversion replaced, which could
    // otherwise pass as valid ones.
    if (ascii.isEmpty() || ascii.size() % 4 != 0 || QString::fromLatin1(ascii) != text)
        return std::nullopt;
    for (const char c : ascii) {
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
        if (!alphabet)
            return std::nullopt;
    }
    // The loop above lets '=' through at any position; this option makes the decoder fail on
    // misplaced padding.
    const auto decoded =
        QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// The exact lower-case scheme, and an address that names a host.
bool isHttpsAddress(const QString &entry)
{
    // QUrl lower-cases the scheme, so an upper-case one can only be told apart in the raw text.
    if (!entry.startsWith(u"https:"))
        return false;
    const QUrl url(entry, QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

// Checks only that the value is an array of strings; verify tests the addresses. An empty array
// gives an empty list, while a missing key gives none, so a directory without sources must still
// carry the key.
std::optional<QStringList> httpsList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

// JSON numbers arrive as doubles: 7.0 passes as 7, while 7.5 is refused.
std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Past 2^53 a JSON number no longer names one integer.
    if (d != std::trunc(d) || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

// Negative values become 0, because the remainder of a negative number would be a negative list
// position.
qint64 storedActive()
{
    return std::max<qint64>(
        0, UserDefaults::standard().intValue(FeedDirectory::kFeedActive).value_or(0));
}

// "releases/appcast.xml" becomes "releases/feed-info.json"; an address without that file name
// comes back unchanged.
QString sourceFor(const QString &bakedFeed)
{
    QString source = bakedFeed;
    return source.replace(QStringLiteral("appcast.xml"), QStringLiteral("feed-info.json"));
}

} // namespace

std::optional<QString> FeedDirectory::bakedFeed()
{
    return BundleInfo::current().updateFeed;
}

QStringList FeedDirectory::feedList(const std::optional<QString> &baked)
{
    QStringList list = UserDefaults::standard().stringList(kFeedList).value_or(QStringList());
    if (baked && !list.contains(*baked))
        list.append(*baked);
    return list;
}

std::optional<QString> FeedDirectory::activeFeed(const std::optional<QString> &baked)
{
    const QStringList list = feedList(baked);
    // Also keeps the remainder below from dividing by zero.
    if (list.isEmpty())
        return std::nullopt;
    // The stored index may exceed a list that has since become shorter: 7 with three feeds picks
    // position 1.
    return list.at(qsizetype(storedActive() % list.size()));
}

void FeedDirectory::markFailed(const std::optional<QString> &baked)
{
    const QStringList list = feedList(baked);
    // With one feed there is nothing to move to, and with none the remainder would divide by zero.
    if (list.size() < 2)
        return;
    // The one after the feed in use, whatever out-of-range value picked that one.
    const qint64 inUse = storedActive() % list.size();
    UserDefaults::standard().setValue(kFeedActive, double((inUse + 1) % list.size()));
}

std::optional<FeedDirectory::Info>
FeedDirectory::verify(const QByteArray &data, const QString &signature, const QByteArray &publicKey)
{
    const std::optional<QByteArray> sig = strictBase64(signature.trimmed());
    // The libsodium call takes no length for the signature or the key, so both sizes must be right
    // before it reads them.
    if (!sig || sig->size() != crypto_sign_BYTES)
        return std::nullopt;
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return std::nullopt;
    // A repeated call returns 1, which is no failure, so each verification can make it.
    if (sodium_init() < 0)
        return std::nullopt;
    // The signature is checked on the raw bytes before the JSON parser sees them.
    if (crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char *>(sig->constData()),
            reinterpret_cast<const unsigned char *>(data.constData()), quint64(data.size()),
            reinterpret_cast<const unsigned char *>(publicKey.constData())) != 0)
        return std::nullopt;

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const std::optional<qint64> serial = integer(object.value(u"serial"));
    const std::optional<QStringList> feeds = httpsList(object.value(u"feeds"));
    const std::optional<QStringList> info = httpsList(object.value(u"info"));
    if (!serial || !feeds || !info)
        return std::nullopt;
    if (feeds->isEmpty() || feeds->size() > kMaxFeeds || info->size() > kMaxSources)
        return std::nullopt;
    for (const QString &entry : *feeds + *info) {
        if (!isHttpsAddress(entry))
            return std::nullopt;
    }
    return Info{*serial, *feeds, *info};
}

QCoro::Task<> FeedDirectory::refresh(std::optional<QByteArray> publicKey,
                                     std::optional<QString> baked, std::function<bool()> wanted)
{
    // An empty callback counts as yes. The reference stays valid across the waits because the
    // parameter lives in the coroutine's frame.
    const auto stillWanted = [&wanted] { return !wanted || wanted(); };
    if (!publicKey)
        co_return;
    QStringList sources =
        UserDefaults::standard().stringList(kFeedInfoList).value_or(QStringList());
    if (baked) {
        const QString builtIn = sourceFor(*baked);
        if (!sources.contains(builtIn))
            sources.append(builtIn);
    }

    for (const QString &source : std::as_const(sources)) {
        const QUrl directoryUrl(source, QUrl::StrictMode);
        const QUrl signatureUrl(source + QStringLiteral(".sig"), QUrl::StrictMode);
        if (!HttpsFetch::isHttps(directoryUrl) || !HttpsFetch::isHttps(signatureUrl))
            continue;

        // A failed directory fetch skips the source without asking for its signature.
        auto directoryFetch =
            HttpsFetch::get(directoryUrl, kFetchTimeout, kFetchTimeout, kMaxBytes);
        const HttpsFetch::Result directory = co_await std::move(directoryFetch);
        // The answer can change while the coroutine is suspended, so it is asked for again after
        // each wait.
        if (!stillWanted())
            co_return;
        if (directory.outcome != HttpsFetch::Outcome::Ok)
            continue;
        auto signatureFetch =
            HttpsFetch::get(signatureUrl, kFetchTimeout, kFetchTimeout, kMaxBytes);
        const HttpsFetch::Result signature = co_await std::move(signatureFetch);
        if (!stillWanted())
            co_return;
        if (signature.outcome != HttpsFetch::Outcome::Ok)
            continue;
        // An Ok outcome still covers error statuses such as 404, so the status needs its own test.
        if (directory.status != 200 || signature.status != 200)
            continue;

        // Invalid UTF-8 leaves an empty signature, which verify refuses, and the next source gets
        // its turn.
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString signatureText = utf8.decode(signature.body);
        if (utf8.hasError())
            signatureText.clear();
        const std::optional<Info> info = verify(directory.body, signatureText, *publicKey);
        if (!info)
            continue;

        // Accepted: the search ends here, stored or not. The serial is read again now, as
        // another refresh may have stored a directory meanwhile.
        UserDefaults &defaults = UserDefaults::standard();
        // Without a stored serial the comparison is with 0, so a first directory needs a serial of
        // at least 1.
        if (info->serial > defaults.intValue(kFeedSerial).value_or(0)) {
            QJsonObject batch;
            batch.insert(kFeedList, QJsonArray::fromStringList(info->feeds));
            batch.insert(kFeedInfoList, QJsonArray::fromStringList(info->info));
            batch.insert(kFeedSerial, double(info->serial));
            // The old index counted positions in the replaced list, so it starts over with the new
            // one.
            batch.insert(kFeedActive, 0);
            defaults.setValues(batch);
        }
        co_return;
    }
}
