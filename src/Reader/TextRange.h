#pragma once

#include <QList>
#include <QMetaType>

// A UTF-16 range of a QString: location and length, as the views highlight it.
struct TextRange
{
    int location = 0;
    int length = 0;

    int end() const { return location + length; }
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

using TextRanges = QList<TextRange>;

Q_DECLARE_METATYPE(TextRange)
