#pragma once

#include "platform/RecognizedLine.h"

#include <QImage>

// Finds the lines of text in an image. Slow: callers run it off the main thread, one call at a
// time per instance.
class TextRecognizer
{
public:
    virtual ~TextRecognizer() = default;
    // The lines in reading order; empty when nothing was found or the recogniser failed.
    virtual QList<RecognizedLine> recognize(const QImage &image) = 0;
    // The boxes of the lines in reading order, found without reading them: far cheaper.
    virtual QList<QRectF> findLines(const QImage &image) = 0;
    // As findLines; meanwhile idle engines may read the row the ink shows at `pointer`
    // (normalised, bottom-left origin), then the `below` rows under it and the `above` rows
    // over it, nearest first. A recognizeLines of the same image after this gives such a row's
    // text without reading it again where the layout pass drew the very same box: the text is
    // the one a read of that box gives.
    virtual QList<QRectF> findLinesReadingAt(const QImage &image, QPointF pointer, int below,
                                             int above = 0)
    {
        Q_UNUSED(pointer);
        Q_UNUSED(below);
        Q_UNUSED(above);
        return findLines(image);
    }
    // Reads the lines at `boxes` (as findLines gave them for this image): one line per box, with
    // that box; an empty text when nothing was read there.
    virtual QList<RecognizedLine> recognizeLines(const QImage &image,
                                                 const QList<QRectF> &boxes) = 0;
    // Gives back the memory held between calls (loaded models); the next call loads them again.
    virtual void release() {}
};
