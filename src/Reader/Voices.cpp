/*
 * Holds the fixed tables of languages and local voices, and selects, orders and labels the system
 * voices of a language. The tables are built on first use and returned by reference. System voices
 * come from a replaceable function that is asked again whenever systemVoices is called without a
 * list, and bestSystemVoice relies on the order that call gives. Language codes are expected as
 * base() returns them, lower case and without a region, because the selection compares them
 * exactly.
 */
#include "Reader/Voices.h"

#include "engines/Target.h"
#include "platform/EspeakSystemVoice.h"

#include <QStringList>

#include <unicode/uloc.h>

#include <algorithm>

namespace {

// The Italian name of a region ("GB", "419"), from ICU's locale data; empty when unknown.
QString regionName(const QString &region)
{
    // "und" is the undetermined language, so only the region matters: "gb" is looked up as und_GB.
    const QByteArray locale = "und_" + region.toUpper().toLatin1();
    UChar name[96];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(locale.constData(), "it", name, 96, &status);
    // The default warning means ICU found no Italian name. A name of exactly 96 units has no
    // terminator, which does no harm because the length is passed on below.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0 || length > 96)
        return {};
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(name), length);
    // ICU hands back the code itself for a region it cannot name, so an echo counts as unknown.
    return text.compare(region, Qt::CaseInsensitive) == 0 ? QString() : text;
}

bool isRegion(const QString &subtag)
{
    // Region subtags are two letters or three digits, as in "gb" or "419"; a single "x" or a
    // longer variant fails both tests.
    const bool letters = subtag.size() == 2 && subtag.at(0).isLetter() && subtag.at(1).isLetter();
    const bool digits = subtag.size() == 3 && std::all_of(subtag.begin(), subtag.end(),
                                                          [](QChar c) { return c.isDigit(); });
    return letters || digits;
}

} // namespace

QString Voices::base(const QString &code)
{
    // "en-GB" gives "en". Only hyphens split, so callers holding "en_GB" must replace the
    // underscore first. A code with no pieces, such as an empty one, is returned itself in lower
    // case.
    const QStringList pieces = code.split(u'-', Qt::SkipEmptyParts);
    return (pieces.isEmpty() ? code : pieces.first()).toLower();
}

const QHash<QString, QString> &Voices::languageNames()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("en"), QStringLiteral("Inglese")},
        {QStringLiteral("fr"), QStringLiteral("Francese")},
        {QStringLiteral("de"), QStringLiteral("Tedesco")},
        {QStringLiteral("es"), QStringLiteral("Spagnolo")},
        {QStringLiteral("pt"), QStringLiteral("Portoghese")},
        {QStringLiteral("nl"), QStringLiteral("Olandese")},
        {QStringLiteral("pl"), QStringLiteral("Polacco")},
        {QStringLiteral("ru"), QStringLiteral("Russo")},
        {QStringLiteral("ja"), QStringLiteral("Giapponese")},
        {QStringLiteral("ko"), QStringLiteral("Coreano")},
        {QStringLiteral("zh"), QStringLiteral("Cinese")},
        {QStringLiteral("ar"), QStringLiteral("Arabo")},
        {QStringLiteral("tr"), QStringLiteral("Turco")},
        {QStringLiteral("uk"), QStringLiteral("Ucraino")},
        {QStringLiteral("hi"), QStringLiteral("Hindi")},
        {QStringLiteral("sv"), QStringLiteral("Svedese")},
        {QStringLiteral("el"), QStringLiteral("Greco")},
    };
    return names;
}

const QStringList &Voices::kokoroLanguages()
{
    static const QStringList codes{u"it"_qs, u"en"_qs, u"fr"_qs, u"es"_qs,
                                   u"pt"_qs, u"hi"_qs, u"ja"_qs, u"zh"_qs};
    return codes;
}

