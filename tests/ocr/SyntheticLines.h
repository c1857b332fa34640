#pragma once

#include "platform/RecognizedLine.h"

// A recognised line for tests: `box` is (minX, minY, width, height) in the normalised
// bottom-left space; each word gets the share of the width its characters take.
inline RecognizedLine syntheticLine(const QString &text, double x, double y, double w, double h)
{
    RecognizedLine line{text, QRectF(x, y, w, h), {}};
    const double perChar = w / std::max<qsizetype>(1, text.size());
    qsizetype start = 0;
    for (const QString &word : text.split(QLatin1Char(' '))) {
        line.wordBoxes.append(QRectF(x + start * perChar, y, word.size() * perChar, h));
        start += word.size() + 1;
    }
    return line;
}
