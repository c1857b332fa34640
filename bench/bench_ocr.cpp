// Screen text recognition: accuracy (character error rate) on rendered UI text by font, size,
// language and scale of the image before recognition; and speed of the resident engine against
// the tesseract command line on the default 900 × 440 area; and the choice of the text under
// the pointer among many lines. Run after changing the recogniser, the scaling or the choice.
// --choice-only runs the last part alone.

#include "EditDistance.h"
#include "RenderedText.h"
#include "SyntheticLines.h"
#include "ocr/OCRReader.h"
#include "ocr/TextUnderPointer.h"
#include "platform/TesseractRecognizer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

const QString kItalian = QStringLiteral(
    "Il gatto dormiva sul davanzale della finestra mentre fuori cadeva una pioggia leggera. "
    "Perché la città sembrava così silenziosa quella mattina? Nessuno lo sapeva, però tutti "
    "notarono che le campane non avevano suonato. Più tardi il sindaco spiegò che l'orologio "
    "della torre si era fermato alle sei e un quarto, e che ci sarebbe voluta una settimana "
    "per ripararlo. Nel frattempo i negozi aprirono all'ora solita, i bambini andarono a "
    "scuola e la vita riprese il suo corso, già un po' più lenta del giorno prima.");
const QString kEnglish = QStringLiteral(
    "The settings window lets you choose which engines translate your text and in what "
    "order. If an engine fails, the next one is tried automatically; you can change the order "
    "at any time. Keys are stored only on this computer and never sent anywhere except to the "
    "service they belong to. Reading aloud uses the voice chosen for each language, and the "
    "reader window shows the sentence being spoken, so you can follow along or jump to another "
    "part of the text with a single click.");

QString joined(const QList<RecognizedLine> &lines)
{
    QStringList texts;
    for (const RecognizedLine &line : lines)
        texts.append(line.text);
    return texts.join(QLatin1Char(' '));
}

double errorRate(const QString &read, const QStringList &truth)
{
    const QString expected = truth.join(QLatin1Char(' '));
    return double(editDistance(read, expected)) / expected.size();
}

// Every line found by the layout pass, each recognised on its own: the two-phase read's text.
QList<RecognizedLine> linesOneByOne(TextRecognizer &recognizer, const QImage &image)
{
    QList<RecognizedLine> lines = recognizer.recognizeLines(image, recognizer.findLines(image));
    lines.removeIf([](const RecognizedLine &line) { return line.text.isEmpty(); });
    return lines;
}

