#pragma once

#include "platform/TextRecognizer.h"

#include <QMutex>

#include <memory>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

// Tesseract 5 as a resident engine: loaded once, on first use, and reused for every image.
// Tesseract's own blocks and paragraphs are dropped; only lines and their words are returned.
class TesseractRecognizer : public TextRecognizer
{
public:
    // Languages in Tesseract's form ("ita+eng"); when they cannot be loaded, English alone.
    // With `engines` above 1, the lines of one call are read by that many engines at once, the
    // others loaded on first use.
    explicit TesseractRecognizer(const QString &languages = QStringLiteral("ita+eng"),
                                 int engines = 1);
    ~TesseractRecognizer() override;

    QList<RecognizedLine> recognize(const QImage &image) override;
    QList<QRectF> findLines(const QImage &image) override;
    // Each line on its own, as a single line in its box grown by a margin.
    QList<RecognizedLine> recognizeLines(const QImage &image, const QList<QRectF> &boxes) override;
    // Loads the engine now; false when no language data could be loaded.
    bool ensureLoaded();

private:
    const QString m_languages;
    const int m_engines;
    QMutex m_mutex;
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    // The engines that read lines beside m_api.
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> m_lineEngines;
    bool m_failed = false;
};
