/*
 * Turns text into speech audio through one of several online services or a server of the user's
 * own, and lists the voices they offer. A service is a plain record from a fixed table, and its id
 * selects the branch that builds the request, the names of its stored settings and the entry of
 * its key. Both coroutines first gather key, voice and region from those settings, then pass
 * through makeRequest, which checks address and headers, and send, which awaits the reply and
 * checks its status. Problems found on this path are thrown as EngineError with an Italian message
 * that names the service. The coroutines take their arguments by value, because they are suspended
 * while the caller's own objects may go away.
 */
#include "Reader/CloudVoice.h"

#include "Reader/Voices.h"
#include "engines/EngineEndpoints.h"
#include "engines/EngineError.h"
#include "engines/EngineHttp.h"
#include "engines/Keychain.h"
#include "engines/TransportError.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <utility>

using namespace std::chrono_literals;

namespace {

using Headers = QList<std::pair<QByteArray, QString>>;

constexpr std::chrono::milliseconds synthTimeout = 40s;
// Three times the limit of the online services, as the user's own server may run on a much slower
// computer.
constexpr std::chrono::milliseconds customSynthTimeout = 120s;
constexpr std::chrono::milliseconds listTimeout = 20s;

// Being noreturn, it lets callers use a checked value straight after the test, as makeRequest does
// with *url, and lets synth end without a co_return.
[[noreturn]] void fail(const QString &message)
{
    throw EngineError(message);
}

QString withoutBlanks(const QString &text)
{
    return EngineHttp::withoutBlanksAndTabs(text);
}

// A POST (with a body) or GET to `address` carrying `headers`.
EngineHttp::Request makeRequest(const QString &address, const CloudVoiceInfo &service,
                                const Headers &headers, std::chrono::milliseconds timeout,
                                const QByteArray &body = {}, bool post = true)
{
    // The address of the user's own server comes from a stored setting, so it can be malformed;
    // this is where that shows up, before any connection is tried.
    const std::optional<QUrl> url = EngineHttp::parse(address);
    if (!url)
        fail(service.name + u": indirizzo non valido"_qs);
    EngineHttp::Request request = EngineHttp::request(*url, timeout);
    if (post) {
        request.verb = "POST";
        request.body = body;
        request.maxBody = EngineHttp::audioCap; // only speech is posted: audio comes back
    }
    for (const auto &[name, value] : headers) {
        // Only a key can hold a line break here; it is never sent.
        if (!EngineHttp::setHeader(request, name, value))
            fail(service.name + u": chiave non valida o non autorizzata"_qs);
    }
    return request;
}

// The request and name are parameters by value, so they live in the coroutine's frame across the
// await. A transport failure is rethrown as an EngineError, so callers see one kind of error
// whether the service could not be reached or answered with a bad status.
QCoro::Task<QByteArray> send(EngineHttp::Request request, QString name)
{
    EngineHttp::Response response;
    try {
        auto call = EngineHttp::fetch(std::move(request), nullptr);
        response = co_await std::move(call);
    } catch (const TransportError &) {
        fail(name + u": non raggiungibile"_qs);
    }
    // Any 2xx status counts as success. Otherwise the reply body is dropped and the text comes
    // from the status alone: 429 from OpenAI becomes "OpenAI: limite di richieste raggiunto".
    if (response.status < 200 || response.status > 299)
        fail(name + u": "_qs + CloudVoice::message(response.status));
    co_return response.body;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The region becomes the first label of a host name.
bool isHostLabel(const QString &region)
{
    // Only ASCII letters, digits and the hyphen pass: a dot, slash or colon would change the host
    // that the request, with its key, is sent to. An empty region passes too, so callers must rule
    // that out first, as synth and listVoices do.
    return std::all_of(region.begin(), region.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-';
    });
}

QString azureBase(const CloudVoiceInfo &service, const QString &region)
{
    if (!isHostLabel(region))
        fail(service.name + u": indirizzo non valido"_qs);
    // QString(...) makes a copy, because replace() edits in place and the endpoint template is
    // needed unchanged for the next call.
    return QString(EngineEndpoints::current().azureSpeech).replace(u"{region}"_qs, region);
}

QString xmlEscaped(const QString &text)
{
    QString out = text;
    // The ampersand must be replaced first. Done last, it would escape the entities just written,
    // turning "<" into "&amp;lt;" instead of "&lt;".
    out.replace(u'&', u"&amp;"_qs);
    out.replace(u'<', u"&lt;"_qs);
    out.replace(u'>', u"&gt;"_qs);
    return out;
}

// Attribute values sit between single quotes.
QString attributeEscaped(const QString &text)
{
    // The quote is replaced after xmlEscaped, so the ampersand of "&apos;" is not escaped again.
    return xmlEscaped(text).replace(u'\'', u"&apos;"_qs);
}

// Text order: Unicode scalar values after canonical normalisation.
bool textLess(const QString &a, const QString &b)
{
    // Normalising makes a precomposed "é" equal to "e" plus a combining accent. Comparing UCS-4
    // rather than QString's UTF-16 units matters above U+FFFF: U+1F600 starts with the unit D83D
    // and would sort before U+FF21, although its scalar value is larger.
    return a.normalized(QString::NormalizationForm_C).toUcs4() <
           b.normalized(QString::NormalizationForm_C).toUcs4();
}

// Sort key for Google's voices, lower first, read from the voice family in the name:
// "it-IT-Neural2-A" gives 2 and "it-IT-Wavenet-A" gives 3. The first match wins, and a name
// without a listed family goes last with 4.
int googleRank(const QString &name)
{
    if (name.contains(u"Chirp"))
        return 0;
    if (name.contains(u"Studio"))
        return 1;
    if (name.contains(u"Neural2"))
        return 2;
    if (name.contains(u"Wavenet"))
        return 3;
    return 4;
}

// The words for female and male are parameters because the services spell them differently:
// "FEMALE" at Google, "Female" at Azure. "it-IT-ElsaNeural" with "Female" becomes
// "it-IT-ElsaNeural · donna"; a missing, non-string or other value leaves the bare id.
QString genderLabel(const QString &id, const QJsonValue &gender, QStringView female,
                    QStringView male)
{
    const QString label = id + u" · "_qs;
    if (gender.isString() && gender.toString() == female)
        return label + u"donna"_qs;
    if (gender.isString() && gender.toString() == male)
        return label + u"uomo"_qs;
    return id;
}

// The array of objects the reply holds: the top level itself, or its member `member`.
std::optional<QList<QJsonObject>> objects(const QByteArray &body, const QString &member)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    QJsonValue list;
    if (member.isEmpty()) {
        if (!document.isArray())
            return std::nullopt;
        list = document.array();
    } else {
        if (!document.isObject())
            return std::nullopt;
        // A missing member gives an undefined value, which the isArray() test below rejects, so a
        // reply without the list counts as invalid and not as an empty list.
        list = document.object().value(member);
    }
    if (!list.isArray())
        return std::nullopt;
    QList<QJsonObject> out;
    for (const QJsonValue &element : list.toArray()) {
        // One element that is not an object rejects the whole reply. Missing or mistyped fields
        // inside an object are left to listVoices, which skips just that voice.
        if (!element.isObject())
            return std::nullopt;
        out.append(element.toObject());
    }
    return out;
}