const QHash<QString, QString> &Voices::kokoroDefaults()
{
    // The keys are the same eight codes as in kokoroLanguages(), and each voice is listed in
    // builtinKokoroVoices(). A voice's first letter must also lead back to its key through
    // kokoroPrefix(), so a new language touches all four tables.
    static const QHash<QString, QString> defaults{
        {u"it"_qs, u"if_sara"_qs},  {u"en"_qs, u"af_heart"_qs},    {u"fr"_qs, u"ff_siwis"_qs},
        {u"es"_qs, u"ef_dora"_qs},  {u"pt"_qs, u"pf_dora"_qs},     {u"hi"_qs, u"hf_alpha"_qs},
        {u"ja"_qs, u"jf_alpha"_qs}, {u"zh"_qs, u"zf_xiaoxiao"_qs},
    };
    return defaults;
}

const QHash<QChar, QString> &Voices::kokoroPrefix()
{
    // The key is the first letter of a voice name; both 'a' and 'b' lead to English.
    static const QHash<QChar, QString> prefix{
        {u'a', u"en"_qs}, {u'b', u"en"_qs}, {u'e', u"es"_qs}, {u'f', u"fr"_qs}, {u'h', u"hi"_qs},
        {u'i', u"it"_qs}, {u'j', u"ja"_qs}, {u'p', u"pt"_qs}, {u'z', u"zh"_qs},
    };
    return prefix;
}

const QStringList &Voices::builtinKokoroVoices()
{
    // The literals are joined into one string before the split, so each line but the last needs
    // its trailing space; without it two names would merge into one.
    static const QStringList names =
        QStringLiteral(
            "af_alloy af_aoede af_bella af_heart af_jessica af_kore af_nicole af_nova af_river "
            "af_sarah af_sky am_adam am_echo am_eric am_fenrir am_liam am_michael am_onyx am_puck "
            "am_santa bf_alice bf_emma bf_isabella bf_lily bm_daniel bm_fable bm_george bm_lewis "
            "ef_dora em_alex em_santa ff_siwis hf_alpha hf_beta hm_omega hm_psi if_sara im_nicola "
            "jf_alpha jf_gongitsune jf_nezumi jf_tebukuro jm_kumo pf_dora pm_alex pm_santa "
            "zf_xiaobei zf_xiaoni zf_xiaoxiao zf_xiaoyi zm_yunjian zm_yunxi zm_yunxia zm_yunyang")
            .split(u' ');
    return names;
}

const QHash<QString, QString> &Voices::samples()
{
    static const QHash<QString, QString> samples{
        {u"it"_qs, u"Ciao, sono la voce che leggerà i tuoi testi ad alta voce."_qs},
        {u"en"_qs, u"Hello, I am the voice that will read your texts aloud."_qs},
        {u"fr"_qs, u"Bonjour, je suis la voix qui lira vos textes à voix haute."_qs},
        {u"es"_qs, u"Hola, soy la voz que leerá tus textos en voz alta."_qs},
        {u"pt"_qs, u"Olá, eu sou a voz que vai ler os seus textos em voz alta."_qs},
        {u"hi"_qs, u"नमस्ते, मैं वह आवाज़ हूँ जो आपके पाठ ज़ोर से पढ़ेगी।"_qs},
        {u"ja"_qs, u"こんにちは、あなたの文章を読み上げる声です。"_qs},
        {u"zh"_qs, u"你好，我是为你朗读文本的声音。"_qs},
        {u"de"_qs, u"Hallo, ich bin die Stimme, die Ihre Texte vorliest."_qs},
    };
    return samples;
}

QStringList Voices::kokoroVoices(const QString &code, const QStringList &all)
{
    QStringList out;
    for (const QString &name : all) {
        // An unknown first letter looks up as an empty string, which matches no real language
        // code. The order of the given list is kept.
        if (!name.isEmpty() && kokoroPrefix().value(name.front()) == code)
            out.append(name);
    }
    return out;
}

namespace {
Voices::VoiceList &installedVoiceList()
{
    // Stores the function, not its result, so voices installed later can show up at the next call.
    // The reference lets setInstalledVoices() swap it.
    static Voices::VoiceList list = [] { return EspeakSystemVoice::installedVoices(); };
    return list;
}
} // namespace

