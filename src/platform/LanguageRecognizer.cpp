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
// A neighbour's words outweigh the leader's statistics only if its score is this close; for
// Italian closer, as its word set knows many borrowed words and a wrong Italian costs most,
// unless one of the words is known to Italian's set alone.
constexpr double kNeighbourShare = 0.3;
constexpr double kItalianShare = 0.5;
// A word that rules Italian out by another language's set must be at least this long: the
// sets hold short names and abbreviations of every trade ("gzip", "GSS").
constexpr qsizetype kForeignWordLetters = 5;

// A tie among this many languages does not go to Italian.
constexpr qsizetype kManyTied = 4;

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

// English words joined by hyphens name a command, an option or a term of the trade
// ("lost-found", "big-endian", "read-tree") in UI strings of every language.
bool englishCompound(QStringView token)
{
    const SpellingDictionaries *dictionaries = SpellingDictionaries::sharedIfLoaded();
    if (!dictionaries)
        return true; // until they are loaded, any joined word is taken for one
    const auto parts = token.toString().split(u'-', Qt::SkipEmptyParts);
    return std::ranges::all_of(parts, [&](const QString &part) {
        return dictionaries->languagesKnowing(part).contains(QStringLiteral("en"));
    });
}

// From this many letters on, a token in capitals among many words is taken for a word.
constexpr int kCapitalWord = 5;

// A token that names rather than says: a format, an acronym, an option, a program's symbol
// ("RPM", ".insn", "Objective-C", "kaku8", "GdkPixbuf", "read()"). It carries no language but
// pulls a short text to English.
bool isTechnical(QStringView token, bool capitalsAreWords)
{
    int letters = 0;
    int capitals = 0;
    bool innerCapital = false;
    for (qsizetype i = 0; i < token.size(); ++i) {
        const QChar c = token[i];
        if (c.isDigit() || c == u'.' || c == u'_' || c == u'/' || c == u'(' || c == u'@' ||
            c == u'=' || c == u'[' || c == u':' || c == u'+' || c == u'#' || c == u'%')
            return true;
        // A hyphen joins words in prose ("vouliez-vous", "e-posta", "reloc-tyyppi"); an option,
        // a name or a code has it at an edge or before a capital ("--bytes", "Objective-C").
        if (c == u'-' && (i == 0 || i + 1 == token.size() || !token[i - 1].isLetter() ||
                          !token[i + 1].isLower()))
            return true;
        if (c == u'-' && englishCompound(token))
            return true;
        if (!c.isLetter())
            continue;
        ++letters;
        if (c.isUpper()) {
            ++capitals;
            innerCapital = innerCapital || (i > 0 && token[i - 1].isLower());
        }
    }
    // Acronyms are short: a longer word in capitals may be a heading or a placeholder.
    // Nor do they carry letters beyond ASCII: such a word in capitals is a placeholder in the
    // text's language ("[OPÇÃO]", "ADRESÁŘ", "MẪU").
    const bool accented =
        std::ranges::any_of(token, [](QChar c) { return c.unicode() >= 0x80 && c.isLetter(); });
    return innerCapital || (letters >= 2 && capitals == letters && !accented &&
                            !(capitalsAreWords && letters >= kCapitalWord));
}