QImage scaled(const QImage &image, double factor)
{
    if (factor == 1.0)
        return image;
    return image.scaled(int(image.width() * factor), int(image.height() * factor),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

RenderedText area(const QString &text, const QString &family, int pixelSize, QSize size)
{
    const QFont font = RenderedText::pixelFont(family, pixelSize);
    QStringList lines = RenderedText::wrap(text, font, size.width() - 40);
    return RenderedText::draw(lines.mid(0, 10), font, size, QPoint(20, 16));
}

// The choice among `count` lines of one paragraph filling the area, given top to bottom or
// bottom to top, with the pointer on its last or first line: the median of a few runs.
void benchChoice(int count)
{
    QList<RecognizedLine> topDown;
    const double pitch = 0.98 / count;
    for (int i = 0; i < count; ++i) {
        const double y = 0.99 - (i + 1) * pitch;
        topDown.append(syntheticLine(QStringLiteral("riga %1 con qualche parola").arg(i), 0.05, y,
                                     0.9, 0.6 * pitch));
    }
    QList<RecognizedLine> bottomUp(topDown.crbegin(), topDown.crend());
    const QPointF last(0.5, topDown.last().box.center().y());
    const QPointF first(0.5, topDown.first().box.center().y());
    std::printf("choice among %d lines of one paragraph, median ms (pointer on the last | first "
                "line)\n",
                count);
    const std::pair<const char *, const QList<RecognizedLine> *> orders[] = {
        {"top-down", &topDown}, {"bottom-up", &bottomUp}};
    for (const auto &[order, lines] : orders) {
        for (const char *mode : {"fromCursor", "sentence", "paragraph"}) {
            std::printf("  %-10s %-11s", order, mode);
            for (const QPointF &pointer : {last, first}) {
                QList<double> times;
                QElapsedTimer total;
                total.start();
                do {
                    QElapsedTimer clock;
                    clock.start();
                    TextUnderPointer::Clip clip;
                    TextUnderPointer::choose(*lines, pointer, QString::fromLatin1(mode), clip);
                    times.append(clock.nsecsElapsed() / 1e6);
                } while (times.size() < 5 && total.elapsed() < 3000);
                std::printf(" %10.2f", median(times));
            }
            std::printf("\n");
        }
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchChoice(1600);
    if (app.arguments().contains(QStringLiteral("--choice-only")))
        return 0;
    const qsizetype languagesAt = app.arguments().indexOf(QStringLiteral("--languages"));
    const QString languages =
        languagesAt > 0 ? app.arguments().value(languagesAt + 1) : QStringLiteral("ita+eng");
    // Two engines for the lines of a call, as reads use it.
    TesseractRecognizer recognizer(languages, 2);
    QElapsedTimer clock;
    clock.start();
    recognizer.ensureLoaded();
    std::printf("engine load: %lld ms\n\n", qint64(clock.elapsed()));

    const QStringList families = {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                  QStringLiteral("Liberation Serif")};
    // 1100 px is the widest image recognised: the default area, 900 px at 1x, scaled up to it.
    const double factors[] = {1.0, 1100.0 / 900, 1.5, 2.0};
    const std::pair<const char *, QString> texts[] = {{"it", kItalian}, {"en", kEnglish}};
    const bool accuracy = !app.arguments().contains(QStringLiteral("--speed-only"));

    if (accuracy) {
        std::printf("character error rate (%%) on the 900 × 440 px area, by scale before "
                    "recognition; last column: each line on its own\n%-18s %4s %4s %8s %8s %8s "
                    "%8s %8s\n",
                    "font", "px", "lang", "1x", "1.22x", "1.5x", "2x", "lines");
    }
    double totals[5] = {};
    double totalMs[5] = {};
    int cases = 0;
    for (const QString &family : families) {
        for (int px = 11; px <= 16 && accuracy; ++px) {
            for (const auto &[language, text] : texts) {
                const RenderedText sample = area(text, family, px, QSize(900, 440));
                std::printf("%-18s %4d %4s", qPrintable(family), px, language);
                for (int f = 0; f < 4; ++f) {
                    clock.restart();
                    const auto lines = recognizer.recognize(scaled(sample.image, factors[f]));
                    totalMs[f] += clock.elapsed();
                    const double cer = errorRate(joined(lines), sample.lines);
                    totals[f] += cer;
                    std::printf(" %8.2f", cer * 100);
                }
                clock.restart();
                const auto lines = linesOneByOne(recognizer, scaled(sample.image, factors[1]));
                totalMs[4] += clock.elapsed();
                const double cer = errorRate(joined(lines), sample.lines);
                totals[4] += cer;
                std::printf(" %8.2f\n", cer * 100);
                ++cases;
            }
        }
    }
    if (accuracy) {
        std::printf("%-28s", "mean CER (%)");
        for (double total : totals)
            std::printf(" %8.2f", total / cases * 100);
        std::printf("\n%-28s", "mean time (ms)");
        for (double ms : totalMs)
            std::printf(" %8.0f", ms / cases);
        std::printf("\n\n");
    }

    // The path of a read with the default settings: the 900 × 440 capture of about ten lines
    // of mixed Italian and English at 1x, sized for recognition and recognised by the resident
    // engine, the text under the pointer chosen in the default mode. The command line gets the
    // same sized image.
    const int runs = 15;
    const RenderedText screen = area(kItalian + QLatin1Char(' ') + kEnglish,
                                     QStringLiteral("DejaVu Sans"), 14, QSize(900, 440));
    const QImage sized = OCRReader::sizedForRecognition(screen.image);
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("area.png"));
    sized.save(png);
    const QPointF pointer(0.5, 0.5);
    QList<double> resident;
    QList<double> commandLine;
    std::optional<QString> chosen;
    for (int i = 0; i < runs; ++i) {
        clock.restart();
        OCRReader::Clip clip;
        chosen = OCRReader::recognize(recognizer, screen.image, pointer,
                                      QStringLiteral("fromCursor"), clip);
        resident.append(clock.nsecsElapsed() / 1e6);

        clock.restart();
        QProcess cli;
        cli.start(QStringLiteral("tesseract"),
                  {png, QStringLiteral("stdout"), QStringLiteral("-l"), languages,
                   QStringLiteral("--psm"), QStringLiteral("3")});
        cli.waitForFinished(-1);
        commandLine.append(clock.nsecsElapsed() / 1e6);
    }
    const double a = median(resident);
    const double b = median(commandLine);
    const double cer = errorRate(joined(recognizer.recognize(sized)), screen.lines);
    const double lineCer = errorRate(joined(linesOneByOne(recognizer, sized)), screen.lines);
    // Only the lines a mode takes are recognised, so the time grows with them: the centre is on
    // the paragraph's last line; from its first line on, every line is read.
    const QPointF firstLine(0.5, 1.0 - screen.lineRects.first().center().y() / 440.0);
    const std::pair<QString, QPointF> otherReads[] = {{QStringLiteral("word"), pointer},
                                                      {QStringLiteral("sentence"), pointer},
                                                      {QStringLiteral("paragraph"), pointer},
                                                      {QStringLiteral("fromCursor"), firstLine}};
    QStringList otherModes;
    for (const auto &[mode, at] : otherReads) {
        QList<double> times;
        for (int i = 0; i < 5; ++i) {
            clock.restart();
            OCRReader::Clip clip;
            OCRReader::recognize(recognizer, screen.image, at, mode, clip);
            times.append(clock.nsecsElapsed() / 1e6);
        }
        otherModes.append(mode + (at == pointer ? QString() : QStringLiteral(" (first line)")) +
                          QStringLiteral(" %1 ms").arg(median(times), 0, 'f', 0));
    }
    QFile loadAverage(QStringLiteral("/proc/loadavg"));
    loadAverage.open(QIODevice::ReadOnly);
    std::printf("900 × 440 area, %lld lines, DejaVu Sans 14 px, recognised at %d × %d px, %d "
                "runs\n  read (fromCursor, pointer at the centre) median %.0f ms, command line "
                "median %.0f ms, ratio %.2fx, %lld characters chosen\n  other reads (median "
                "of 5): %s\n  CER whole page %.2f%%, each line on its own %.2f%%\n  load "
                "average %s",
                qint64(screen.lines.size()), sized.width(), sized.height(), runs, a, b, b / a,
                qint64(chosen.value_or(QString()).size()),
                qPrintable(otherModes.join(QStringLiteral(", "))), cer * 100, lineCer * 100,
                loadAverage.readAll().constData());
    return 0;
}