// Asks for a voice list (GET, the key in one header) and reads the array of objects it holds.
QCoro::Task<QList<QJsonObject>> fetchObjects(QString address, CloudVoiceInfo service,
                                             QByteArray keyHeader, QString key, QString member,
                                             QString invalid)
{
    // With post false, the verb, body and size limit set by EngineHttp::request stay as they are;
    // the audio limit applies to speech requests only.
    auto request =
        makeRequest(address, service, {{keyHeader, key}}, listTimeout, {}, /*post=*/false);
    auto call = send(std::move(request), service.name);
    const QByteArray reply = co_await std::move(call);
    // An empty array is a valid reply and gives an empty list; only an unreadable or wrongly
    // shaped one raises the caller's message.
    const std::optional<QList<QJsonObject>> found = objects(reply, member);
    if (!found)
        fail(invalid);
    co_return *found;
}

// For services whose voice names are also what the user sees: id and label are the same text.
QList<CloudVoice::VoiceOption> namesAsOptions(const QStringList &names)
{
    QList<CloudVoice::VoiceOption> out;
    for (const QString &name : names)
        out.append({name, name});
    return out;
}

} // namespace

// The table is built on first use and then shared by reference. Its records are filled by
// position, so a new field must be added to each of them in the right place. An id is also part of
// the stored setting and key names ("tts.openai.model"), so renaming one loses what the user
// saved. A new service needs a branch in synth, which otherwise fails for it, and one in
// listVoices, which otherwise returns no voices.
const QList<CloudVoiceInfo> &CloudVoice::all()
{
    static const QList<CloudVoiceInfo> services{
        {u"elevenlabs"_qs, u"ElevenLabs"_qs,
         u"Le voci più umane. Piano gratuito molto limitato; poi a pagamento. Clonazione della "
         "TUA voce possibile dal loro sito."_qs,
         u"https://elevenlabs.io/app/settings/api-keys"_qs, u"Xb0oD3SNJBwFhNYLs5s5"_qs,
         u"eleven_multilingual_v2"_qs, u"ID della voce"_qs,
         u"Nel piano gratuito si possono usare solo le voci «predefinite» dell'account "
         "(l'elenco qui sopra mostra quelle disponibili). Modello «eleven_flash_v2_5» = più "
         "veloce ed economico."_qs,
         false, false, false, QString(), std::nullopt},
        {u"openai"_qs, u"OpenAI"_qs,
         u"A pagamento, costo per uso, molto semplice. Parla bene l'italiano."_qs,
         u"https://platform.openai.com/api-keys"_qs, u"coral"_qs, u"gpt-4o-mini-tts"_qs, u"Voce"_qs,
         u"alloy, ash, ballad, coral, echo, fable, nova, onyx, sage, shimmer, verse."_qs, false,
         false, false, QString(), u"openai"_qs},
        {u"google"_qs, u"Google Cloud"_qs, u"Piano gratuito con limiti, poi a pagamento."_qs,
         u"https://cloud.google.com/text-to-speech"_qs, QString(), QString(),
         u"Nome della voce (facoltativo)"_qs,
         u"Es. it-IT-Neural2-A. Vuoto = voce standard della lingua. Deve corrispondere alla "
         "lingua del testo."_qs,
         false, false, false, QString(), u"google"_qs},
        {u"azure"_qs, u"Microsoft Azure"_qs,
         u"Piano gratuito con limiti, poi a pagamento. Molte voci neurali in italiano."_qs,
         u"https://azure.microsoft.com/products/ai-services/text-to-speech"_qs, QString(),
         QString(), u"Nome della voce (facoltativo)"_qs,
         u"Es. it-IT-ElsaNeural. Vuoto = una voce neurale predefinita per ogni lingua."_qs, true,
         false, false, QString(), u"microsoft"_qs},
        {u"custom"_qs, u"Server vocale tuo (compatibile OpenAI)"_qs,
         u"Un server vocale che gira su un altro computer tuo o in locale e parla come OpenAI: "
         "per esempio Kokoro-FastAPI. Gratuito, il testo resta in casa tua."_qs,
         QString(), QString(), u"kokoro"_qs, u"Voce (facoltativa)"_qs,
         u"Vuota = per un server Kokoro si sceglie da sola la voce giusta per ogni lingua. "
         "Altrimenti scrivi il nome di una voce del tuo server."_qs,
         false, true, true, u"http://homeserver.local:8880/v1"_qs, std::nullopt},
    };
    return services;
}