// The tokens of the text that carry language: those with a letter (numbers, section numbers
// and symbols belong to none) that are not technical. When every token is technical (a title
// in capitals), all with a letter are kept. Beyond a few words, longer words in capitals are
// a heading or a placeholder written in the text's language ("KEMBALI", "[VALITSIN]...",
// "LÄHDE") rather than acronyms that would decide a short string.
QStringList languageTokens(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Quotes and brackets around a word do not make it technical.
    static const QRegularExpression edges(
        QStringLiteral("^[\"'“”«»„‘’(\\[{]+|[\"'“”«»‘’)\\]},;:!?.…]+$"));
    const QStringList tokens = text.split(space, Qt::SkipEmptyParts);
    QStringList withLetters;
    QStringList words;
    for (const QString &token : tokens) {
        QString word = QString(token).remove(edges);
        if (!std::ranges::any_of(word, [](QChar c) { return c.isLetter(); }))
            continue;
        withLetters << token;
        words << word;
    }
    const bool capitalsAreWords = withLetters.size() > kDictionaryWords;
    // A word in capitals after an opening bracket is a placeholder of a usage line, written in
    // the text's language ("[OPZIONE]...", "<NOME>", "[GRENSWAARDE"), however short the text.
    static const QRegularExpression placeholder(
        QStringLiteral("^[\\[<]\\p{Lu}{3,}[\\]>]?(?:\\.\\.\\.|…)?$"));
    QStringList kept;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &token = withLetters[i];
        const bool bracketed = token.startsWith(u'[') || token.startsWith(u'<');
        if ((bracketed && token.contains(placeholder)) || !isTechnical(words[i], capitalsAreWords))
            kept << withLetters[i];
    }
    return kept.isEmpty() ? withLetters : kept;
}

// The words of the text that carry language, lower-cased, for the model.
QString wordsOnly(const QString &text)
{
    return languageTokens(text).join(u' ').toLower();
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

// The Italian set holds the infinitives that verse cuts short ("guardar", "continuar",
// "salir"): as written they are Spanish, Portuguese or French verbs, and no Italian string of a
// program writes them. Words English knows ("server", "laser") are not such forms.
bool truncatedInfinitive(const QString &word, const QStringList &knowing)
{
    static const QRegularExpression form(QStringLiteral("^\\p{L}{3,}[aei]r$"));
    return word.endsWith(u'r', Qt::CaseInsensitive) && knowing.contains(QStringLiteral("it")) &&
           !knowing.contains(QStringLiteral("en")) && word.toLower().contains(form);
}

// Articles, prepositions and conjunctions of the neighbours that Italian's set also holds, as
// a verb form ("do", "para"), a form cut short ("sin" for "sino") or a particle of names ("de",
// "van"): in a short string they are the neighbour's ("Documento do Word", "script de
// terminal", "ESPEC sin un BSPEC"). Italian's own uses keep their claim: the verb after a
// clitic pronoun ("te lo do"), "sin da", a surname's particle ("de Chirico", "van Gogh").
bool neighbourFunctionWord(const QStringList &words, qsizetype i)
{
    static const QStringList functionWords{QStringLiteral("do"),   QStringLiteral("de"),
                                           QStringLiteral("y"),    QStringLiteral("sin"),
                                           QStringLiteral("para"), QStringLiteral("por"),
                                           QStringLiteral("van"),  QStringLiteral("une")};
    static const QStringList clitics{
        QStringLiteral("mi"), QStringLiteral("ti"),  QStringLiteral("ci"), QStringLiteral("vi"),
        QStringLiteral("si"), QStringLiteral("lo"),  QStringLiteral("la"), QStringLiteral("li"),
        QStringLiteral("le"), QStringLiteral("gli"), QStringLiteral("ne"), QStringLiteral("me"),
        QStringLiteral("te"), QStringLiteral("ce"),  QStringLiteral("ve"), QStringLiteral("io")};
    const QString word = words[i].toLower();
    if (!functionWords.contains(word))
        return false;
    const QString before = i > 0 ? words[i - 1].toLower() : QString();
    const QString after = i + 1 < words.size() ? words[i + 1] : QString();
    if (clitics.contains(before))
        return false;
    if ((word == "de" || word == "van") && !after.isEmpty() && after[0].isUpper())
        return false;
    return !(word == "sin" && after.startsWith(QStringLiteral("da"), Qt::CaseInsensitive));
}

// Weighs the model's likeliest languages and CLD2's answer. The program's own languages are
// favoured over the rest: the model spreads a short text over many small neighbours (Malay
// for Indonesian, Norwegian for Danish, Galician for Portuguese) that users rarely select.
QHash<QString, double> combinedScores(const QString &text, const Cld2Answer &cld2, bool latin,
                                      std::vector<QStringList> &knownBy, QStringList &lookedUp)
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
    for (auto it = word.globalMatch(languageTokens(text).join(u' ')); it.hasNext();)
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
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &w = words[i];
        QStringList knowing = dictionaries->languagesKnowing(w);
        if (truncatedInfinitive(w, knowing) || neighbourFunctionWord(words, i))
            knowing.removeAll(QStringLiteral("it"));
        for (const QString &language : knowing)
            scores[language] += kDictionaryWeight / double(words.size());
        knownBy.push_back(knowing);
        lookedUp << w;
    }
    return scores;
}

