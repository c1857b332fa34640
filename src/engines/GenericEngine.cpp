/*
 * Translates a text through one of eight web protocols. translate() picks the client coroutine by
 * the engine's style; the client builds a request, mostly with post(), awaits send() for the body
 * of a successful reply, and digs the translated text out of its JSON. Each failure found here
 * leaves through fail() as an EngineError carrying the engine's name, and translate() turns
 * whatever else is thrown into one too. Settings are read from Engines during the call, so nothing
 * is cached between translations.
 */
#include "engines/GenericEngine.h"

#include "engines/EngineEndpoints.h"
#include "engines/EngineError.h"
#include "engines/Engines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <QUrl>

using namespace std::chrono_literals;
using Style = EngineInfo::Style;

namespace {
// Puts the engine's name in front, so callers pass the bare reason: "risposta vuota" becomes
// "<name>: risposta vuota". As it never returns, code after a failed check can rely on the checked
// value.
[[noreturn]] void fail(const EngineInfo &info, const QString &reason)
{
    throw EngineError(info.name + QStringLiteral(": ") + reason);
}

[[noreturn]] void invalidReply(const EngineInfo &info)
{
    fail(info, QStringLiteral("risposta non valida"));
}

// Turns a refused address into an error the user can act on, before any request is made.
QUrl address(const EngineInfo &info, const QString &text)
{
    const std::optional<QUrl> url = EngineHttp::parse(text);
    if (!url)
        fail(info, EngineHttp::invalidAddress(text));
    return *url;
}

// A key with a line break could split a header or a query; it is never sent.
QString checkedKey(const EngineInfo &info, const QString &key)
{
    if (key.contains(u'\r') || key.contains(u'\n'))
        fail(info, QStringLiteral("chiave non valida o non autorizzata"));
    return key;
}

QString storedKey(const EngineInfo &info)
{
    // Trimming takes blanks and tabs only, so a line break at the end of a pasted key is still
    // there for checkedKey() to refuse.
    return checkedKey(info, EngineHttp::withoutBlanksAndTabs(Engines::key(info)));
}

QString storedModel(const EngineInfo &info)
{
    return EngineHttp::withoutBlanksAndTabs(Engines::model(info));
}

QString encoded(const QString &value)
{
    // Percent-encoding yields plain ASCII, so the Latin-1 conversion loses nothing. "a+b&c"
    // becomes "a%2Bb%26c".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QJsonValue json(const QByteArray &body)
{
    // A body that does not parse gives a null document and so a null value. Its toObject() and
    // toArray() are empty, so the clients need no parse check: the missing field ends in
    // invalidReply().
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return {};
}

bool present(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// Joins the string members `field` of an array's objects, skipping elements without one.
QString joinedTexts(const QJsonArray &items, const QString &field)
{
    QString out;
    for (const QJsonValue &item : items) {
        const QJsonValue text = item.toObject().value(field);
        if (text.isString())
            out += text.toString();
    }
    return out;
}

// The first element of a non-empty array member holding objects, or an empty object.
QJsonObject firstObject(const QJsonValue &array)
{
    const QJsonArray items = array.toArray();
    return items.isEmpty() ? QJsonObject() : items.first().toObject();
}

int graphemeCount(const QString &text)
{
    // Counts characters as a reader sees them, not UTF-16 units: an "e" followed by a combining
    // accent counts as one. toNextBoundary() returns -1 at the end, at once for an empty text,
    // which gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}
} // namespace

QCoro::Task<QString> GenericEngine::translate(EngineInfo info, QString text, Target to,
                                              std::optional<QString> sourceBase,
                                              std::optional<QString> sourceName,
                                              CancelToken *cancel)
{
    // An empty source language means unknown, like an absent one. Settling it here lets the
    // clients test only whether the optional is set.
    if (!present(sourceBase))
        sourceBase.reset();
    // The clients must be awaited inside this block: an exception thrown in a coroutine surfaces
    // at its co_await, and outside the block it would escape the translation into an EngineError.
    try {
        QString answer;
        switch (info.style) {
        case Style::ollama:
        case Style::deepl:
            // These two styles have no client in this switch. fail() throws, so control does not
            // fall into the next case.
            fail(info, QStringLiteral("non gestito qui"));
        case Style::googleFree:
            answer = co_await googleFree(info, text, to, sourceBase, cancel);
            break;
        case Style::myMemory:
            answer = co_await myMemory(info, text, to, sourceBase, cancel);
            break;
        case Style::libre:
            answer = co_await libre(info, text, to, sourceBase, cancel);
            break;
        case Style::googleCloud:
            answer = co_await googleCloud(info, text, to, sourceBase, cancel);
            break;
        // azure() gets its key and region as arguments instead of reading the settings itself. The
        // key skips checkedKey() here; a line break in it is refused when post() sets the header.
        case Style::azure: {
            // Named values: GCC 12 mishandles temporaries that live across a co_await.
            const QString key = EngineHttp::withoutBlanksAndTabs(Engines::key(info));
            const QString region = Engines::region(info);
            answer = co_await azure(info, text, to, sourceBase, key, region, cancel);
            break;
        }
        case Style::anthropic:
            answer = co_await anthropic(info, text, to, sourceName, cancel);
            break;
        case Style::gemini:
            answer = co_await gemini(info, text, to, sourceName, cancel);
            break;
        case Style::openAI:
            answer = co_await openAI(info, text, to, sourceName, cancel);
            break;
        }
        // Line breaks at the ends go as well, so an answer made only of whitespace counts as
        // empty.
        answer = answer.trimmed();
        if (answer.isEmpty())
            fail(info, QStringLiteral("risposta vuota"));
        co_return answer;
    } catch (const EngineError &) {
        // Already worded for the user, so it passes unchanged.
        throw;
    } catch (...) {
        // Transport failures arrive here: no connection, a refused redirect, a body cut short or
        // too long, a time-out, and also a cancelled call. All read the same to the user, so a
        // caller that must tell a cancellation apart has to ask its token.
        fail(info, QStringLiteral("non raggiungibile"));
    }
}

QString GenericEngine::targetCode(const QString &code, EngineInfo::Style style)
{
    // Only simplified Chinese is spelled differently from one service to another; any other code
    // passes through. "zh-Hans" becomes "zh-CN" for myMemory and "zh" for libre, and stays as it
    // is for azure.
    if (code != u"zh-Hans")
        return code;
    switch (style) {
    case Style::googleFree:
    case Style::myMemory:
    case Style::googleCloud:
        return QStringLiteral("zh-CN");
    case Style::libre:
        return QStringLiteral("zh");
    default:
        return code;
    }
}

QString GenericEngine::sourceCode(const QString &base, EngineInfo::Style style)
{
    // The source is a base language without a script, so the value to map is "zh", not "zh-Hans"
    // as in targetCode(). The default also differs: a style not listed gets "zh-CN".
    if (base != u"zh")
        return base;
    switch (style) {
    case Style::libre:
        return QStringLiteral("zh");
    case Style::azure:
        return QStringLiteral("zh-Hans");
    default:
        return QStringLiteral("zh-CN");
    }
}

QString GenericEngine::systemPrompt(const Target &to, const std::optional<QString> &sourceName)
{
    // Uses language names, not codes. With source "Italian" and target "English" it reads
    // "Translate the user's text from Italian into English."; without a source name the "from"
    // part is left out.
    QString out = QStringLiteral("You are a professional translator. Translate the user's text");
    if (sourceName)
        out += QStringLiteral(" from ") + *sourceName;
    return out + QStringLiteral(" into ") + to.name +
           QStringLiteral(". Preserve meaning, tone, formatting and line breaks. Output ONLY the "
                          "translation, with no comments or quotes.");
}

// Cuts at line breaks first and, in lines that are too long, at blanks. Lengths are in graphemes.
// With limit 5, "ab cd ef" (8) fills "ab cd" to exactly 5; adding "ef" would make 5 + 1 + 2 = 8,
// so the pieces are "ab cd" and "ef".
QStringList GenericEngine::chunks(const QString &text, int limit)
{
    QStringList pieces;
    for (const QString &line : text.split(u'\n')) {
        // An empty line passes here and stays as an empty piece, so joining the pieces with line
        // breaks keeps paragraph gaps.
        if (graphemeCount(line) <= limit) {
            pieces.append(line);
            continue;
        }
        QString current;
        int currentLength = 0;
        for (const QString &word : line.split(u' ')) {
            const int wordLength = graphemeCount(word);
            // The 1 is the blank that would join the word to the piece. A word longer than the
            // limit is not cut: it becomes a piece of its own, beyond the limit. The isEmpty()
            // test stops an empty piece from being added before such a word.
            if (currentLength + 1 + wordLength > limit && !current.isEmpty()) {
                pieces.append(current);
                current.clear();
                currentLength = 0;
            }
            // Two blanks in a row make split() return an empty word, which adds its blank again
            // here, so inner runs of blanks survive.
            if (!current.isEmpty()) {
                current += u' ';
                ++currentLength;
            }
            current += word;
            currentLength += wordLength;
        }
        // The last piece has no following word to push it out of the loop.
        if (!current.isEmpty())
            pieces.append(current);
    }
    return pieces;
}

// Encodes the values but not the names, so names must be plain text without "&" or "=". The pair
// "q" and "a&b" gives "q=a%26b", and a blank becomes "%20".
QByteArray GenericEngine::form(const QList<QPair<QString, QString>> &pairs)
{
    QByteArray out;
    for (const auto &[name, value] : pairs) {
        if (!out.isEmpty())
            out += '&';
        out += name.toUtf8() + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

QString GenericEngine::httpMessage(int status)
{
    // Gives only the reason; send() adds the engine's name through fail(). Statuses without a case
    // show their number, so 503 reads "errore 503".
    switch (status) {
    case 400:
        return QStringLiteral("richiesta rifiutata (controlla modello e lingue)");
    case 401:
    case 403:
        return QStringLiteral("chiave non valida o non autorizzata");
    case 402:
        return QStringLiteral("credito esaurito");
    case 404:
        return QStringLiteral("modello o indirizzo non trovato");
    case 429:
        return QStringLiteral("limite di richieste raggiunto");
    default:
        return QStringLiteral("errore ") + QString::number(status);
    }
}

EngineHttp::Request GenericEngine::post(const QString &addressText, const EngineInfo &info,
                                        std::chrono::milliseconds timeout, const Headers &headers,
                                        const QJsonValue &body)
{
    // Checked first, since for some engines the address is typed by the user.
    const QUrl url = address(info, addressText);
    // QJsonDocument is built from an array or an object, not from a bare value, hence the two
    // branches. A body that is neither would go out as "{}".
    const QByteArray bytes = body.isArray()
                                 ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    // The request starts out as keyed, which confines redirects to its own origin. Clients whose
    // key is optional change that on the returned request.
    EngineHttp::Request request = EngineHttp::jsonPost(url, timeout, bytes);
    for (const auto &[name, value] : headers) {
        // setHeader() refuses a value with a line break. storedKey() has already stopped such
        // keys, so what can fail here is the key or region that azure() passes on.
        if (!EngineHttp::setHeader(request, name, value))
            fail(info, QStringLiteral("chiave non valida o non autorizzata"));
    }
    return request;
}

// The request and the engine row are taken by value, so the coroutine keeps its own copies while
// it is suspended.
QCoro::Task<QByteArray> GenericEngine::send(EngineHttp::Request request, EngineInfo info,
                                            CancelToken *cancel)
{
    const EngineHttp::Response response = co_await EngineHttp::fetch(request, cancel);
    // Redirects that can be followed have been followed by now, so a 3xx status seen here is one
    // without a usable target and fails like a 4xx or 5xx.
    if (response.status < 200 || response.status > 299)
        fail(info, httpMessage(response.status));
    co_return response.body;
}

QCoro::Task<QString> GenericEngine::googleFree(EngineInfo info, QString text, Target to,
                                               Source base, CancelToken *cancel)
{
    EngineHttp::Request request =
        EngineHttp::request(address(info, EngineEndpoints::current().googleFree +
                                              QStringLiteral("/translate_a/single")),
                            15s);
    request.verb = "POST";
    request.keyed = false; // the public web endpoint takes no key
    // EngineHttp::request() sets no content type, and the body is a form, not JSON.
    request.request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // The text travels in the body, so its length does not lengthen the address. Without a known
    // source language "auto" is sent.
    request.body = form({
        {QStringLiteral("client"), QStringLiteral("gtx")},
        {QStringLiteral("sl"), base ? sourceCode(*base, info.style) : QStringLiteral("auto")},
        {QStringLiteral("tl"), targetCode(to.code, info.style)},
        {QStringLiteral("dt"), QStringLiteral("t")},
        {QStringLiteral("q"), text},
    });
    const QJsonValue reply = json(co_await send(request, info, cancel));
    const QJsonArray top = reply.toArray();
    // The translation sits in the first element, a list of segments that each begin with their
    // translated text. [[["Ciao ","Hello "],["mondo","world"]],null,"en"] gives "Ciao mondo".
    if (top.isEmpty() || !top.first().isArray())
        invalidReply(info);
    QString out;
    for (const QJsonValue &segment : top.first().toArray()) {
        // at(0) of an empty array, or of a segment that is no array, is undefined, so such
        // segments fail the isString() test and are skipped.
        const QJsonValue first = segment.toArray().at(0);
        if (segment.isArray() && first.isString())
            out += first.toString();
    }
    co_return out;
}

QCoro::Task<QString> GenericEngine::myMemory(EngineInfo info, QString text, Target to, Source base,
                                             CancelToken *cancel)
{
    // Read once before the loop, so each piece is sent with the same key even if the setting
    // changes meanwhile.
    const QString key = storedKey(info);
    // For source "en" and target "zh-Hans" this is "en|zh-CN", and without a source
    // "Autodetect|zh-CN". encoded() later turns the "|" into "%7C".
    const QString pair = (base ? sourceCode(*base, info.style) : QStringLiteral("Autodetect")) +
                         u'|' + targetCode(to.code, info.style);
    QStringList results;
    // The pieces go out one after the other, each awaited before the next, which keeps the results
    // in order. The first failure ends the whole translation; no partial text is returned.
    for (const QString &piece : chunks(text, 450)) {
        // A blank piece needs no request, but it must stay in the results or the lines after it
        // would move up.
        if (EngineHttp::withoutBlanksAndTabs(piece).isEmpty()) {
            results.append(piece);
            continue;
        }
        // Encoded by hand: a query builder would leave "+" alone and decode "%41".
        QString query =
            QStringLiteral("q=") + encoded(piece) + QStringLiteral("&langpair=") + encoded(pair);
        if (!key.isEmpty())
            query += QStringLiteral("&key=") + encoded(key);
        const QUrl url =
            address(info, EngineEndpoints::current().myMemory + QStringLiteral("/get?") + query);
        EngineHttp::Request request = EngineHttp::request(url, 15s);
        // With a key in the query, a redirect may not lead to another origin; without one it may.
        request.keyed = !key.isEmpty();
        const QJsonObject reply = json(co_await send(request, info, cancel)).toObject();
        // The limit can also be reported inside a reply whose HTTP status is a success, with the
        // code as a number or as a string. An HTTP 429 does not get this far: send() has already
        // thrown for it.
        const QJsonValue status = reply.value(QStringLiteral("responseStatus"));
        if ((status.isDouble() && status.toDouble() == 429) ||
            (status.isString() && status.toString() == u"429"))
            fail(info, QStringLiteral("limite giornaliero raggiunto"));
        const QJsonValue translated = reply.value(QStringLiteral("responseData"))
                                          .toObject()
                                          .value(QStringLiteral("translatedText"));
        if (!translated.isString())
            invalidReply(info);
        results.append(translated.toString());
    }
    // Puts back the line breaks at which chunks() split the text.
    co_return results.join(u'\n');
}

QCoro::Task<QString> GenericEngine::libre(EngineInfo info, QString text, Target to, Source base,
                                          CancelToken *cancel)
{
    QJsonObject body{
        {QStringLiteral("q"), text},
        {QStringLiteral("source"), base ? sourceCode(*base, info.style) : QStringLiteral("auto")},
        {QStringLiteral("target"), targetCode(to.code, info.style)},
        {QStringLiteral("format"), QStringLiteral("text")},
    };
    const QString key = storedKey(info);
    // The key is optional and goes into the body, so without one the field is left out rather than
    // sent empty.
    if (!key.isEmpty())
        body.insert(QStringLiteral("api_key"), key);
    // The address comes from the settings. Slashes and blanks at its ends go, so the path appended
    // below starts with a single "/". An empty address leaves just "/translate", which address()
    // refuses for its missing scheme.
    const QString base_ = EngineHttp::withoutSlashesAndBlanks(Engines::url(info));
    auto request = post(base_ + QStringLiteral("/translate"), info, 20s, {}, body);
    // Must follow post(), which returns a keyed request. The key would travel again in a
    // redirected body, so only a request without one may leave its origin.
    request.keyed = !key.isEmpty();
    const QJsonValue translated = json(co_await send(request, info, cancel))
                                      .toObject()
                                      .value(QStringLiteral("translatedText"));
    if (!translated.isString())
        invalidReply(info);
    co_return translated.toString();
}

QCoro::Task<QString> GenericEngine::googleCloud(EngineInfo info, QString text, Target to,
                                                Source base, CancelToken *cancel)
{
    QJsonObject body{
        {QStringLiteral("q"), text},
        {QStringLiteral("target"), targetCode(to.code, info.style)},
        {QStringLiteral("format"), QStringLiteral("text")},
    };
    // An unknown source is expressed by leaving the field out, not by "auto" as in libre().
    if (base)
        body.insert(QStringLiteral("source"), sourceCode(*base, info.style));
    // The key goes into the query, so it is encoded for it.
    const QString url = EngineEndpoints::current().googleCloud +
                        QStringLiteral("/language/translate/v2?key=") + encoded(storedKey(info));
    // Stays keyed, as the key is part of the address.
    const auto request = post(url, info, 20s, {}, body);
    const QJsonObject data = json(co_await send(request, info, cancel))
                                 .toObject()
                                 .value(QStringLiteral("data"))
                                 .toObject();
    // One text was sent, so only the first translation is read. A missing level yields an empty
    // object, and the string test below catches it.
    const QJsonValue translated = firstObject(data.value(QStringLiteral("translations")))
                                      .value(QStringLiteral("translatedText"));
    if (!translated.isString())
        invalidReply(info);
    co_return translated.toString();
}

QCoro::Task<QString> GenericEngine::azure(EngineInfo info, QString text, Target to, Source base,
                                          QString key, QString region, CancelToken *cancel)
{
    // Refused before anything is sent, with a clearer reason than the service's 401 would give.
    if (key.isEmpty())
        fail(info, QStringLiteral("chiave non impostata"));
    // The language codes go into the query unencoded, so they must hold only characters that may
    // stand there as they are.
    QString url = EngineEndpoints::current().azure +
                  QStringLiteral("/translate?api-version=3.0&to=") +
                  targetCode(to.code, info.style);
    if (base)
        url += QStringLiteral("&from=") + sourceCode(*base, info.style);
    Headers headers{{"Ocp-Apim-Subscription-Key", key}};
    region = EngineHttp::withoutBlanksAndTabs(region);
    // The region is optional: a blank setting means that the field is not sent at all.
    if (!region.isEmpty())
        headers.append({"Ocp-Apim-Subscription-Region", region});
    // The body is an array with one object per text, here a single one. This is why post() takes
    // either an array or an object.
    const QJsonArray body{QJsonObject{{QStringLiteral("Text"), text}}};
    const auto request = post(url, info, 20s, headers, body);
    // Two lists are nested, one entry per text and in it one per target language:
    // [{"translations":[{"text":"Ciao"}]}] gives "Ciao".
    const QJsonValue translated =
        firstObject(firstObject(json(co_await send(request, info, cancel)))
                        .value(QStringLiteral("translations")))
            .value(QStringLiteral("text"));
    if (!translated.isString())
        invalidReply(info);
    co_return translated.toString();
}

QCoro::Task<QString> GenericEngine::anthropic(EngineInfo info, QString text, Target to, Source name,
                                              CancelToken *cancel)
{
    // The instructions go into "system" and the user message holds the text alone, so the two are
    // not mixed in one string.
    const QJsonObject body{
        {QStringLiteral("model"), storedModel(info)},
        {QStringLiteral("max_tokens"), 4096},
        {QStringLiteral("temperature"), 0.2},
        {QStringLiteral("system"), systemPrompt(to, name)},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), text}}}},
    };
    const Headers headers{{"x-api-key", storedKey(info)},
                          {"anthropic-version", QStringLiteral("2023-06-01")}};
    const auto request = post(EngineEndpoints::current().anthropic + QStringLiteral("/v1/messages"),
                              info, 40s, headers, body);
    const QJsonValue content =
        json(co_await send(request, info, cancel)).toObject().value(QStringLiteral("content"));
    // Only the list itself is required. An empty one, or one whose blocks hold no text, joins to
    // an empty string, which translate() reports as "risposta vuota".
    if (!content.isArray())
        invalidReply(info);
    co_return joinedTexts(content.toArray(), QStringLiteral("text"));
}