// Returns a copy, or nullopt for an id that is not in the table, for example one left in old
// settings.
std::optional<CloudVoiceInfo> CloudVoice::byID(const QString &id)
{
    for (const CloudVoiceInfo &service : all()) {
        if (service.id == id)
            return service;
    }
    return std::nullopt;
}

// A fixed list, returned by listVoices without asking the service. The OpenAI record in all()
// spells out the same names in its hint, so change both together.
const QStringList &CloudVoice::openAIVoices()
{
    static const QStringList voices{u"alloy"_qs, u"ash"_qs,     u"ballad"_qs, u"coral"_qs,
                                    u"echo"_qs,  u"fable"_qs,   u"nova"_qs,   u"onyx"_qs,
                                    u"sage"_qs,  u"shimmer"_qs, u"verse"_qs};
    return voices;
}

// Maps a base language code to the locale sent to Google. Lookups for a language not listed fall
// back to "en-US" at the call sites, not here.
const QHash<QString, QString> &CloudVoice::googleLocale()
{
    static const QHash<QString, QString> table{
        {u"it"_qs, u"it-IT"_qs}, {u"en"_qs, u"en-US"_qs}, {u"fr"_qs, u"fr-FR"_qs},
        {u"es"_qs, u"es-ES"_qs}, {u"pt"_qs, u"pt-PT"_qs}, {u"de"_qs, u"de-DE"_qs},
        {u"nl"_qs, u"nl-NL"_qs}, {u"pl"_qs, u"pl-PL"_qs}, {u"ru"_qs, u"ru-RU"_qs},
        {u"ja"_qs, u"ja-JP"_qs}, {u"ko"_qs, u"ko-KR"_qs}, {u"zh"_qs, u"cmn-CN"_qs},
        {u"ar"_qs, u"ar-XA"_qs}, {u"tr"_qs, u"tr-TR"_qs}, {u"uk"_qs, u"uk-UA"_qs},
        {u"hi"_qs, u"hi-IN"_qs}, {u"sv"_qs, u"sv-SE"_qs}, {u"el"_qs, u"el-GR"_qs},
    };
    return table;
}

