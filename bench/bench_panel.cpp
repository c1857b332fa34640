// From showing the floating panel with a finished translation (source and result of 1,000
// characters each) to its first paint: median and 95th percentile over 50 shows. Run it
// offscreen (QT_QPA_PLATFORM=offscreen) and under Xvfb. Goal: a median under 16 ms.
#include "FakeEngineClients.h"
#include "PaintWatch.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "platform/x11/FloatingPanel.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

QString text(const QString &seed, int round)
{
    QString out = seed + QString::number(round) + QLatin1Char(' ');
    while (out.size() < 1000)
        out += QStringLiteral("parole di prova per il pannello, ");
    return out.left(1000);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestEnvironment env;
    FakeEngineClients clients;
    PanelModel model(&clients);
    model.setHistoryDelay(std::chrono::hours(1));
    SystemVoiceSpeech speech;

    FloatingPanel panel;
    QPoint topLeft(100, 100);
    panel.anchor = [&] { return topLeft; };
    auto *view = new PanelView(model, speech.controller(), {});
    panel.setContent(view);
    PaintWatch watch;
    view->installEventFilter(&watch);

    const int rounds = 50;
    QList<double> times;
    for (int i = 0; i < rounds + 1; ++i) {
        panel.hide();
        QApplication::processEvents();
        // A new finished translation, as each double tap brings.
        clients.replies[QStringLiteral("ollama")] =
            EngineOutcome::success(text(QStringLiteral("Translated text "), i));
        model.start(text(QStringLiteral("Testo da tradurre "), i));
        QApplication::processEvents();

        watch.arm();
        model.raiseShowToken();
        panel.move(topLeft);
        panel.orderFront();
        QElapsedTimer limit;
        limit.start();
        while (!watch.painted() && limit.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        if (i > 0) // the first show creates the native window and loads fonts
            times.append(watch.ms());
    }
    std::sort(times.begin(), times.end());
    const double median = (times[rounds / 2 - 1] + times[rounds / 2]) / 2;
    const double p95 = times[int(rounds * 0.95) - 1];
    std::printf("panel show to first paint (%s, %d shows): median %.2f ms, p95 %.2f ms\n",
                qPrintable(QGuiApplication::platformName()), rounds, median, p95);
    return 0;
}
