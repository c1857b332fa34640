#include "platform/SpellingDictionaries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <marisa.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<const SpellingDictionaries *> loadedShared{nullptr};
std::once_flag backgroundLoad;

// Parts shorter than this are not taken as halves of a compound: too many short words of
// one language are accidental pieces of another's.
constexpr qsizetype kCompoundPart = 4;

// The languages whose short texts the statistics most often got wrong (measured with
// bench_language); the other dictionaries cost memory for little gain (Czech's and Turkish's
// sets would add 13 MiB for a few strings in a thousand, Polish's took more than it gave).
const std::vector<std::pair<QString, QString>> &programDictionaries()
{
    static const std::vector<std::pair<QString, QString>> list{
        {QStringLiteral("it"), QStringLiteral("it")}, {QStringLiteral("en"), QStringLiteral("en")},
        {QStringLiteral("fr"), QStringLiteral("fr")}, {QStringLiteral("de"), QStringLiteral("de")},
        {QStringLiteral("es"), QStringLiteral("es")}, {QStringLiteral("pt"), QStringLiteral("pt")},
        {QStringLiteral("nl"), QStringLiteral("nl")}, {QStringLiteral("id"), QStringLiteral("id")},
        {QStringLiteral("sv"), QStringLiteral("sv")}, {QStringLiteral("da"), QStringLiteral("da")},
        {QStringLiteral("ro"), QStringLiteral("ro")},
    };
    return list;
}

bool isCompounding(const QString &language)
{
    return language == "de" || language == "nl" || language == "sv" || language == "da";
}

bool has(const marisa::Trie &trie, const QString &word)
{
    const QByteArray utf8 = word.toUtf8();
    marisa::Agent agent;
    agent.set_query(utf8.constData(), size_t(utf8.size()));
    return trie.lookup(agent);
}

QString capitalised(const QString &word)
{
    return word.left(1).toUpper() + word.mid(1).toLower();
}

// The word as written, or lower-cased when it starts with a capital (a title, a sentence's
// start), or capitalised when it is all capitals: the spellings hunspell accepts for it.
bool knowsCased(const marisa::Trie &trie, const QString &word)
{
    if (word.isEmpty())
        return false;
    if (has(trie, word))
        return true;
    const QString lower = word.toLower();
    if (lower == word)
        return false;
    if (word.size() > 1 && word == word.toUpper() && has(trie, capitalised(word)))
        return true;
    return word.mid(1) == lower.mid(1) || word == word.toUpper() ? has(trie, lower) : false;
}

// "dell'utente", "l'ordinateur": an elided word the set holds with its apostrophe, then a word.
bool knowsElided(const marisa::Trie &trie, const QString &word)
{
    const qsizetype apostrophe = word.indexOf(u'\'');
    if (apostrophe <= 0 || apostrophe + 1 >= word.size())
        return false;
    return has(trie, word.left(apostrophe + 1).toLower()) &&
           knowsCased(trie, word.mid(apostrophe + 1));
}

// Known words joined (up to three), the later ones possibly written with a capital of their
// own in the set (German nouns), each head with or without a joining "s".
bool knowsCompound(const marisa::Trie &trie, const QString &word, int parts = 3)
{
    for (qsizetype split = kCompoundPart; split + kCompoundPart <= word.size(); ++split) {
        const QString head = word.left(split);
        if (!knowsCased(trie, head) && !(head.endsWith(u's') && head.size() > kCompoundPart &&
                                         knowsCased(trie, head.chopped(1))))
            continue;
        const QString tail = word.mid(split);
        if (knowsCased(trie, tail) || has(trie, capitalised(tail)) ||
            (parts > 2 && knowsCompound(trie, tail.toLower(), parts - 1)))
            return true;
    }
    return false;
}

} // namespace

SpellingDictionaries::SpellingDictionaries(const QString &folder,
                                           const std::vector<std::pair<QString, QString>> &wanted)
{
    for (const auto &[language, name] : wanted) {
        const QString path = folder + u'/' + name + QStringLiteral(".words");
        // Only a regular file: a mapping of anything else could change under us.
        if (!QFileInfo(path).isFile() || QFileInfo(path).isSymLink())
            continue;
        Dictionary dictionary;
        dictionary.language = language;
        dictionary.compounds = isCompounding(language);
        dictionary.words = std::make_unique<marisa::Trie>();
        try {
            dictionary.words->mmap(QFile::encodeName(path).constData());
        } catch (const marisa::Exception &) {
            continue; // not a word set
        }
        m_dictionaries.push_back(std::move(dictionary));
    }
}

SpellingDictionaries::~SpellingDictionaries() = default;

QStringList SpellingDictionaries::searchPaths()
{
    QStringList paths;
    // Installed beside the program (prefix/bin and prefix/share/velmoranth/words).
    if (QCoreApplication::instance()) {
        paths << QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                 QStringLiteral("/../share/velmoranth/words"));
    }
    // Where the build wrote them.
    paths << QStringLiteral(VEL_WORDS_DIR);
    return paths;
}

const SpellingDictionaries &SpellingDictionaries::shared()
{
    static const SpellingDictionaries dictionaries = [] {
        for (const QString &folder : searchPaths()) {
            if (QFileInfo(folder + QStringLiteral("/it.words")).isFile())
                return SpellingDictionaries(folder, programDictionaries());
        }
        return SpellingDictionaries(QString(), {});
    }();
    loadedShared.store(&dictionaries, std::memory_order_release);
    return dictionaries;
}

const SpellingDictionaries *SpellingDictionaries::sharedIfLoaded()
{
    return loadedShared.load(std::memory_order_acquire);
}

void SpellingDictionaries::loadSharedInBackground()
{
    std::call_once(backgroundLoad, [] { QThreadPool::globalInstance()->start([] { shared(); }); });
}

QStringList SpellingDictionaries::languagesKnowing(const QString &spelt, Compounds compounds) const
{
    QString word = spelt;
    word.replace(u'’', u'\'');
    QStringList languages;
    for (const Dictionary &dictionary : m_dictionaries) {
        const marisa::Trie &trie = *dictionary.words;
        if (knowsCased(trie, word) || knowsElided(trie, word) ||
            (dictionary.compounds && compounds == Compounds::Accepted && knowsCompound(trie, word)))
            languages << dictionary.language;
    }
    return languages;
}

QStringList SpellingDictionaries::languages() const
{
    QStringList list;
    for (const Dictionary &dictionary : m_dictionaries)
        list << dictionary.language;
    return list;
}