const QHash<QString, QString> &CloudVoice::azureLocale()
{
    static const QHash<QString, QString> table = [] {
        // Starts from Google's table and overrides the two locales that Azure names differently:
        // "zh" turns from cmn-CN into zh-CN and "ar" from ar-XA into ar-SA. A language added to
        // googleLocale therefore appears here too, but still needs a voice in azureVoice. The
        // insertions change the copy, not Google's table.
        QHash<QString, QString> out = googleLocale();
        out.insert(u"zh"_qs, u"zh-CN"_qs);
        out.insert(u"ar"_qs, u"ar-SA"_qs);
        return out;
    }();
    return table;
}

// Voice used when none is chosen for the language. It covers the same languages as azureLocale,
// and each name begins with that table's locale for its language; keep the two in step, because
// synth sends both in one request.
const QHash<QString, QString> &CloudVoice::azureVoice()
{
    static const QHash<QString, QString> table{
        {u"it"_qs, u"it-IT-ElsaNeural"_qs},     {u"en"_qs, u"en-US-AvaMultilingualNeural"_qs},
        {u"fr"_qs, u"fr-FR-DeniseNeural"_qs},   {u"es"_qs, u"es-ES-ElviraNeural"_qs},
        {u"pt"_qs, u"pt-PT-RaquelNeural"_qs},   {u"de"_qs, u"de-DE-KatjaNeural"_qs},
        {u"nl"_qs, u"nl-NL-ColetteNeural"_qs},  {u"pl"_qs, u"pl-PL-ZofiaNeural"_qs},
        {u"ru"_qs, u"ru-RU-SvetlanaNeural"_qs}, {u"ja"_qs, u"ja-JP-NanamiNeural"_qs},
        {u"ko"_qs, u"ko-KR-SunHiNeural"_qs},    {u"zh"_qs, u"zh-CN-XiaoxiaoNeural"_qs},
        {u"ar"_qs, u"ar-SA-ZariyahNeural"_qs},  {u"tr"_qs, u"tr-TR-EmelNeural"_qs},
        {u"uk"_qs, u"uk-UA-PolinaNeural"_qs},   {u"hi"_qs, u"hi-IN-SwaraNeural"_qs},
        {u"sv"_qs, u"sv-SE-SofieNeural"_qs},    {u"el"_qs, u"el-GR-AthinaNeural"_qs},
    };
    return table;
}

