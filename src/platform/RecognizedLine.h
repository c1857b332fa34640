#pragma once

#include <QList>
#include <QRectF>
#include <QString>

// One line of recognised text. Boxes are normalised to the image (0...1 on both axes) with the
// origin at the image's bottom-left corner, y growing upward: the space the choice of the text
// under the pointer works in.
struct RecognizedLine
{
    QString text;
    QRectF box;
    // One entry per word of `text` split at U+0020, in order; a null rectangle when the
    // recogniser gave no box for that word.
    QList<QRectF> wordBoxes;
    // False when only the layout pass found the line: its box is known, its text was not read.
    bool recognized = true;
    // How far the line's ink stands from its background (0 to 255), 0 when not measured: a row
    // set in another colour or weight (a bold label above its grey description) is another block.
    int contrast = 0;
};
