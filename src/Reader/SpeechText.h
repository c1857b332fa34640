#pragma once

#include "Reader/TextRange.h"

#include <QList>
#include <QString>

// The pure text work of reading aloud: joining hard-wrapped lines, cutting a text into
// sentences short enough to synthesize quickly, finding words, and cleaning what a voice is
// given while keeping a map back to the shown text. All positions are UTF-16 indices.
class SpeechText
{
public:
    // Joins hard-wrapped lines into paragraphs; keeps short lines, paragraph breaks and
    // sentence ends followed by a capital.
    static QString reflow(const QString &text);

    // Sentence ranges of the text, the over-long ones cut by splitLong(…, 160, 60); blank
    // ranges (those a cut leaves too) are skipped, the others kept untrimmed.
    static TextRanges sentences(const QString &text);
    static constexpr int maxSentence = 160;
    static constexpr int minSentence = 60;

    // Cuts every range longer than maxLen after a comma-like character, else after a space,
    // found between minLen and maxLen - 1 units into it.
    static TextRanges splitLong(const TextRanges &ranges, const QString &text, int maxLen,
                                int minLen);

    // The index of the sentence holding `character`, and where reading should begin in it:
    // the start of the word that holds the character (or of the next word after a space).
    struct SplitPoint
    {
        int sentence = 0;
        int start = 0; // equal to the sentence's location when no split is needed
    };
    static SplitPoint splitPoint(const TextRanges &sentences, const QString &text, int character);

    struct Cleaned
    {
        QString text;
        QList<int> map; // one entry per unit of text: the index in the source that produced it
    };
    // Collapses line-break runs and rejoins words hyphenated at a line end.
    static Cleaned cleanForSpeech(const QString &source);

    // The words of text[range] as ranges of text. Where the word boundaries give no word
    // (ideographs, emoji), every visible grapheme counts as a word so a highlight still moves.
    static TextRanges words(const QString &text, TextRange range);
};
