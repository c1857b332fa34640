#include "platform/TesseractRecognizer.h"

#include <QMutexLocker>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>

namespace {

// Tesseract splits each LSTM step over a few OpenMP threads that spin while they wait: at best
// a few per cent faster than one thread, at three times the processor time, and twice as slow
// when the machine is busy; the text is the same. Looked up at run time so that it reaches
// whichever OpenMP runtime Tesseract was built with (or none); set on every call since the
// setting may belong to the calling thread.
void keepRecognitionSerial()
{
    using SetLevels = void (*)(int);
    static const auto setLevels =
        reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels)
        setLevels(0);
}

// Pixel box (top-left origin) to the normalised bottom-left-origin box.
QRectF normalised(const QRect &box, QSize size)
{
    const double w = size.width();
    const double h = size.height();
    return QRectF(QPointF(box.left() / w, 1.0 - (box.bottom() + 1) / h),
                  QPointF((box.right() + 1) / w, 1.0 - box.top() / h));
}

QRect pixelBox(const tesseract::PageIterator &it, tesseract::PageIteratorLevel level, bool *ok)
{
    int l = 0, t = 0, r = 0, b = 0;
    *ok = it.BoundingBox(level, &l, &t, &r, &b);
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

QString takeText(char *utf8)
{
    const QString text = QString::fromUtf8(utf8);
    delete[] utf8;
    return text;
}

std::unique_ptr<tesseract::TessBaseAPI> loadEngine(const QByteArray &languages)
{
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // A null data path lets TESSDATA_PREFIX and the packaged default decide.
    if (api->Init(nullptr, languages.constData(), tesseract::OEM_LSTM_ONLY) != 0 &&
        api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
        return nullptr;
    // Screen text is dark on light or light on dark per line; re-reading every doubtful line
    // inverted costs more than it finds.
    api->SetVariable("tessedit_do_invert", "0");
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return api;
}

void setImage(tesseract::TessBaseAPI &api, const QImage &rgb)
{
    api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    // Screen text has no physical resolution; this only silences Tesseract's guess.
    api.SetSourceResolution(96);
}

// The words of the line at the iterator and their boxes; leaves the iterator on its last word.
void collectWords(tesseract::ResultIterator &it, QSize size, QStringList &words,
                  QList<QRectF> &boxes)
{
    do {
        const QString word = takeText(it.GetUTF8Text(tesseract::RIL_WORD)).trimmed();
        if (!word.isEmpty()) {
            // The choice splits lines at spaces, so a word never holds one.
            const QStringList parts = word.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            bool ok = false;
            const QRect box = pixelBox(it, tesseract::RIL_WORD, &ok);
            for (const QString &part : parts) {
                words.append(part);
                boxes.append(ok && parts.size() == 1 ? normalised(box, size) : QRectF());
            }
        }
        if (it.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD))
            return;
    } while (it.Next(tesseract::RIL_WORD));
}

// The lines the engine recognised, words joined with single spaces.
void collectLines(tesseract::TessBaseAPI &api, QSize size, QList<RecognizedLine> &lines)
{
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return;
    do {
        bool ok = false;
        RecognizedLine line;
        line.box = normalised(pixelBox(*it, tesseract::RIL_TEXTLINE, &ok), size);
        if (!ok)
            continue;
        QStringList words;
        collectWords(*it, size, words, line.wordBoxes);
        line.text = words.join(QLatin1Char(' '));
        if (!words.isEmpty())
            lines.append(line);
    } while (it->Next(tesseract::RIL_TEXTLINE));
}

// The normalised box back in pixels, grown by a margin that stays clear of the lines above and
// below at ordinary spacing and keeps the ink's antialiased edges.
QRect readingRect(const QRectF &box, QSize size)
{
    const double w = size.width();
    const double h = size.height();
    const QRect pixels(QPoint(qRound(box.left() * w), qRound((1.0 - box.bottom()) * h)),
                       QPoint(qRound(box.right() * w) - 1, qRound((1.0 - box.top()) * h) - 1));
    const int margin = std::max(2, pixels.height() / 4);
    return pixels.adjusted(-2 * margin, -margin, 2 * margin, margin) & QRect(QPoint(), size);
}

} // namespace

TesseractRecognizer::TesseractRecognizer(const QString &languages)
    : m_languages(languages)
{
}

TesseractRecognizer::~TesseractRecognizer() = default;

bool TesseractRecognizer::ensureLoaded()
{
    QMutexLocker lock(&m_mutex);
    if (!m_api && !m_failed) {
        m_api = loadEngine(m_languages.toUtf8());
        m_failed = !m_api;
    }
    return m_api != nullptr;
}

QList<RecognizedLine> TesseractRecognizer::recognize(const QImage &image)
{
    if (image.isNull() || !ensureLoaded())
        return {};
    QMutexLocker lock(&m_mutex);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    keepRecognitionSerial();
    setImage(*m_api, rgb);
    QList<RecognizedLine> lines;
    if (m_api->Recognize(nullptr) == 0)
        collectLines(*m_api, rgb.size(), lines);
    m_api->Clear();
    return lines;
}

QList<QRectF> TesseractRecognizer::findLines(const QImage &image)
{
    if (image.isNull() || !ensureLoaded())
        return {};
    QMutexLocker lock(&m_mutex);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    setImage(*m_api, rgb);
    QList<QRectF> boxes;
    std::unique_ptr<tesseract::PageIterator> it(m_api->AnalyseLayout());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            bool ok = false;
            const QRect box = pixelBox(*it, tesseract::RIL_TEXTLINE, &ok);
            if (ok)
                boxes.append(normalised(box, rgb.size()));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    m_api->Clear();
    return boxes;
}

QList<RecognizedLine> TesseractRecognizer::recognizeLines(const QImage &image,
                                                          const QList<QRectF> &boxes)
{
    QList<RecognizedLine> lines;
    for (const QRectF &box : boxes)
        lines.append(RecognizedLine{{}, box, {}});
    if (image.isNull() || boxes.isEmpty() || !ensureLoaded())
        return lines;
    QMutexLocker lock(&m_mutex);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    keepRecognitionSerial();
    setImage(*m_api, rgb);
    m_api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    for (RecognizedLine &line : lines) {
        const QRect rect = readingRect(line.box, rgb.size());
        if (rect.isEmpty())
            continue;
        m_api->SetRectangle(rect.x(), rect.y(), rect.width(), rect.height());
        if (m_api->Recognize(nullptr) != 0)
            continue;
        std::unique_ptr<tesseract::ResultIterator> it(m_api->GetIterator());
        if (!it || it->Empty(tesseract::RIL_WORD))
            continue;
        QStringList words;
        do {
            collectWords(*it, rgb.size(), words, line.wordBoxes);
        } while (it->Next(tesseract::RIL_WORD));
        line.text = words.join(QLatin1Char(' '));
    }
    m_api->SetPageSegMode(tesseract::PSM_AUTO);
    m_api->Clear();
    return lines;
}
