#include "ocr/OCRReader.h"

#include "engines/Settings.h"
#include "ocr/OCRFlash.h"
#include "platform/QtScreenCapture.h"
#include "platform/TesseractRecognizer.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QMutex>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

const QString widthKey = QStringLiteral("ocrWidth");
const QString heightKey = QStringLiteral("ocrHeight");

struct Backends
{
    QMutex mutex;
    std::optional<QPointF> lastMouse;
    std::shared_ptr<ScreenCapture> capture;
    std::shared_ptr<TextRecognizer> recognizer;
    // Main thread only.
    OCRReader::CaptureCover cover;
    OCRReader::Scheduler releaseScheduler;
    // Counts reads: a release step scheduled before the latest read does nothing.
    quint64 reads = 0;
};

Backends &backends()
{
    static Backends instance;
    return instance;
}

std::shared_ptr<ScreenCapture> currentCapture()
{
    QMutexLocker lock(&backends().mutex);
    if (!backends().capture)
        backends().capture = std::make_shared<QtScreenCapture>();
    return backends().capture;
}

std::shared_ptr<TextRecognizer> currentRecognizer()
{
    QMutexLocker lock(&backends().mutex);
    if (!backends().recognizer) {
        // Two engines read the lines of a paragraph at once: on rendered screens that took
        // the median paragraph read from 243 to 168 ms on a quiet machine, the text unchanged.
        // A third, now that the layout pass has an engine of its own, takes a paragraph 6 to
        // 18 % lower still but holds about 35 MiB more while loaded: not worth it.
        backends().recognizer = std::make_shared<TesseractRecognizer>(QStringLiteral("ita+eng"), 2);
        // Tesseract's own caches are static: the engine must go before they do.
        qAddPostRoutine([] { OCRReader::setRecognizer(nullptr); });
    }
    return backends().recognizer;
}

// One resident worker thread: the recogniser's engine stays loaded on it between reads.
QThreadPool &recognitionPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// Main thread: from now on, the engines go after idleRelease unless another read starts.
void scheduleRelease()
{
    const quint64 read = backends().reads;
    auto step = [read] {
        if (backends().reads != read)
            return;
        std::shared_ptr<TextRecognizer> recognizer;
        {
            QMutexLocker lock(&backends().mutex);
            recognizer = backends().recognizer;
        }
        // On the recognition thread: after a read in progress, never during one.
        if (recognizer)
            recognitionPool().start([recognizer] { recognizer->release(); });
    };
    if (backends().releaseScheduler)
        backends().releaseScheduler(OCRReader::idleRelease, std::move(step));
    else
        QTimer::singleShot(OCRReader::idleRelease, qApp, std::move(step));
}

double positiveOr(std::optional<double> stored, double fallback)
{
    return stored && *stored > 0 ? *stored : fallback;
}

// Containment with the minimum edges in and the maximum edges out.
bool contains(const QRect &frame, QPointF p)
{
    return p.x() >= frame.x() && p.x() < frame.x() + frame.width() && p.y() >= frame.y() &&
           p.y() < frame.y() + frame.height();
}

// The w × h rectangle centred on p, clipped to the screen, in whole pixels.
QRect areaAround(QPointF p, double w, double h, const QRect &screen)
{
    const QRectF area(p.x() - w / 2, p.y() - h / 2, w, h);
    return area.toAlignedRect() & screen;
}

struct Recognition
{
    std::optional<QString> text;
    OCRReader::Clip clip;
};

} // namespace

std::optional<QPointF> OCRReader::lastMouse()
{
    QMutexLocker lock(&backends().mutex);
    return backends().lastMouse;
}

double OCRReader::areaWidth()
{
    return positiveOr(UserDefaults::standard().doubleValue(widthKey), defaultWidth);
}

double OCRReader::areaHeight()
{
    return positiveOr(UserDefaults::standard().doubleValue(heightKey), defaultHeight);
}

void OCRReader::resizeRange(std::optional<double> factor)
{
    UserDefaults &defaults = UserDefaults::standard();
    if (!factor) {
        defaults.remove(widthKey);
        defaults.remove(heightKey);
        return;
    }
    defaults.setValue(widthKey, std::clamp(areaWidth() * *factor, 300.0, 3200.0));
    defaults.setValue(heightKey, std::clamp(areaHeight() * *factor, 160.0, 1800.0));
}

void OCRReader::setCapture(std::shared_ptr<ScreenCapture> capture)
{
    QMutexLocker lock(&backends().mutex);
    backends().capture = std::move(capture);
}

void OCRReader::setRecognizer(std::shared_ptr<TextRecognizer> recognizer)
{
    QMutexLocker lock(&backends().mutex);
    backends().recognizer = std::move(recognizer);
}