// Reads the setting "tts.<id>.<name>". The optional keeps "nothing stored" apart from a stored
// empty text, so value_or at the call sites supplies a default only in the first case.
std::optional<QString> CloudVoice::ud(const CloudVoiceInfo &service, const QString &name)
{
    return UserDefaults::standard().stringValue(u"tts."_qs + service.id + u'.' + name);
}

// The key saved for speech comes first. Without one, a service that names a partner in
// sharesKeyWith uses the key stored for that translation engine, so Azure speech falls back to
// "eng.microsoft". An empty result means no key, which callers judge by keyOptional.
QString CloudVoice::key(const CloudVoiceInfo &service)
{
    const QString own = Keychain::get(u"tts."_qs + service.id).value_or(QString());
    if (!own.isEmpty())
        return withoutBlanks(own);
    if (service.sharesKeyWith)
        return withoutBlanks(
            Keychain::get(u"eng."_qs + *service.sharesKeyWith).value_or(QString()));
    return {};
}

// The region set for speech wins; a service with hasRegion then falls back to the one stored for
// the Microsoft engine, just as key() falls back to that engine's key.
QString CloudVoice::region(const CloudVoiceInfo &service)
{
    const QString own = withoutBlanks(ud(service, u"region"_qs).value_or(QString()));
    if (!own.isEmpty())
        return own;
    if (service.hasRegion)
        return withoutBlanks(
            UserDefaults::standard().stringValue(u"eng.microsoft.region"_qs).value_or(QString()));
    return {};
}

// Checks the stored settings only and contacts no service, so a key that is present but wrong
// still counts as usable. The user's own server needs just an address, since its key is optional.
bool CloudVoice::usable(const CloudVoiceInfo &service)
{
    if (!service.keyOptional && key(service).isEmpty())
        return false;
    if (service.hasRegion && region(service).isEmpty())
        return false;
    // The address is stripped in the same way as in synth, so one made only of slashes or blanks
    // counts as missing.
    if (service.hasURL &&
        EngineHttp::withoutSlashesAndBlanks(ud(service, u"url"_qs).value_or(service.defaultURL))
            .isEmpty())
        return false;
    return true;
}

// Looks for a voice set for this very language, then for the service's general one, then for its
// default. An empty result means that synth should pick a voice itself or, for ElevenLabs, fail.
QString CloudVoice::voiceFor(const CloudVoiceInfo &service, const QString &lang)
{
    const QString perLanguage = UserDefaults::standard()
                                    .stringValue(u"tts."_qs + service.id + u".voice."_qs + lang)
                                    .value_or(QString());
    // A voice stored for the language is taken at its word; the language check below applies to
    // the general voice only.
    if (!perLanguage.isEmpty())
        return withoutBlanks(perLanguage);
    const QString voice = withoutBlanks(ud(service, u"voice"_qs).value_or(service.defaultVoice));
    if (service.id == u"google" || service.id == u"azure") {
        // Google and Azure names begin with their language, so a general voice is used only for
        // texts in that language. "it-IT-ElsaNeural" splits into "it", "IT" and "ElsaNeural": it
        // is kept for "it", while for "en" the result is empty and synth takes the default for
        // English.
        const QStringList pieces = voice.split(u'-', Qt::SkipEmptyParts);
        if (Voices::base(pieces.isEmpty() ? QString() : pieces.first()) != lang)
            return {};
    }
    return voice;
}

// Gives the reason without the service's name, which send puts in front. A status without its own
// text shows its number: 503 becomes "errore 503".
QString CloudVoice::message(int status)
{
    switch (status) {
    case 400:
    case 422:
        return u"richiesta rifiutata (controlla chiave, voce e modello)"_qs;
    case 401:
    case 403:
        return u"chiave non valida o non autorizzata"_qs;
    case 402:
        return u"credito esaurito"_qs;
    case 404:
        return u"voce o modello non trovato"_qs;
    case 429:
        return u"limite di richieste raggiunto"_qs;
    default:
        return u"errore "_qs + QString::number(status);
    }
}

