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
};