QImage OCRReader::downscaled(const QImage &image, int maxWidth)
{
    if (image.width() <= maxWidth)
        return image;
    const int height = int(double(maxWidth) / image.width() * image.height());
    const QImage scaled =
        image.scaled(maxWidth, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return scaled.isNull() ? image : scaled;
}

double OCRReader::recognitionScale(QSize size)
{
    if (size.isEmpty())
        return 1.0;
    if (size.width() >= maxRecognitionWidth)
        return double(maxRecognitionWidth) / size.width();
    return std::min(2.0, double(maxRecognitionWidth) / size.width());
}

QImage OCRReader::sizedForRecognition(const QImage &image, std::optional<double> scale)
{
    if (image.isNull())
        return image;
    if (!scale && image.width() >= maxRecognitionWidth)
        return downscaled(image, maxRecognitionWidth);
    const double factor = scale.value_or(recognitionScale(image.size()));
    if (factor == 1.0)
        return image;
    const QImage scaled = image.scaled(int(image.width() * factor), int(image.height() * factor),
                                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return scaled.isNull() ? image : scaled;
}

std::optional<QString> OCRReader::recognize(TextRecognizer &recognizer, const QImage &image,
                                            QPointF pointer, const QString &mode, Clip &clip,
                                            std::optional<double> scale)
{
    // The layout pass finds every line cheaply; only the lines the choice reads are recognised.
    const QImage sized = sizedForRecognition(image, scale);
    QList<RecognizedLine> lines;
    // While the layout pass runs, the reading engines read the row under the pointer and the
    // rows the mode most likely takes with it: a word costs the layout pass alone, a sentence
    // mostly ends on its row or the next, a paragraph reaches either way.
    const bool word = mode == QLatin1String("word");
    const bool paragraph = mode == QLatin1String("paragraph");
    const int below = word ? 0 : paragraph ? 2 : 1;
    const int above = paragraph ? 2 : 0;
    for (const QRectF &box : recognizer.findLinesReadingAt(sized, pointer, below, above))
        lines.append(RecognizedLine{{}, box, {}, false});
    for (QList<qsizetype> unread = TextUnderPointer::unreadLines(lines, pointer, mode);
         !unread.isEmpty(); unread = TextUnderPointer::unreadLines(lines, pointer, mode)) {
        QList<QRectF> boxes;
        for (qsizetype i : unread)
            boxes.append(lines.at(i).box);
        const QList<RecognizedLine> read = recognizer.recognizeLines(sized, boxes);
        for (qsizetype k = 0; k < unread.size(); ++k) {
            RecognizedLine &line = lines[unread.at(k)];
            line.recognized = true;
            if (k < read.size()) {
                line.text = read.at(k).text;
                line.wordBoxes = read.at(k).wordBoxes;
                line.contrast = read.at(k).contrast;
            }
        }
    }
    return TextUnderPointer::choose(lines, pointer, mode, clip);
}

QCoro::Task<OCRReader::Outcome> OCRReader::readNear(QPointF point, std::function<void()> onCaptured)
{
    {
        QMutexLocker lock(&backends().mutex);
        backends().lastMouse = point;
    }
    OCRFlash::hide();
    ++backends().reads;

    const std::shared_ptr<ScreenCapture> capture = currentCapture();
    if (!capture->permissionGranted()) {
        capture->requestPermission();
        co_return Outcome::noPermission();
    }
    const QList<QRect> screens = capture->screens();
    if (screens.isEmpty())
        co_return Outcome::failed(QStringLiteral("nessuno schermo"));
    const auto under = std::find_if(screens.cbegin(), screens.cend(),
                                    [point](const QRect &s) { return contains(s, point); });
    const QRect screen = under != screens.cend() ? *under : screens.first();

    const double w = areaWidth();
    const double h = areaHeight();
    const QString mode = Settings::ocrMode();
    QRect rect = areaAround(point, w, h, screen);
    if (rect.isEmpty())
        co_return Outcome::failed(QStringLiteral("area vuota"));

    const std::shared_ptr<TextRecognizer> recognizer = currentRecognizer();
    bool capturedOnce = false;
    bool mayReread = true;
    std::optional<double> scale;
    Recognition result;
    for (;;) {
        // Each capture, the re-read too: by then the panel may show "Lettura…" over the text.
        const CaptureCover cover = backends().cover;
        const Concealment concealment = cover.conceal ? cover.conceal() : Concealment{};
        if (concealment.fresh && cover.settle) {
            auto settling = cover.settle();
            co_await std::move(settling);
        }
        const ScreenCapture::Result shot = capture->capture(rect);
        if (concealment.reveal)
            concealment.reveal();
        if (!shot.error.isEmpty() || shot.image.isNull()) {
            const QString reason =
                shot.error.isEmpty() ? QStringLiteral("immagine vuota") : shot.error;
            co_return Outcome::failed(QStringLiteral("cattura schermo: ") + reason);
        }
        if (!capturedOnce) {
            capturedOnce = true;
            if (onCaptured)
                onCaptured();
        }

        const QPointF inImage((point.x() - rect.x()) / rect.width(),
                              1.0 - (point.y() - rect.y()) / rect.height());
        // Kept in locals: GCC 12 mishandles temporaries that live across a co_await.
        const QImage image = shot.image;
        // The larger re-read is read at the first read's scale: scaled down to the usual width,
        // its small text would be unreadable.
        if (!scale)
            scale = recognitionScale(image.size());
        const double factor = *scale;
        QFuture<Recognition> running =
            QtConcurrent::run(&recognitionPool(), [recognizer, image, inImage, mode, factor] {
                Recognition r;
                r.text = recognize(*recognizer, image, inImage, mode, r.clip, factor);
                return r;
            });
        result = co_await running;
        scheduleRelease();

        if (!mayReread || !result.text || !(result.clip.width || result.clip.height) ||
            mode == QLatin1String("word"))
            break;
        const double newWidth = result.clip.width ? std::min<double>(screen.width(), w * 1.8) : w;
        const double newHeight =
            result.clip.height ? std::min<double>(screen.height(), h * 1.6) : h;
        if (!(newWidth > w + 40 || newHeight > h + 40))
            break;
        rect = areaAround(point, newWidth, newHeight, screen);
        if (rect.isEmpty())
            co_return Outcome::failed(QStringLiteral("area vuota"));
        mayReread = false;
    }

    OCRFlash::show(rect);
    if (result.text && !result.text->isEmpty())
        co_return Outcome::text(*result.text);
    co_return Outcome::nothing();
}

void OCRReader::setReleaseScheduler(Scheduler scheduler)
{
    backends().releaseScheduler = std::move(scheduler);
}

void OCRReader::setCaptureCover(CaptureCover cover)
{
    backends().cover = std::move(cover);
}
