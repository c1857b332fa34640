#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace marisa {
class Trie;
}

// The word forms of the system's hunspell dictionaries of some of the program's languages, as
// a word-level signal for texts too short for statistics. The build expands each dictionary
// into every form it accepts and stores them as a compact trie, which is mapped read-only:
// only the pages a lookup touches become resident (a few MiB, where hunspell itself held
// about 100 MiB). Safe to ask from any thread.
class SpellingDictionaries
{
public:
    struct Dictionary
    {
        QString language; // the program's code, "it"
        std::unique_ptr<marisa::Trie> words;
        bool compounds = false; // the language writes new words by joining others
    };

    // Word sets `<file name>.words` looked for under `folder`.
    SpellingDictionaries(const QString &folder,
                         const std::vector<std::pair<QString, QString>> &wanted);
    ~SpellingDictionaries();

    // The program's word sets, mapped now if need be (a second caller waits for the first).
    static const SpellingDictionaries &shared();

    // The shared dictionaries if they are loaded, else null; never waits and never loads.
    static const SpellingDictionaries *sharedIfLoaded();

    // Starts loading the shared dictionaries on a worker, once.
    static void loadSharedInBackground();

    // Where the program looks for its word sets, first folder that has them wins.
    static QStringList searchPaths();

    // The languages, among those whose dictionary was found, that know the word as spelt
    // (with hunspell's own leniency: a capital at the start or throughout, an elided article
    // before an apostrophe, and for the compounding languages two known words joined).
    // Compounds::Refused asks for the word as the set holds it (or elided, or cased), never as
    // known words joined: a technical name is often two words of a compounding language.
    enum class Compounds { Accepted, Refused };
    QStringList languagesKnowing(const QString &word,
                                 Compounds compounds = Compounds::Accepted) const;

    QStringList languages() const;

private:
    std::vector<Dictionary> m_dictionaries;
};
