#pragma once

#include "platform/TextRecognizer.h"

#include <QMutex>
#include <QThreadPool>

#include <future>
#include <memory>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

// Tesseract 5 as a resident engine: loaded on first use and reused for every image until
// release(). Tesseract's own blocks and paragraphs are dropped; only lines and their words are
// returned.
class TesseractRecognizer : public TextRecognizer
{
public:
    // Languages in Tesseract's form ("ita+eng"); when they cannot be loaded, English alone.
    // With `engines` above 1, the lines of one call are read by that many engines at once; the
    // others load in the background when a call first has lines for them, and join the calls
    // after that load: no call waits for them.
    explicit TesseractRecognizer(const QString &languages = QStringLiteral("ita+eng"),
                                 int engines = 1);
    ~TesseractRecognizer() override;

    QList<RecognizedLine> recognize(const QImage &image) override;
    QList<QRectF> findLines(const QImage &image) override;
    // The row at the pointer is guessed from the ink of the image as the layout pass thresholds
    // it (InkRow) and read, with the rows after it, by the reading engines while an engine
    // without language data runs the layout pass.
    QList<QRectF> findLinesReadingAt(const QImage &image, QPointF pointer, int below,
                                     int above = 0) override;
    // Each line on its own, as a single line in its box grown by a margin.
    QList<RecognizedLine> recognizeLines(const QImage &image, const QList<QRectF> &boxes) override;
    // Drops every engine and returns the freed heap to the system; waits for a call or a
    // background load in progress.
    void release() override;
    // Loads the engine now, with `all` the line engines too; false when no language data could
    // be loaded.
    bool ensureLoaded(bool all = false);
    // The engines loaded now, the first one included.
    int loadedEngines();
    // The lines of the latest recognizeLines taken from the rows read ahead.
    int takenAhead();
    // Tests: the layout pass starts once the rows read ahead are read, so that which rows a
    // recognizeLines can take does not depend on how fast they were read.
    void setReadAheadFirst(bool first);

private:
    struct Speculation;
    const QString m_languages;
    const int m_engines;
    QMutex m_mutex;
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    // Runs the layout passes while the reading engines read ahead.
    std::unique_ptr<tesseract::TessBaseAPI> m_layoutEngine;
    using Engines = std::vector<std::unique_ptr<tesseract::TessBaseAPI>>;
    // Takes the line engines whose load has finished; starts their load when none are there.
    void adoptLineEngines();

    // The engines that read lines beside m_api, and those loading.
    Engines m_lineEngines;
    std::future<Engines> m_loadingEngines;
    bool m_failed = false;
    // The rows read ahead for the image of the latest findLinesReadingAt, kept for the calls on
    // that image until the next layout pass, a call on another image or a release.
    std::shared_ptr<Speculation> m_speculation;
    int m_takenAhead = 0;
    bool m_readAheadFirst = false;
    void startSpeculation(const QImage &image, QPointF pointer, int below, int above);
    // Stops the reading ahead, drops the row in progress and waits for its engine.
    void endSpeculation();
    QList<QRectF> layout(const QImage &image);
    // The row findLinesReadingAt took from the ink at the pointer, where the layout pass boxed
    // none (pixel box), and the image it was found on: its read must be words.
    QList<QRect> m_guessedRows;
    qint64 m_guessedImage = 0;
    // The line engines load and read on threads that live as long as this: glibc gives each
    // new thread a heap arena of its own, and threads started per call scattered the engines'
    // heap over arenas that keep their pages. Last, so that it waits for its work first.
    QThreadPool m_helpers;
};
