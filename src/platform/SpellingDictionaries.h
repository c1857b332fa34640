#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

class Hunspell;

// The system's hunspell dictionaries of some of the program's languages, as a word-level
// signal for texts too short for statistics. Loaded once, on first use or on a warm-up call
// from a worker (about a second); safe to ask from any thread.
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

    // The program's dictionaries in the system's hunspell folder.
    static const SpellingDictionaries &shared();

    // The languages, among those whose dictionary was found, that know the word as spelt.
    QStringList languagesKnowing(const QString &word) const;

    QStringList languages() const;

private:
    std::vector<Dictionary> m_dictionaries;
    mutable std::mutex m_mutex; // hunspell keeps scratch state while it checks
};