// Close neighbours (Portuguese and Spanish, Danish and Swedish...) share most short words, so
// the count of words each dictionary knows hardly tells them apart; a word that only one of
// the two knows does. When the runner-up has such words and the leader none, it wins.
// Against English, a language's own words also outweigh as many English ones: UI strings of
// every language carry English terms of the trade ("tag corrotto", "Widget icona"), while an
// English string seldom carries another language's word. Between Italian and a neighbour a
// word English knows decides nothing: it is such a term, which any of their sets may hold
// ("commit", "socket").
std::optional<QString> byExclusiveWords(const QHash<QString, double> &scores,
                                        const std::vector<QStringList> &knownBy,
                                        const std::optional<QString> &leader,
                                        const std::function<bool(const QString &)> &allowed)
{
    if (!leader || knownBy.empty())
        return leader;
    const SpellingDictionaries *dictionaries = SpellingDictionaries::sharedIfLoaded();
    if (!dictionaries || !dictionaries->languages().contains(*leader))
        return leader;
    const double top = scores.value(*leader);
    std::optional<QString> challenger;
    bool challengerUnopposed = false; // the leader has no word of its own against it
    double challengerScore = 0;
    for (const QString &other : dictionaries->languages()) {
        if (other == *leader || !allowed(other))
            continue;
        const bool italian = other == "it";
        int own = 0;
        int theirs = 0;
        for (const QStringList &knowing : knownBy) {
            if (italian && knowing.contains(QStringLiteral("en")))
                continue;
            const bool leaderKnows = knowing.contains(*leader);
            const bool otherKnows = knowing.contains(other);
            own += leaderKnows && !otherKnows;
            theirs += otherKnows && !leaderKnows;
        }
        const bool unopposed = own == 0;
        if (theirs == 0 || !(unopposed || (*leader == "en" && theirs >= own)))
            continue;
        // Italian needs the closer score, unless a word is known to its set alone.
        const bool alone = std::ranges::any_of(
            knownBy, [&](const QStringList &knowing) { return knowing == QStringList{other}; });
        const double score = scores.value(other);
        const double share = italian && !alone ? kItalianShare : kNeighbourShare;
        if (score < share * top)
            continue;
        // A challenger the leader has no word against comes first, then the higher score.
        if (challenger && (challengerUnopposed > unopposed ||
                           (challengerUnopposed == unopposed && score <= challengerScore)))
            continue;
        challenger = other;
        challengerUnopposed = unopposed;
        challengerScore = score;
    }
    return challenger ? challenger : leader;
}

// What the Han characters of a text say about its language, from the character sets of
// the three written forms: Japanese (JIS X 0208, as Shift_JIS encodes it), simplified
// Chinese (GB 2312) and traditional Chinese (Big5).
struct HanForms
{
    bool nonJapanese = false;    // a character Japanese never writes, such as 计 or 减
    bool simplifiedOnly = false; // one only simplified Chinese writes (为, 这): not Japanese,
                                 // not traditional
    bool japaneseOnly = false;   // a Japanese form neither Chinese writes (転, 検, 録)
};

using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

Converter openConverter(const char *name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status), &ucnv_close);
    if (U_FAILURE(status))
        return Converter(nullptr, &ucnv_close);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    return converter;
}

bool encodes(UConverter *converter, UChar c)
{
    char bytes[8];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_fromUChars(converter, bytes, sizeof bytes, &c, 1, &status);
    ucnv_reset(converter);
    return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_CHAR_FOUND;
}

