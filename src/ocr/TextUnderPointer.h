#pragma once

#include "platform/RecognizedLine.h"

#include <QPointF>

#include <optional>
#include <utility>

// Chooses the text under the pointer among recognised lines: the nearest line, grown into its
// paragraph by geometry, cut by the user's mode ("word", "sentence", "fromCursor",
// "paragraph"; anything else counts as "fromCursor"). Pure: all coordinates are normalised with
// a bottom-left origin.
class TextUnderPointer
{
public:
    // Whether the chosen paragraph touches a side edge (width) or the bottom edge (height) of
    // the image, so a larger area would show more of it.
    struct Clip
    {
        bool width = false;
        bool height = false;
    };

    // Lines not recognised yet count by their box; choose never reads their text (nullopt when
    // it would need it: unreadLines says which to recognise first).
    static std::optional<QString> choose(const QList<RecognizedLine> &lines, QPointF pointer,
                                         const QString &mode, Clip &clip);
    // The lines not recognised yet whose text the choice needs next, in reading order; empty
    // when choose can answer. Repeat after recognising them: a line read as blank stops
    // counting, and a sentence may need the next line.
    static QList<qsizetype> unreadLines(const QList<RecognizedLine> &lines, QPointF pointer,
                                        const QString &mode);
    // The text cut after its first sentence end ('Va bene. Poi' → 'Va bene.'), or all of it.
    static QString sentenceEnd(const QString &text);
    // The text's last comma made a full stop where it ends a paragraph of prose ("error
    // occurred," → "error occurred."): the recogniser's reading of a stop's faint tail. A list of
    // names or options keeps its comma.
    static QString paragraphEnd(const QString &text);
    // Lines read as one text: joined with a space, except a word broken at its own hyphen at a
    // line's end ("debian-" and "keyring"), which goes on without one and keeps the hyphen.
    static QString joinLines(const QStringList &lines);
    static bool brokenAtHyphen(const QString &line, const QString &next);
    // Whether the text ends in a letter and a hyphen: a word that may go on on the next line.
    static bool endsInWordHyphen(const QString &text);
    // The recogniser's letter confusions mended where the context shows them: a capital I read
    // as '|' at a sentence's start ("| comandi"), an i read as '/' inside a word ("h/erarchy"),
    // a single quote's opening mark read as another ("“a'", "~z'"), a split "::", a zero read
    // as O or the other way round ("0nly", "-s ©", "-print®", "-printO"), a one read as l
    // ("lst", "exprl" beside "expr2"), an option's letters ("-|", "--Catenate", "-1s"), a
    // closing quote read as a degree sign ("'-quit°"), a host's "www" read as "ww". Paths,
    // pipes and code-like tokens stay as they are.
    static QString mendLetters(const QString &text);
    // Pairs of indices into a list of lines.
    using Pairs = QList<std::pair<qsizetype, qsizetype>>;
    // A term in a column of its own beside its text, read as one line with it ("0   La
    // suddivisione", "-xdev  Non scende"), cut from it: the line starts clearly left of where a
    // line just above or below starts, and one of its words starts there after a gap wider than
    // a space; or, a row of a table of one-line definitions ("\a     Alarm bell."), the gap after
    // its first words is three spaces or more and twice any other gap in it (two spaces after a
    // sentence's end aside), or as wide a gap as a row next to it has before a word at the same
    // place (a table of more columns); or a term exactly as wide as its column ("-prune True;
    // se"), one space before the word where the next row starts (and no word of that row at the
    // line's own left edge; on the last row the area shows, where a row nearby starts), where a short term nearby on a row of its own starts where this line
    // does and its text below it at that column, or a term nearby has its text beside it there.
    // The term keeps the line's place; the text goes to the end of the list. A word ending in a
    // comma or a bar ("-S," "--partsize") is part of a term that goes on. `apart` (if given)
    // receives the pairs (term, text) cut here: two columns of one row, never joined again as one
    // line.
    static QList<RecognizedLine> termsApart(const QList<RecognizedLine> &lines,
                                            Pairs *apart = nullptr);
    // Farthest distance from the pointer to a line's box that still counts as under it.
    static constexpr double maxDistance = 0.12;
};
