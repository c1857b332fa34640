#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

class Hunspell;

// The system's hunspell dictionaries of some of the program's languages, as a word-level
// signal for texts too short for statistics. Together they hold about 100 MiB and take more
// than a second to load, so the program loads them on a worker when a short text first asks
// for them. Safe to ask from any thread.
class SpellingDictionaries
{
public:
    struct Dictionary
    {
        QString language;                   // the program's code, "it"
        std::unique_ptr<Hunspell> hunspell; // checks words in its own encoding
        bool utf8 = true;
    };

    // Dictionary file names (without .aff/.dic) looked for under `folder`.
    SpellingDictionaries(const QString &folder,
                         const std::vector<std::pair<QString, QString>> &wanted);
    ~SpellingDictionaries();

    // The program's dictionaries in the system's hunspell folder, loaded now if need be (a
    // second caller waits for the first one's load).
    static const SpellingDictionaries &shared();

    // The shared dictionaries if they are loaded, else null; never waits and never loads.
    static const SpellingDictionaries *sharedIfLoaded();

    // Starts loading the shared dictionaries on a worker, once.
    static void loadSharedInBackground();

    // The languages, among those whose dictionary was found, that know the word as spelt.
    QStringList languagesKnowing(const QString &word) const;

    QStringList languages() const;

private:
    std::vector<Dictionary> m_dictionaries;
    mutable std::mutex m_mutex; // hunspell keeps scratch state while it checks
};