QCoro::Task<QString> GenericEngine::gemini(EngineInfo info, QString text, Target to, Source name,
                                           CancelToken *cancel)
{
    // Instructions and text are wrapped in the same shape: a list with one object holding "text".
    const auto textParts = [](const QString &value) {
        return QJsonArray{QJsonObject{{QStringLiteral("text"), value}}};
    };
    const QJsonObject body{
        {QStringLiteral("systemInstruction"),
         QJsonObject{{QStringLiteral("parts"), textParts(systemPrompt(to, name))}}},
        {QStringLiteral("contents"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("parts"), textParts(text)}}}},
        {QStringLiteral("generationConfig"), QJsonObject{{QStringLiteral("temperature"), 0.2}}},
    };
    // The model is one path segment: a "/" or "?" in it stays inside.
    const QString url = EngineEndpoints::current().gemini + QStringLiteral("/v1beta/models/") +
                        encoded(storedModel(info)) + QStringLiteral(":generateContent");
    // The key goes into a header, not into the address as in googleCloud(), so it needs no
    // encoding.
    const auto request = post(url, info, 40s, {{"x-goog-api-key", storedKey(info)}}, body);
    const QJsonValue candidates =
        json(co_await send(request, info, cancel)).toObject().value(QStringLiteral("candidates"));
    const QJsonValue parts = firstObject(candidates)
                                 .value(QStringLiteral("content"))
                                 .toObject()
                                 .value(QStringLiteral("parts"));
    // No candidate, or a first one without a list of parts, is an invalid reply. An empty list of
    // parts passes and ends as "risposta vuota" in translate().
    if (candidates.toArray().isEmpty() || !parts.isArray())
        invalidReply(info);
    co_return joinedTexts(parts.toArray(), QStringLiteral("text"));
}

