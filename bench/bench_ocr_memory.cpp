// Resident memory of the text-under-pointer engines: 200 reads (50 per mode) through
// OCRReader::readNear on a rendered screen of prose, as bench_day does, with the heap the
// allocator holds in use and free after the engines load, after the reads, after the engines'
// idle release and after a read that loads them again. Also the median time per mode (the
// first reads, while the second engine loads, included).
//   bench_ocr_memory [--reads N]
// Run under xvfb-run (the reads show their flash window).
#include "ProcessMemory.h"
#include "ProseScreen.h"
#include "TestEnvironment.h"
#include "ocr/OCRReader.h"
#include "platform/TesseractRecognizer.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

void report(const char *phase)
{
    const ProcessMemory m = ProcessMemory::now();
    std::printf("  %-40s anon %6.1f MiB  heap in use %6.1f  free %6.1f\n", phase, m.anon,
                m.heapInUse, m.heapFree);
    std::fflush(stdout);
}

QStringList prose()
{
    QStringList out;
    QFile f(QStringLiteral(VEL_LANGUAGE_SET_DIR "/long.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        const QString row = QString::fromUtf8(f.readLine()).trimmed();
        if (row.startsWith(QLatin1String("it\t")) || row.startsWith(QLatin1String("en\t")))
            out << row.mid(3);
    }
    return out.mid(0, 40);
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int reads = 50;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--reads") == 0)
            reads = QByteArray(argv[i + 1]).toInt();
    }
    TestEnvironment env;
    OCRReader::setCapture(std::make_shared<ProseScreen>(prose()));
    std::function<void()> release;
    OCRReader::setReleaseScheduler(
        [&release](std::chrono::milliseconds, std::function<void()> step) {
            release = std::move(step);
        });
    const auto idle = [&release] {
        if (release)
            std::exchange(release, {})();
        // The release runs on the recognition thread; it takes milliseconds.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    report("start");
    UserDefaults::standard().setValue(QStringLiteral("ocrMode"), QStringLiteral("paragraph"));
    QCoro::waitFor(OCRReader::readNear(QPointF(500, 300)));
    report("one paragraph read (engines loaded)");
    for (const QString &mode : {QStringLiteral("word"), QStringLiteral("sentence"),
                                QStringLiteral("fromCursor"), QStringLiteral("paragraph")}) {
        UserDefaults::standard().setValue(QStringLiteral("ocrMode"), mode);
        QList<double> times;
        for (int i = 0; i < reads; ++i) {
            const QPointF point(200 + (i * 97) % 900, 60 + (i * 53) % 600);
            QElapsedTimer clock;
            clock.start();
            QCoro::waitFor(OCRReader::readNear(point));
            times << clock.nsecsElapsed() / 1e6;
        }
        std::printf("  %-10s median %5.0f ms\n", qPrintable(mode), median(times));
    }
    report("after the reads");
    idle();
    report("idle: the engines released");
    UserDefaults::standard().setValue(QStringLiteral("ocrMode"), QStringLiteral("paragraph"));
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(OCRReader::readNear(QPointF(500, 300)));
    std::printf("  a paragraph read loading the engine again: %lld ms\n", clock.elapsed());
    report("after it");
    idle();
    report("idle again");
    return 0;
}