void Voices::setInstalledVoices(VoiceList list)
{
    installedVoiceList() = std::move(list);
}

QList<SystemVoiceInfo> Voices::systemVoices(const QString &code)
{
    return systemVoices(code, installedVoiceList()());
}

QList<SystemVoiceInfo> Voices::systemVoices(const QString &code,
                                            const QList<SystemVoiceInfo> &installed)
{
    QList<SystemVoiceInfo> matching;
    for (const SystemVoiceInfo &voice : installed) {
        for (const QString &language : voice.languages) {
            // replace() changes the string in place, so it works on a copy and the voice keeps its
            // own tags.
            QString dashed = language;
            if (base(dashed.replace(u'_', u'-')) == code) {
                matching.append(voice);
                // One match is enough: a voice tagged en-gb and en would otherwise appear twice.
                break;
            }
        }
    }
    // QString's operator< compares UTF-16 units, which orders like code points except for
    // characters beyond the BMP against U+E000..U+FFFF; compare code points to be exact.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const SystemVoiceInfo &a, const SystemVoiceInfo &b) {
                         // The higher quality value comes first, then the name; voices equal in
                         // both keep their installed order.
                         if (a.quality != b.quality)
                             return a.quality > b.quality;
                         return a.name.toUcs4() < b.name.toUcs4();
                     });
    return matching;
}

QString Voices::systemVoiceLabel(const SystemVoiceInfo &voice, const QString &code)
{
    std::optional<Target> row;
    // There is no break, so when several rows share a base code the last one gives the label.
    for (const Target &target : Target::all())
        if (base(target.code) == code)
            row = target;
    // "Simplified Chinese" in the table, "Chinese (Mandarin)" in espeak-ng.
    const QString englishName = row ? row->name.section(u' ', -1) : QString();
    // Only a voice named after the language itself, alone or followed by a bracket, gets a built
    // label. Others, and languages without a row, keep the voice's name.
    if (!row || !(voice.name == englishName || voice.name.startsWith(englishName + u" (")))
        return voice.name;

    // The voice's own tag for this language: "en-gb-x-rp" of the list en-gb-x-rp, en-gb, en.
    QStringList subtags;
    // The loop variable is a copy because replace() edits it. The first tag of this language
    // decides, so a voice's more specific tag has to come before its general one to count.
    for (QString language : voice.languages) {
        const QStringList pieces = language.replace(u'_', u'-').split(u'-', Qt::SkipEmptyParts);
        if (!pieces.isEmpty() && pieces.first().compare(code, Qt::CaseInsensitive) == 0) {
            subtags = pieces.mid(1);
            break;
        }
    }
    QString label = row->label;
    // For en-gb-x-rp the subtags are gb, x and rp: the region adds " (Regno Unito)" and is
    // removed, and x and rp remain, so the voice's name is added after it. A plain "en" gets the
    // row's label alone.
    const QString region =
        !subtags.isEmpty() && isRegion(subtags.first()) ? regionName(subtags.first()) : QString();
    if (!region.isEmpty()) {
        label += u" (" + region + u')';
        subtags.removeFirst();
    }
    // A variant, or a region ICU cannot name: the voice's own name tells it apart.
    if (!subtags.isEmpty() && voice.name != englishName)
        label += u" · " + voice.name;
    return label;
}

std::optional<SystemVoiceInfo> Voices::bestSystemVoice(const QString &code)
{
    const QList<SystemVoiceInfo> voices = systemVoices(code);
    for (const SystemVoiceInfo &voice : voices) {
        // The list is sorted, so the first voice that passes is the best one. Standard-quality
        // voices with this identifier part are passed over, and one is returned only when the
        // language has nothing else.
        if (!voice.identifier.contains(u"speech.synthesis.voice") ||
            voice.quality != SystemVoiceInfo::Quality::standard)
            return voice;
    }
    if (voices.isEmpty())
        return std::nullopt;
    return voices.first();
}
