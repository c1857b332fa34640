#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace fasttext {
class FastText;
}

// fastText's language-identification model (lid.176.ftz). Loaded once, on first use or on a
// warm-up call from a worker; read-only afterwards, so any thread may ask it.
class LanguageModel
{
public:
    struct Guess
    {
        QString code; // the model's own code ("it", "zh", "nn", ...)
        float probability = 0;
    };

    ~LanguageModel();

    // The program's model, or null when it is not installed or does not load.
    static const LanguageModel *shared();

    // Loads a model from a .ftz/.bin file; null when there is none or it is not a model.
    static std::unique_ptr<LanguageModel> fromFile(const QString &path);

    // Where the program looks for the model, first match wins.
    static QStringList searchPaths();

    // The `count` likeliest languages of a line of text. Empty when none of its words or
    // character n-grams is known to the model: its answer would be only its prior.
    std::vector<Guess> guesses(const QString &text, int count) const;

private:
    LanguageModel();
    std::unique_ptr<fasttext::FastText> m_fastText;
};