// Returns the audio bytes as MP3, the format requested in every branch. Key, voice and model are
// read anew on each call, so a changed setting applies from the next request. The checks for
// missing settings come before the request, so they fail without network traffic.
QCoro::Task<QByteArray> CloudVoice::synth(CloudVoiceInfo service, QString text, QString lang)
{
    const QString key = CloudVoice::key(service);
    if (key.isEmpty() && !service.keyOptional)
        fail(service.name + u": chiave non impostata"_qs);
    const QString voice = voiceFor(service, lang);
    // A stored model that is blank passes value_or and arrives here empty, which is why the
    // branches below test for empty again and name their default.
    const QString model = withoutBlanks(ud(service, u"model"_qs).value_or(service.defaultModel));
    const EngineEndpoints &hosts = EngineEndpoints::current();
    const QString &name = service.name;

    if (service.id == u"elevenlabs") {
        if (voice.isEmpty())
            fail(u"ElevenLabs: voce non impostata"_qs);
        // The voice is one path segment, whatever it holds.
        const QString address = hosts.elevenLabs + u"/v1/text-to-speech/"_qs +
                                QString::fromLatin1(QUrl::toPercentEncoding(voice)) +
                                u"?output_format=mp3_44100_128"_qs;
        // The language is not sent to ElevenLabs; here lang only served to choose the voice.
        const QJsonObject body{
            {u"text"_qs, text},
            {u"model_id"_qs, model.isEmpty() ? u"eleven_multilingual_v2"_qs : model}};
        auto request = makeRequest(address, service,
                                   {{"xi-api-key", key},
                                    {"Content-Type", u"application/json"_qs},
                                    {"Accept", u"audio/mpeg"_qs}},
                                   synthTimeout, compact(body));
        auto call = send(std::move(request), name);
        co_return co_await std::move(call);
    }

    if (service.id == u"openai") {
        const QJsonObject body{{u"model"_qs, model.isEmpty() ? u"gpt-4o-mini-tts"_qs : model},
                               {u"voice"_qs, voice.isEmpty() ? u"coral"_qs : voice},
                               {u"input"_qs, text},
                               {u"response_format"_qs, u"mp3"_qs}};
        auto request = makeRequest(
            hosts.openAI + u"/v1/audio/speech"_qs, service,
            {{"Authorization", u"Bearer "_qs + key}, {"Content-Type", u"application/json"_qs}},
            synthTimeout, compact(body));
        auto call = send(std::move(request), name);
        co_return co_await std::move(call);
    }

    if (service.id == u"google") {
        // A chosen voice decides the language code, so that the two agree: "it-IT-Neural2-A" gives
        // "it-IT" from its first two pieces. Without a voice the code comes from the table, and
        // the name is left out of the request so that Google picks the voice.
        const QStringList pieces = voice.split(u'-', Qt::SkipEmptyParts);
        const QString languageCode = voice.isEmpty() ? googleLocale().value(lang, u"en-US"_qs)
                                                     : QStringList(pieces.mid(0, 2)).join(u'-');
        QJsonObject voiceObject{{u"languageCode"_qs, languageCode}};
        if (!voice.isEmpty())
            voiceObject.insert(u"name"_qs, voice);
        const QJsonObject body{{u"input"_qs, QJsonObject{{u"text"_qs, text}}},
                               {u"voice"_qs, voiceObject},
                               {u"audioConfig"_qs, QJsonObject{{u"audioEncoding"_qs, u"MP3"_qs}}}};
        auto request =
            makeRequest(hosts.googleSpeech + u"/v1/text:synthesize"_qs, service,
                        {{"X-Goog-Api-Key", key}, {"Content-Type", u"application/json"_qs}},
                        synthTimeout, compact(body));
        auto call = send(std::move(request), name);
        const QByteArray reply = co_await std::move(call);
        // Unlike the other services, Google wraps the audio in JSON as base64 text. A reply that
        // is not JSON gives a null document, from which the lookups below yield empty values
        // without failing, so one test afterwards covers every bad shape. Decoding aborts on an
        // invalid character instead of skipping it, which would pass on damaged audio.
        const QJsonDocument document = QJsonDocument::fromJson(reply);
        const QJsonValue audio = document.object().value(u"audioContent"_qs);
        const auto decoded = QByteArray::fromBase64Encoding(
            audio.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!document.isObject() || !audio.isString() || !decoded)
            fail(u"Google Cloud: risposta non valida"_qs);
        co_return decoded.decoded;
    }

    if (service.id == u"azure") {
        const QString region = CloudVoice::region(service);
        // Must come before azureBase, whose label check accepts an empty region.
        if (region.isEmpty())
            fail(u"Azure: regione non impostata"_qs);
        const QString locale = azureLocale().value(lang, u"en-US"_qs);
        const QString chosen =
            voice.isEmpty() ? azureVoice().value(lang, u"en-US-AvaMultilingualNeural"_qs) : voice;
        // The request body is XML, so the text must be escaped: "a < b" is sent as "a &lt; b", and
        // markup in it is read as words, not as SSML. The voice can come from the user's settings
        // and is escaped for its quoted attribute.
        const QString ssml = u"<speak version='1.0' xml:lang='"_qs + attributeEscaped(locale) +
                             u"'><voice name='"_qs + attributeEscaped(chosen) + u"'>"_qs +
                             xmlEscaped(text) + u"</voice></speak>"_qs;
        auto request =
            makeRequest(azureBase(service, region) + u"/cognitiveservices/v1"_qs, service,
                        {{"Ocp-Apim-Subscription-Key", key},
                         {"Content-Type", u"application/ssml+xml"_qs},
                         {"X-Microsoft-OutputFormat", u"audio-24khz-48kbitrate-mono-mp3"_qs},
                         {"User-Agent", u"Velmoranth"_qs}},
                        synthTimeout, ssml.toUtf8());
        auto call = send(std::move(request), name);
        co_return co_await std::move(call);
    }

    if (service.id == u"custom") {
        // An empty voice is replaced by the Kokoro default for the language, or by "af_heart" for
        // a language without one. A server with other voices therefore needs its voice set by the
        // user.
        const QString chosen =
            voice.isEmpty() ? Voices::kokoroDefaults().value(lang, u"af_heart"_qs) : voice;
        Headers headers{{"Content-Type", u"application/json"_qs}};
        // The header is left out when there is no key, rather than sent as "Bearer" with nothing
        // after it.
        if (!key.isEmpty())
            headers.append({"Authorization", u"Bearer "_qs + key});
        // Trailing slashes would double up with the path added below. The stored base already
        // includes the version part, as the default does, so only "/audio/speech" follows, unlike
        // in the OpenAI branch.
        const QString base = EngineHttp::withoutSlashesAndBlanks(
            ud(service, u"url"_qs).value_or(service.defaultURL));
        const QJsonObject body{{u"model"_qs, model.isEmpty() ? u"kokoro"_qs : model},
                               {u"voice"_qs, chosen},
                               {u"input"_qs, text},
                               {u"response_format"_qs, u"mp3"_qs}};
        auto request = makeRequest(base + u"/audio/speech"_qs, service, headers, customSynthTimeout,
                                   compact(body));
        auto call = send(std::move(request), name);
        co_return co_await std::move(call);
    }

    // Reached only by a record whose id has no branch above.
    fail(name + u": non gestito"_qs);
}

