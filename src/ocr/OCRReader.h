#pragma once

#include "ocr/TextUnderPointer.h"

#include <QCoroTask>
#include <QImage>
#include <QPointF>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ScreenCapture;
class TextRecognizer;

// Reads the text under the pointer from a capture of the screen around it. Points and areas are
// Qt global logical coordinates (top-left origin); the recognition's boxes are normalised with a
// bottom-left origin (TextUnderPointer).
class OCRReader
{
public:
    struct Outcome
    {
        enum class Kind { Text, Failed, NoPermission, Nothing };
        Kind kind = Kind::Nothing;
        // The text read (never empty) or the Italian reason of a failure.
        QString value;

        static Outcome text(const QString &text) { return {Kind::Text, text}; }
        static Outcome failed(const QString &reason) { return {Kind::Failed, reason}; }
        static Outcome noPermission() { return {Kind::NoPermission, {}}; }
        static Outcome nothing() { return {Kind::Nothing, {}}; }
        bool operator==(const Outcome &) const = default;
    };
    using Clip = TextUnderPointer::Clip;

    static constexpr double defaultWidth = 900;
    static constexpr double defaultHeight = 440;
    // Images are recognised at most this wide.
    static constexpr int maxRecognitionWidth = 1100;

    // Captures the area of the user's size around `point`, runs `onCaptured` on the main thread
    // after the first capture, reads the text the user's mode asks for and re-reads a larger area
    // once when that text is cut at the edge. Main thread; the recognition runs on a worker.
    static QCoro::Task<Outcome> readNear(QPointF point, std::function<void()> onCaptured = {});
    // The point of the latest read; safe from any thread.
    static std::optional<QPointF> lastMouse();
    // Multiplies the stored area by `factor` within limits; without one, back to the defaults.
    static void resizeRange(std::optional<double> factor);

    // The area setting as reads use it: a stored value that is not above 0 counts as absent.
    static double areaWidth();
    static double areaHeight();

    // Finds the lines of `image` with `recognizer`, recognises those the choice of the text at
    // `pointer` (image space) needs, and chooses it. The image is scaled by `scale`, by default
    // the one recognitionScale gives it.
    static std::optional<QString> recognize(TextRecognizer &recognizer, const QImage &image,
                                            QPointF pointer, const QString &mode, Clip &clip,
                                            std::optional<double> scale = {});
    static QImage downscaled(const QImage &image, int maxWidth);
    // The scale an image is recognised at: wider ones scaled down to maxRecognitionWidth;
    // narrower ones (1x screens) scaled up towards it, at most twice, since small text is read
    // far better that way.
    static double recognitionScale(QSize size);
    // The image at that scale, or at `scale` when given.
    static QImage sizedForRecognition(const QImage &image, std::optional<double> scale = {});

    // Our own windows kept out of every capture. `conceal` takes those on screen out of sight
    // and gives back how to put them back and whether one went out of sight just now; then the
    // capture waits `settle`, for the screen to show what lies under them.
    struct Concealment
    {
        std::function<void()> reveal;
        bool fresh = false;
    };
    struct CaptureCover
    {
        std::function<Concealment()> conceal;
        std::function<QCoro::Task<>()> settle;
    };
    static void setCaptureCover(CaptureCover cover);

    // Replace the screen and the recogniser (tests, benchmarks). The defaults are the real
    // screen and the resident Tesseract engine.
    static void setCapture(std::shared_ptr<ScreenCapture> capture);
    static void setRecognizer(std::shared_ptr<TextRecognizer> recognizer);

    // After this long without a read, the recogniser releases its engines on the recognition
    // thread (they hold most of the program's memory); the next read loads them again, at the
    // cost of about half a second.
    static constexpr std::chrono::milliseconds idleRelease = std::chrono::minutes(5);
    // Tests and benchmarks replace the timer that waits idleRelease; an empty function restores
    // the default. A read that starts before the step runs makes it do nothing.
    using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    static void setReleaseScheduler(Scheduler scheduler);
};
