#pragma once

#include "platform/TextRecognizer.h"

#include <QMutex>

#include <memory>

namespace tesseract {
class TessBaseAPI;
}

// Tesseract 5 as a resident engine: loaded once, on first use, and reused for every image.
// Tesseract's own blocks and paragraphs are dropped; only lines and their words are returned.
class TesseractRecognizer : public TextRecognizer
{
public:
    // Languages in Tesseract's form ("ita+eng"); when they cannot be loaded, English alone.
    explicit TesseractRecognizer(const QString &languages = QStringLiteral("ita+eng"));
    ~TesseractRecognizer() override;

    QList<RecognizedLine> recognize(const QImage &image) override;
    QList<QRectF> findLines(const QImage &image) override;
    // Each line on its own, as a single line in its box grown by a margin.
    QList<RecognizedLine> recognizeLines(const QImage &image, const QList<QRectF> &boxes) override;
    // Loads the engine now; false when no language data could be loaded.
    bool ensureLoaded();

private:
    const QString m_languages;
    QMutex m_mutex;
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    bool m_failed = false;
};