QCoro::Task<QList<CloudVoice::VoiceOption>> CloudVoice::listVoices(CloudVoiceInfo service,
                                                                   QString lang)
{
    const QString key = CloudVoice::key(service);
    const EngineEndpoints &hosts = EngineEndpoints::current();
    QList<VoiceOption> out;

    // These two lists are built in, so they work without a key or a connection. The one for the
    // user's own server holds Kokoro voices for the language and does not ask the server which
    // ones it has.
    if (service.id == u"openai")
        co_return namesAsOptions(openAIVoices());
    if (service.id == u"custom")
        co_return namesAsOptions(Voices::kokoroVoices(lang, Voices::builtinKokoroVoices()));

    if (service.id == u"elevenlabs") {
        if (key.isEmpty())
            fail(u"ElevenLabs: chiave non impostata"_qs);
        auto fetch = fetchObjects(hosts.elevenLabs + u"/v1/voices"_qs, service, "xi-api-key", key,
                                  u"voices"_qs, u"ElevenLabs: risposta non valida"_qs);
        const QList<QJsonObject> voices = co_await std::move(fetch);
        for (const QJsonObject &voice : voices) {
            const QJsonValue id = voice.value(u"voice_id"_qs);
            const QJsonValue voiceName = voice.value(u"name"_qs);
            // A voice without a text id or name is skipped, so one odd entry does not cost the
            // user the rest of the list.
            if (!id.isString() || !voiceName.isString())
                continue;
            // The label uses the same " · " separator throughout, and a category other than
            // "premade" is appended: "Anna - calm" in category "cloned" shows as "Anna · calm ·
            // cloned". The language is not used to filter this list.
            QString label = voiceName.toString().replace(u" - "_qs, u" · "_qs);
            const QJsonValue category = voice.value(u"category"_qs);
            if (category.isString() && category.toString() != u"premade")
                label += u" · "_qs + category.toString();
            out.append({id.toString(), label});
        }
        co_return out;
    }

    if (service.id == u"google") {
        if (key.isEmpty())
            fail(u"Google Cloud: chiave non impostata"_qs);
        // Google filters by language itself, so the reply needs no check here. A language missing
        // from the table lists the en-US voices, the same fallback that synth uses.
        const QString languageCode = googleLocale().value(lang, u"en-US"_qs);
        auto fetch = fetchObjects(hosts.googleSpeech + u"/v1/voices?languageCode="_qs +
                                      QString::fromLatin1(QUrl::toPercentEncoding(languageCode)),
                                  service, "X-Goog-Api-Key", key, u"voices"_qs,
                                  u"Google Cloud: risposta non valida"_qs);
        const QList<QJsonObject> voices = co_await std::move(fetch);
        for (const QJsonObject &voice : voices) {
            const QJsonValue voiceName = voice.value(u"name"_qs);
            if (voiceName.isString())
                out.append({voiceName.toString(),
                            genderLabel(voiceName.toString(), voice.value(u"ssmlGender"_qs),
                                        u"FEMALE", u"MALE")});
        }
        // Orders by voice family first and by name within a family, so all Neural2 voices come
        // before any Wavenet one.
        std::stable_sort(out.begin(), out.end(), [](const VoiceOption &a, const VoiceOption &b) {
            const int ra = googleRank(a.id);
            const int rb = googleRank(b.id);
            return ra != rb ? ra < rb : textLess(a.id, b.id);
        });
        co_return out;
    }

    if (service.id == u"azure") {
        const QString region = CloudVoice::region(service);
        if (key.isEmpty() || region.isEmpty())
            fail(u"Azure: servono chiave e regione"_qs);
        // The empty member name tells objects() that the reply is itself the array, with no object
        // around it.
        auto fetch = fetchObjects(azureBase(service, region) + u"/cognitiveservices/voices/list"_qs,
                                  service, "Ocp-Apim-Subscription-Key", key, QString(),
                                  u"Azure: risposta non valida"_qs);
        const QList<QJsonObject> voices = co_await std::move(fetch);
        for (const QJsonObject &voice : voices) {
            const QJsonValue shortName = voice.value(u"ShortName"_qs);
            const QJsonValue locale = voice.value(u"Locale"_qs);
            // The address carries no language, so the filter is applied here, on the base
            // language: for "en" every regional variant of English is kept.
            if (!shortName.isString() || !locale.isString() ||
                Voices::base(locale.toString()) != lang)
                continue;
            out.append(
                {shortName.toString(),
                 genderLabel(shortName.toString(), voice.value(u"Gender"_qs), u"Female", u"Male")});
        }
        std::stable_sort(out.begin(), out.end(), [](const VoiceOption &a, const VoiceOption &b) {
            return textLess(a.id, b.id);
        });
        co_return out;
    }

    // An id without a branch gives an empty list, whereas synth throws for it.
    co_return out;
}