HanForms hanForms(const QString &text)
{
    HanForms forms;
    // Converters per call: they keep state and cannot be shared between threads.
    const Converter japanese = openConverter("Shift_JIS");
    const Converter simplified = openConverter("GB2312");
    const Converter traditional = openConverter("Big5");
    if (!japanese || !simplified || !traditional)
        return forms;
    for (const QChar ch : text) {
        if (QChar::script(ch.unicode()) != QChar::Script_Han || ch.isSurrogate())
            continue;
        const UChar c = ch.unicode();
        const bool inJapanese = encodes(japanese.get(), c);
        const bool inSimplified = encodes(simplified.get(), c);
        const bool inTraditional = encodes(traditional.get(), c);
        forms.nonJapanese = forms.nonJapanese || !inJapanese;
        forms.simplifiedOnly =
            forms.simplifiedOnly || (inSimplified && !inTraditional && !inJapanese);
        forms.japaneseOnly = forms.japaneseOnly || (inJapanese && !inSimplified && !inTraditional);
    }
    return forms;
}

// Letters of a script-bound language decide the script even beside Latin tokens (a format
// or product name: "Documento FLAC" in Cyrillic, "GStreamer 组件"): a few of them, or a
// quarter of the letters, or any ideograph or syllable block.
bool hasScriptLetters(const Letters &letters)
{
    const int script = letters.cyrillic + letters.arabic + letters.otherCount;
    return cjkWeight(letters) > 0 || script >= 3 || (script > 0 && 4 * script >= letters.latin);
}

// The text without its tokens written in Latin letters only, for the statistics of another
// script's languages.
QString withoutLatinTokens(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList kept;
    for (const QString &token : text.split(space, Qt::SkipEmptyParts)) {
        const bool latinOnly = std::ranges::all_of(token, [](QChar c) {
            return !c.isLetter() || QChar::script(c.unicode()) == QChar::Script_Latin;
        });
        if (!latinOnly)
            kept << token;
    }
    return kept.join(u' ');
}

// A letter of the Latin script outside a language's own and the loanwords it commonly
// writes: Italian and English have no letters of their own beyond these.
bool foreignTo(const QString &language, QChar c)
{
    if (c.unicode() < 0x80 || !c.isLetter() || QChar::script(c.unicode()) != QChar::Script_Latin)
        return false;
    static const QString italian = QStringLiteral("àáèéìíîïòóùú");
    static const QString english = QStringLiteral("àâçéèêëïôöüñ");
    if (language == "it")
        return !italian.contains(c.toLower());
    if (language == "en")
        return !english.contains(c.toLower());
    return false;
}

// Italian writes an accent only on a word's last vowel, grave on a, o (and on i, u; some
// houses write those acute) and either way on e: "città", "può", "perché", "più". An acute
// accent inside a word ("Saída", "número", "código"), an acute a or o or a circumflex
// ("está", "você") belongs to another language, also in a token the vote leaves out
// ("Entrada/Saída"). A grave one inside may be two Italian words run together ("modalitàlock").
bool accentedAgainstItalian(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{M}]+"));
    static const QString accented = QStringLiteral("éíú");
    static const QString neverItalian = QStringLiteral("áâêóôû");
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString letters = it.next().captured().toLower();
        for (qsizetype i = 0; i < letters.size(); ++i) {
            const QChar c = letters[i];
            if (neverItalian.contains(c) || (accented.contains(c) && i + 1 < letters.size()))
                return true;
        }
    }
    return false;
}

