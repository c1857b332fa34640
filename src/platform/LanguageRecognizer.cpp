#include "platform/LanguageRecognizer.h"

#include "platform/LanguageModel.h"
#include "platform/SpellingDictionaries.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <array>
#include <functional>

#include <memory>
#include <unicode/ucnv.h>

// clang-format off
#include <cstdio> // compact_lang_det.h uses FILE without including it
#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
// clang-format on

namespace {

// How the model's and CLD2's answers are weighed; measured with bench_language on its
// evaluation set (short and long texts of the 26 languages).
constexpr int kModelGuesses = 5;
constexpr double kOtherWeight = 0.1;        // a language outside the program's, against one of them
constexpr double kCld2Weight = 0.3;         // CLD2's answer when it calls it reliable
constexpr double kDictionaryWeight = 0.4;   // shared among the words of a short text
constexpr int kDictionaryWords = 5;         // longer texts do without the dictionaries
constexpr qsizetype kDictionaryChars = 200; // no five words are longer

// Texts of at most this many words are looked up in the phrasebook first.
constexpr int kPhrasebookWords = 2;

// With best effort on, CLD2 calls even a lone word "reliable"; from this many bytes of
// letters on it tells traditional from simplified Chinese.
constexpr int kLongTextBytes = 24;

// The languages the program translates between.
constexpr std::array<const char *, 26> kProgramLanguages{
    "it", "en", "fr", "de", "es", "pt", "nl", "pl", "ru", "ja", "ko", "ar", "tr",
    "uk", "id", "sv", "da", "cs", "el", "ro", "hu", "fi", "hi", "th", "vi", "zh-Hans"};

struct Cld2Answer
{
    QString code; // empty when CLD2 has no usable answer
    bool reliable = false;
    int textBytes = 0;
};

struct Letters
{
    int total = 0;
    int latin = 0;
    int cyrillic = 0;
    int arabic = 0;
    int han = 0;
    int kana = 0;
    int hangul = 0;
    QChar::Script other = QChar::Script_Unknown; // the most recent non-Latin, non-CJK script
    int otherCount = 0;
    bool ukrainianOnly = false; // і ї є ґ
    bool russianOnly = false;   // ы э ъ ё
    bool persianOnly = false;   // پ چ ژ گ
};

QString fromCld2(CLD2::Language language)
{
    // Past this point CLD2 only has joke languages and bare script names.
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE ||
        language >= CLD2::X_BORK_BORK_BORK)
        return {};
    const QLatin1StringView code(CLD2::LanguageCode(language));
    if (code.isEmpty() || code == "un" || code.startsWith(QLatin1StringView("xx")))
        return {};
    if (code == "iw")
        return QStringLiteral("he");
    if (code == "zh")
        return QStringLiteral("zh-Hans");
    return code;
}

Cld2Answer askCld2(const QString &text)
{
    const QByteArray utf8 = text.toUtf8(); // Qt replaces broken surrogates, so this is valid
    const CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::Language language3[3];
    int percent3[3];
    double scores3[3];
    Cld2Answer answer;
    const CLD2::Language language = CLD2::ExtDetectLanguageSummary(
        utf8.constData(), int(utf8.size()), true, &hints, CLD2::kCLDFlagBestEffort, language3,
        percent3, scores3, nullptr, &answer.textBytes, &answer.reliable);
    answer.code = fromCld2(language);
    return answer;
}

Letters countLetters(QStringView text)
{
    Letters letters;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!QChar::isLetter(c))
            continue;
        ++letters.total;
        switch (const QChar::Script script = QChar::script(c)) {
        case QChar::Script_Latin:
            ++letters.latin;
            break;
        case QChar::Script_Cyrillic:
            ++letters.cyrillic;
            switch (QChar::toLower(c)) {
            case U'і':
            case U'ї':
            case U'є':
            case U'ґ':
                letters.ukrainianOnly = true;
                break;
            case U'ы':
            case U'э':
            case U'ъ':
            case U'ё':
                letters.russianOnly = true;
                break;
            }
            break;
        case QChar::Script_Arabic:
            ++letters.arabic;
            if (c == U'پ' || c == U'چ' || c == U'ژ' || c == U'گ')
                letters.persianOnly = true;
            break;
        case QChar::Script_Han:
            ++letters.han;
            break;
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
            ++letters.kana;
            break;
        case QChar::Script_Hangul:
            ++letters.hangul;
            break;
        default:
            letters.other = script;
            ++letters.otherCount;
            break;
        }
    }
    return letters;
}

