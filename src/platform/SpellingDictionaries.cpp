#include "platform/SpellingDictionaries.h"

#include <QFileInfo>
#include <QThreadPool>
#include <hunspell/hunspell.hxx>

#include <atomic>
#include <mutex>

namespace {

std::atomic<const SpellingDictionaries *> loadedShared{nullptr};
std::once_flag backgroundLoad;

// The languages whose short texts the statistics most often got wrong (measured with
// bench_language); the other dictionaries cost memory for little gain.
const std::vector<std::pair<QString, QString>> &programDictionaries()
{
    static const std::vector<std::pair<QString, QString>> list{
        {QStringLiteral("it"), QStringLiteral("it_IT")},
        {QStringLiteral("en"), QStringLiteral("en_US")},
        {QStringLiteral("fr"), QStringLiteral("fr_FR")},
        {QStringLiteral("de"), QStringLiteral("de_DE")},
        {QStringLiteral("es"), QStringLiteral("es_ES")},
        {QStringLiteral("pt"), QStringLiteral("pt_PT")},
        {QStringLiteral("nl"), QStringLiteral("nl_NL")},
        {QStringLiteral("id"), QStringLiteral("id_ID")},
        {QStringLiteral("sv"), QStringLiteral("sv_SE")},
        {QStringLiteral("da"), QStringLiteral("da_DK")},
    };
    return list;
}

} // namespace

SpellingDictionaries::SpellingDictionaries(const QString &folder,
                                           const std::vector<std::pair<QString, QString>> &wanted)
{
    for (const auto &[language, name] : wanted) {
        const QString aff = folder + u'/' + name + QStringLiteral(".aff");
        const QString dic = folder + u'/' + name + QStringLiteral(".dic");
        // Only regular files (the system links some names to others): hunspell would wait
        // on a pipe.
        if (!QFileInfo(aff).isFile() || !QFileInfo(dic).isFile())
            continue;
        Dictionary dictionary;
        dictionary.language = language;
        dictionary.hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(),
                                                         QFile::encodeName(dic).constData());
        const std::string encoding = dictionary.hunspell->get_dict_encoding();
        dictionary.utf8 = encoding == "UTF-8" || encoding == "utf-8";
        m_dictionaries.push_back(std::move(dictionary));
    }
}

SpellingDictionaries::~SpellingDictionaries() = default;

const SpellingDictionaries &SpellingDictionaries::shared()
{
    static const SpellingDictionaries dictionaries(QStringLiteral("/usr/share/hunspell"),
                                                   programDictionaries());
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

QStringList SpellingDictionaries::languagesKnowing(const QString &word) const
{
    QStringList languages;
    const std::lock_guard lock(m_mutex);
    for (const Dictionary &dictionary : m_dictionaries) {
        // The non-UTF-8 dictionaries here are all Latin-1.
        if (!dictionary.utf8 &&
            std::ranges::any_of(word, [](QChar c) { return c.unicode() > 0xff; }))
            continue;
        const QByteArray bytes = dictionary.utf8 ? word.toUtf8() : word.toLatin1();
        if (dictionary.hunspell->spell(bytes.toStdString()))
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