// Italian puts a name after the noun it qualifies ("documento DVI", "script AWK") and gives a
// borrowed word no suffix. A name (an acronym, a word with an inner capital) joined by a
// hyphen to a lower-case word is a compound of the Germanic and Finnic languages and
// Hungarian ("DVI-dokumentum", "AWK-script", "CellView-malli"), unless that word is an English
// participle, part of an English term Italian strings carry too ("PGP/MIME-encrypted",
// "GTK-based"); a hyphen before Romanian's article or plural ending is Romanian ("URL-ul",
// "Desktop-uri").
bool joinedAgainstItalian(const QString &text)
{
    static const QString name(QStringLiteral(
        "(?:\\p{Lu}{2,}[\\p{L}\\p{N}]*|[\\p{L}\\p{N}]*\\p{Ll}\\p{Lu}[\\p{L}\\p{N}]*)"));
    static const QString lowerWord(
        QStringLiteral("(?!\\p{Ll}+(?:ed|ing)(?![\\p{L}\\p{N}]))\\p{Ll}{3,}(?![\\p{L}\\p{N}])"));
    static const QRegularExpression nameCompound(QStringLiteral("(?<![\\p{L}\\p{N}])") + name +
                                                 u'-' + lowerWord);
    static const QRegularExpression romanianEnding(
        QStringLiteral("[\\p{L}\\p{N}]-(?:ul|uri|ului|urile|urilor)(?![\\p{L}\\p{N}])"));
    return text.contains(nameCompound) || text.contains(romanianEnding);
}