// An ideograph or syllable block carries about as much as a short word.
int cjkWeight(const Letters &letters)
{
    return 2 * (letters.han + letters.kana + letters.hangul);
}

bool mostlyLatin(const Letters &letters)
{
    return letters.latin >
           std::max({letters.cyrillic, letters.arabic, cjkWeight(letters), letters.otherCount});
}

// Script-bound languages need no statistics: the letters say which one it is.
std::optional<QString> byScript(const Letters &letters, const QString &cld2Code)
{
    const int cjk = cjkWeight(letters);
    const int best = std::max({letters.cyrillic, letters.arabic, cjk, letters.otherCount});
    if (best == cjk) {
        if (letters.kana > 0)
            return QStringLiteral("ja"); // kanji with any kana is Japanese
        if (letters.hangul > 0)
            return QStringLiteral("ko");
        return QStringLiteral("zh-Hans");
    }
    if (best == letters.cyrillic) {
        if (letters.ukrainianOnly && !letters.russianOnly)
            return QStringLiteral("uk");
        if (!letters.russianOnly && (cld2Code == "uk" || cld2Code == "ru"))
            return cld2Code;
        return QStringLiteral("ru");
    }
    if (best == letters.arabic)
        return letters.persianOnly ? QStringLiteral("fa") : QStringLiteral("ar");
    switch (letters.other) {
    case QChar::Script_Thai:
        return QStringLiteral("th");
    case QChar::Script_Greek:
        return QStringLiteral("el");
    case QChar::Script_Hebrew:
        return QStringLiteral("he");
    case QChar::Script_Devanagari:
        return QStringLiteral("hi");
    case QChar::Script_Georgian:
        return QStringLiteral("ka");
    case QChar::Script_Armenian:
        return QStringLiteral("hy");
    default:
        // Other scripts are rare enough that CLD2's guess is the best there is.
        if (cld2Code.isEmpty())
            return std::nullopt;
        return cld2Code;
    }
}

struct DistinctiveLetter
{
    char16_t letter;
    const char *language;
};

constexpr std::array kDistinctiveLetters{
    DistinctiveLetter{u'ß', "de"}, DistinctiveLetter{u'ñ', "es"}, DistinctiveLetter{u'ã', "pt"},
    DistinctiveLetter{u'õ', "pt"}, DistinctiveLetter{u'ł', "pl"}, DistinctiveLetter{u'ś', "pl"},
    DistinctiveLetter{u'ź', "pl"}, DistinctiveLetter{u'ż', "pl"}, DistinctiveLetter{u'ą', "pl"},
    DistinctiveLetter{u'ę', "pl"}, DistinctiveLetter{u'ń', "pl"}, DistinctiveLetter{u'ć', "pl"},
    DistinctiveLetter{u'ő', "hu"}, DistinctiveLetter{u'ű', "hu"}, DistinctiveLetter{u'ř', "cs"},
    DistinctiveLetter{u'ů', "cs"}, DistinctiveLetter{u'ě', "cs"}, DistinctiveLetter{u'č', "cs"},
    DistinctiveLetter{u'š', "cs"}, DistinctiveLetter{u'ž', "cs"}, DistinctiveLetter{u'ș', "ro"},
    DistinctiveLetter{u'ț', "ro"}, DistinctiveLetter{u'ţ', "ro"}, DistinctiveLetter{u'ă', "ro"},
    DistinctiveLetter{u'ğ', "tr"}, DistinctiveLetter{u'ş', "tr"}, DistinctiveLetter{u'ı', "tr"},
    DistinctiveLetter{u'ơ', "vi"}, DistinctiveLetter{u'ư', "vi"}, DistinctiveLetter{u'đ', "vi"},
    DistinctiveLetter{u'ĩ', "vi"}, DistinctiveLetter{u'ũ', "vi"}, DistinctiveLetter{u'æ', "da"},
    DistinctiveLetter{u'ø', "da"}, DistinctiveLetter{u'å', "sv"}, DistinctiveLetter{u'ì', "it"},
    DistinctiveLetter{u'ò', "it"},
};