QCoro::Task<QString> GenericEngine::openAI(EngineInfo info, QString text, Target to, Source name,
                                           CancelToken *cancel)
{
    const QString model = storedModel(info);
    // The catalogue may have no default model for an engine, so an empty one is caught here,
    // before a request is built.
    if (model.isEmpty())
        fail(info, QStringLiteral("modello non impostato"));
    const QString key = storedKey(info);
    Headers headers;
    // Without a key there is no Authorization field at all, rather than a "Bearer " with nothing
    // after it, so servers that need no key can be used.
    if (!key.isEmpty())
        headers.append({"Authorization", QStringLiteral("Bearer ") + key});
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("temperature"), 0.2},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                {QStringLiteral("content"), systemPrompt(to, name)}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), text}}}},
    };
    // The address from the settings must already hold any version part: one ending in "/v1/" is
    // called at "/v1/chat/completions".
    const QString base = EngineHttp::withoutSlashesAndBlanks(Engines::url(info));
    auto request = post(base + QStringLiteral("/chat/completions"), info, 40s, headers, body);
    // A server called without a key may redirect to another origin; with a key it may not.
    request.keyed = !key.isEmpty();
    const QJsonValue content =
        firstObject(
            json(co_await send(request, info, cancel)).toObject().value(QStringLiteral("choices")))
            .value(QStringLiteral("message"))
            .toObject()
            .value(QStringLiteral("content"));
    // {"choices":[{"message":{"content":"Ciao"}}]} gives "Ciao". An empty list of choices or a
    // null content is no string and so counts as an invalid reply.
    if (!content.isString())
        invalidReply(info);
    co_return content.toString();
}