// Italian uses the gerund inside a clause ("errore leggendo il file"); a gerund standing alone
// is how Spanish and Portuguese word a task under way ("Borrando", "Resolvendo"). Words of
// fewer letters end the same way without being gerunds ("comando", "quando").
bool loneGerund(const std::vector<QStringList> &knownBy, const QStringList &lookedUp)
{
    static const QRegularExpression gerund(QStringLiteral("^\\p{L}{4,}(?:ando|endo)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (knownBy.size() != 1 || !lookedUp.first().contains(gerund))
        return false;
    const QStringList &knowing = knownBy.front();
    return knowing.contains(QStringLiteral("it")) &&
           (knowing.contains(QStringLiteral("es")) || knowing.contains(QStringLiteral("pt")));
}

// A word of the text, standing alone (not part of a hyphenated name), that another language's
// set holds as written and neither Italian's nor English's knows: Italian strings borrow
// English words, not Swedish or Turkish ones ("kontrollera", "standart").
bool hasForeignWord(const QString &text, const std::vector<QStringList> &knownBy,
                    const QStringList &lookedUp)
{
    const SpellingDictionaries *dictionaries = SpellingDictionaries::sharedIfLoaded();
    if (!dictionaries)
        return false;
    for (size_t i = 0; i < knownBy.size(); ++i) {
        const QString &word = lookedUp[qsizetype(i)];
        const QStringList &knowing = knownBy[i];
        if (word.size() < kForeignWordLetters || knowing.isEmpty() ||
            knowing.contains(QStringLiteral("it")) || knowing.contains(QStringLiteral("en")))
            continue;
        const QRegularExpression alone(QStringLiteral("(?<![\\p{L}\\p{M}'’-])") +
                                       QRegularExpression::escape(word) +
                                       QStringLiteral("(?![\\p{L}\\p{M}'’-])"));
        if (text.contains(alone) &&
            !dictionaries->languagesKnowing(word, SpellingDictionaries::Compounds::Refused)
                 .isEmpty())
            return true;
    }
    return false;
}

// The languages a short text cannot be in: those that do not write a letter of its words,
// and those whose word set, which knows nearly all of the language's forms, knows none of
// its words. Taking a foreign text for Italian is the costly mistake (the user's own language
// is not translated, so the text comes back as it was) and English is where technical words
// pull everything else; nor is a text Italian that holds another language's word (above).
QStringList ruledOut(const QString &text, const std::vector<QStringList> &knownBy,
                     const QStringList &lookedUp)
{
    QStringList out;
    if (text.size() > kDictionaryChars)
        return out;
    const QStringList tokens = languageTokens(text);
    if (tokens.size() > kDictionaryWords)
        return out;
    for (const QString &language : {QStringLiteral("it"), QStringLiteral("en")}) {
        const bool foreign = std::ranges::any_of(tokens, [&](const QString &token) {
            return std::ranges::any_of(token, [&](QChar c) { return foreignTo(language, c); });
        });
        const bool unknown =
            !knownBy.empty() && std::ranges::none_of(knownBy, [&](const QStringList &knowing) {
                return knowing.contains(language);
            });
        const bool borrowed =
            language == "it" &&
            (hasForeignWord(text, knownBy, lookedUp) || accentedAgainstItalian(text) ||
             joinedAgainstItalian(text) || loneGerund(knownBy, lookedUp));
        if (foreign || unknown || borrowed)
            out << language;
    }
    return out;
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
// from run to run and must not decide. Italian first only among a few.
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
    if (found != "it")
        return found;
    // A tie among many languages is one word many sets know ("invalide", "Extra") and nothing
    // else: it gives Italian no claim over the others, and a wrong Italian costs most.
    const auto tied = std::ranges::count_if(scores.keys(), [&](const QString &code) {
        return allowed(code) && scores.value(code) == top;
    });
    if (tied < kManyTied)
        return found;
    return best(scores, [&](const QString &code) { return code != "it" && allowed(code); });
}

} // namespace

std::optional<QString> LanguageRecognizer::dominantLanguage(const QString &text)
{
    const QString trimmed = text.trimmed().normalized(QString::NormalizationForm_C);
    const Letters letters = countLetters(trimmed);
    if (letters.total == 0)
        return std::nullopt;

    const bool latin = !hasScriptLetters(letters);
    // Another script's statistics look at its own words only; Latin ones at the words that
    // carry language.
    const QString spoken = latin ? languageTokens(trimmed).join(u' ') : withoutLatinTokens(trimmed);
    const Cld2Answer cld2 = askCld2(spoken);
    std::vector<QStringList> knownBy;
    QStringList lookedUp;
    const QHash<QString, double> scores =
        combinedScores(latin ? trimmed : spoken, cld2, latin, knownBy, lookedUp);

    if (!latin) {
        const std::optional<QString> script = byScript(letters, cld2.code);
        if (script == "zh-Hans") {
            const HanForms forms = hanForms(spoken);
            if (forms.japaneseOnly && !forms.simplifiedOnly)
                return QStringLiteral("ja");
            if (forms.simplifiedOnly)
                return script;
            // Kanji alone can be Japanese: the model knows its words.
            if (scores.value(QStringLiteral("ja")) > scores.value(QStringLiteral("zh-Hans")) &&
                !forms.nonJapanese)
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

    const auto latinScript = [](const QString &code) {
        return code != "ru" && code != "uk" && code != "ja" && code != "zh-Hans" && code != "ko" &&
               code != "ar" && code != "el" && code != "he" && code != "hi" && code != "th" &&
               code != "fa";
    };
    const QStringList excluded = ruledOut(trimmed, knownBy, lookedUp);
    const auto latinLanguage = [&](const QString &code) {
        return latinScript(code) && !excluded.contains(code);
    };
    const QString lowered = trimmed.toLower();
    // A selection of a word or two is often a greeting or a courtesy, which the statistics
    // know too little about ("prego", "arrivederci").
    if (wordCount(lowered) <= kPhrasebookWords) {
        // Unless the phrasebook's language has a word set and it lacks a word that another
        // set knows: "tag" or "you" are also terms and names of every trade ("tag corrotto",
        // "Busta you4").
        const SpellingDictionaries *dictionaries = SpellingDictionaries::sharedIfLoaded();
        const std::optional<QString> language = byLexicon(lowered);
        const bool contradicted = language && dictionaries &&
                                  dictionaries->languages().contains(*language) &&
                                  std::ranges::any_of(knownBy, [&](const QStringList &knowing) {
                                      return !knowing.isEmpty() && !knowing.contains(*language);
                                  });
        if (language && !contradicted)
            return language;
    }
    if (std::optional<QString> language =
            byExclusiveWords(scores, knownBy, best(scores, latinLanguage), latinLanguage))
        return language;
    if (std::optional<QString> language = byLetters(lowered))
        return language;
    // Nothing else has a say: better the excluded language than none.
    return best(scores, latinScript);
}

void LanguageRecognizer::prepare()
{
    LanguageModel::shared();
}