// Picks the language with the most votes, nothing on a tie.
std::optional<QString> winner(const QHash<QString, int> &votes)
{
    std::optional<QString> best;
    int bestVotes = 0;
    for (auto it = votes.cbegin(); it != votes.cend(); ++it) {
        if (it.value() > bestVotes) {
            best = it.key();
            bestVotes = it.value();
        } else if (it.value() == bestVotes) {
            best.reset();
        }
    }
    return best;
}

std::optional<QString> byLetters(const QString &lowered)
{
    QHash<QString, int> votes;
    for (const QChar c : lowered) {
        // Latin Extended Additional: the stacked tone marks only Vietnamese uses.
        if (c.unicode() >= 0x1EA0 && c.unicode() <= 0x1EF9) {
            ++votes[QStringLiteral("vi")];
            continue;
        }
        for (const DistinctiveLetter &d : kDistinctiveLetters) {
            if (c.unicode() == d.letter)
                ++votes[QString::fromLatin1(d.language)];
        }
    }
    return winner(votes);
}

int wordCount(const QString &text)
{
    return int(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
}

// Greetings, courtesies and function words that identify their language even alone.
// A word shared by two languages gives both a vote.
struct LexiconEntry
{
    const char *language;
    const char *words;
};

constexpr std::array kLexicon{
    LexiconEntry{"it", "ciao grazie buongiorno buonasera buonanotte prego arrivederci sì salve "
                       "scusa scusi favore bene perché anche sono della questo quello molto "
                       "allora niente"},
    LexiconEntry{"en", "hello hi thanks thank you please goodbye bye yes the and morning "
                       "evening night sorry welcome what this that with okay"},
    LexiconEntry{"fr", "bonjour bonsoir bonne nuit merci oui salut revoir plaît pardon accord "
                       "voilà avec vous nous est très beaucoup"},
    LexiconEntry{"de", "danke bitte tschüss morgen guten tag abend nacht nein nicht ich und ist "
                       "das wiedersehen entschuldigung gute"},
    LexiconEntry{"es", "el hola gracias buenos buenas días noches adiós sí señor qué cómo hasta "
                       "luego usted muchas"},
    LexiconEntry{"pt", "obrigado obrigada olá bom boa noite tchau não sim tudo bem você muito "
                       "até logo"},
    LexiconEntry{"nl", "dank bedankt goedemorgen goedemiddag goedenavond goedenacht alsjeblieft "
                       "alstublieft doei ziens tot wel niet het een ik jij"},
    LexiconEntry{"pl", "dziękuję dzięki cześć dzień dobry dobranoc proszę przepraszam widzenia "
                       "tak jest się że jak"},
    LexiconEntry{"tr", "merhaba teşekkürler teşekkür ederim günaydın evet hayır lütfen selam "
                       "hoşça kal iyi geceler akşamlar nasılsın tamam bir ve bu"},
    LexiconEntry{"id", "terima kasih selamat pagi siang sore malam apa kabar sampai jumpa tidak "
                       "sama baik saya anda dan yang ini itu"},
    LexiconEntry{"sv", "tack hej då god morgon kväll natt välkommen ursäkta förlåt varsågod och "
                       "inte jag är det hur mycket"},
    LexiconEntry{"da", "tak hej farvel god godmorgen goddag godnat velkommen undskyld mange ikke "
                       "jeg og er det hvordan"},
    LexiconEntry{"cs", "děkuji díky ahoj dobrý dobrou noc prosím promiňte shledanou ano jsem "
                       "já"},
    LexiconEntry{"ro", "mulțumesc mersi bună ziua seara noapte revedere rog sunt este și pentru "
                       "foarte"},
    LexiconEntry{"hu", "köszönöm köszi szia sziasztok helló jó napot reggelt estét éjszakát "
                       "viszontlátásra igen kérem egészségedre és hogy"},
    LexiconEntry{"fi", "kiitos moi hei terve huomenta hyvää päivää iltaa yötä näkemiin anteeksi "
                       "kyllä minä sinä"},
    LexiconEntry{"vi", "xin chào cảm ơn tạm biệt vâng không dạ có tôi bạn là và của"},
};

const QMultiHash<QString, QString> &lexicon()
{
    // Built once, read-only afterwards, so any thread may use it.
    static const QMultiHash<QString, QString> words = [] {
        QMultiHash<QString, QString> hash;
        for (const LexiconEntry &entry : kLexicon) {
            const QString language = QString::fromLatin1(entry.language);
            const QStringList list = QString::fromUtf8(entry.words).split(u' ');
            for (const QString &word : list)
                hash.insert(word, language);
        }
        return hash;
    }();
    return words;
}

std::optional<QString> byLexicon(const QString &lowered)
{
    const QMultiHash<QString, QString> &words = lexicon();
    QHash<QString, int> votes;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= lowered.size(); ++i) {
        const bool inWord = i < lowered.size() && (lowered[i].isLetter() || lowered[i].isMark());
        if (inWord && start < 0)
            start = i;
        if (inWord || start < 0)
            continue;
        const QString word = lowered.mid(start, i - start);
        for (auto it = words.constFind(word); it != words.cend() && it.key() == word; ++it)
            ++votes[it.value()];
        start = -1;
    }
    return winner(votes);
}

// The words of the text, lower-cased, without the tokens that have no letter (numbers,
// section numbers, symbols): they belong to no language but would still sway the model.
QString wordsOnly(const QString &text)
{
    const QStringList tokens =
        text.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString &token : tokens) {
        if (std::ranges::any_of(token, [](QChar c) { return c.isLetter(); }))
            kept << token;
    }
    return kept.join(u' ');
}

QString fromModel(const QString &code)
{
    if (code == "zh")
        return QStringLiteral("zh-Hans");
    if (code == "iw")
        return QStringLiteral("he");
    return code;
}

bool isProgramLanguage(const QString &code)
{
    return std::ranges::any_of(kProgramLanguages, [&](const char *c) { return code == c; });
}

// Weighs the model's likeliest languages and CLD2's answer. The program's own languages are
// favoured over the rest: the model spreads a short text over many small neighbours (Malay
// for Indonesian, Norwegian for Danish, Galician for Portuguese) that users rarely select.
QHash<QString, double> combinedScores(const QString &text, const Cld2Answer &cld2, bool latin)
{
    QHash<QString, double> scores;
    if (const LanguageModel *model = LanguageModel::shared()) {
        for (const LanguageModel::Guess &guess : model->guesses(wordsOnly(text), kModelGuesses)) {
            const QString code = fromModel(guess.code);
            scores[code] += guess.probability * (isProgramLanguage(code) ? 1.0 : kOtherWeight);
        }
    }
    if (!cld2.code.isEmpty()) {
        const double weight = cld2.reliable ? kCld2Weight : kCld2Weight / 2;
        scores[cld2.code] += weight * (isProgramLanguage(cld2.code) ? 1.0 : kOtherWeight);
    }
    // A word or a few: the statistics have little to go on, a dictionary knows the words.
    if (!latin || text.size() > kDictionaryChars)
        return scores;
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{M}]+(?:['’][\\p{L}\\p{M}]+)*"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();)
        words << it.next().captured();
    if (words.isEmpty() || words.size() > kDictionaryWords)
        return scores;
    // Loaded on first need: until they are, the statistics answer alone rather than keep the
    // caller (often the main thread) waiting for a second.
    const SpellingDictionaries *dictionaries = SpellingDictionaries::sharedIfLoaded();
    if (!dictionaries) {
        SpellingDictionaries::loadSharedInBackground();
        return scores;
    }
    for (const QString &w : std::as_const(words)) {
        for (const QString &language : dictionaries->languagesKnowing(w))
            scores[language] += kDictionaryWeight / double(words.size());
    }
    return scores;
}

// True when a Han character of the text is missing from Japanese's character set (JIS X 0208,
// as Shift_JIS encodes it): a simplified Chinese form such as 计 or 减, never written in
// Japanese.
bool hasNonJapaneseHan(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    // A converter per call: they keep state and cannot be shared between threads.
    const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(
        ucnv_open("Shift_JIS", &status), &ucnv_close);
    if (U_FAILURE(status))
        return false;
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (QChar::script(text[i].unicode()) != QChar::Script_Han || text[i].isSurrogate())
            continue;
        const UChar c = text[i].unicode();
        char bytes[8];
        status = U_ZERO_ERROR;
        ucnv_fromUChars(converter.get(), bytes, sizeof bytes, &c, 1, &status);
        if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND)
            return true;
        ucnv_reset(converter.get());
    }
    return false;
}

// Where a language stands when scores tie: the program's languages in the table's order, so
// Italian first (taken for a foreign language, the user's own words come back "translated").
int rank(const QString &code)
{
    const auto it =
        std::ranges::find_if(kProgramLanguages, [&](const char *c) { return code == c; });
    return int(it - kProgramLanguages.begin());
}

// The best-scoring allowed language. Ties go by rank, then by code: the hash's order changes
// from run to run and must not decide.
std::optional<QString> best(const QHash<QString, double> &scores,
                            const std::function<bool(const QString &)> &allowed)
{
    std::optional<QString> found;
    double top = 0;
    for (auto it = scores.cbegin(); it != scores.cend(); ++it) {
        if (it.value() <= 0 || !allowed(it.key()) || it.value() < top)
            continue;
        if (found && it.value() == top &&
            std::pair(rank(*found), *found) < std::pair(rank(it.key()), it.key()))
            continue;
        found = it.key();
        top = it.value();
    }
    return found;
}

} // namespace

std::optional<QString> LanguageRecognizer::dominantLanguage(const QString &text)
{
    const QString trimmed = text.trimmed().normalized(QString::NormalizationForm_C);
    const Letters letters = countLetters(trimmed);
    if (letters.total == 0)
        return std::nullopt;

    const Cld2Answer cld2 = askCld2(trimmed);
    const QHash<QString, double> scores = combinedScores(trimmed, cld2, mostlyLatin(letters));

    if (!mostlyLatin(letters)) {
        const std::optional<QString> script = byScript(letters, cld2.code);
        if (script == "zh-Hans") {
            // Kanji alone can be Japanese: the model knows its words.
            if (scores.value(QStringLiteral("ja")) > scores.value(QStringLiteral("zh-Hans")) &&
                !hasNonJapaneseHan(trimmed))
                return QStringLiteral("ja");
            if (cld2.code == "zh-Hant" && cld2.reliable && cld2.textBytes >= kLongTextBytes)
                return cld2.code;
        }
        if (script == "ru" && !letters.russianOnly) {
            // Cyrillic without a letter of its own: the weighed answer among Cyrillic languages.
            const auto cyrillic = [](const QString &code) {
                return code == "ru" || code == "uk" || code == "bg" || code == "sr" ||
                       code == "mk" || code == "be" || code == "kk" || code == "ky" ||
                       code == "mn" || code == "tg" || code == "tt" || code == "ba";
            };
            return best(scores, cyrillic).value_or(QStringLiteral("ru"));
        }
        return script;
    }

    const auto latinLanguage = [](const QString &code) {
        return code != "ru" && code != "uk" && code != "ja" && code != "zh-Hans" && code != "ko" &&
               code != "ar" && code != "el" && code != "he" && code != "hi" && code != "th" &&
               code != "fa";
    };
    const QString lowered = trimmed.toLower();
    // A selection of a word or two is often a greeting or a courtesy, which the statistics
    // know too little about ("prego", "arrivederci").
    if (wordCount(lowered) <= kPhrasebookWords) {
        if (std::optional<QString> language = byLexicon(lowered))
            return language;
    }
    if (std::optional<QString> language = best(scores, latinLanguage))
        return language;
    return byLetters(lowered);
}

void LanguageRecognizer::prepare()
{
    LanguageModel::shared();
}
