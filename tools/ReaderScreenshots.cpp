// Renders the reader window on the current X display and saves one PNG per state: reading with
// the sentence and word highlighted, shown paused with text read from the screen (the read-area
// menu in the footer), and the reading controls of the session window, full and compact.
// scripts/screenshots runs it under Xvfb, with and without a compositor.
//
//   vel_reader_screenshots [--compositor] [--dark] <folder> [suffix]
#include "Reader/ReaderControls.h"
#include "Reader/ReaderPanel.h"
#include "Reader/ReaderView.h"
#include "Reader/ReaderWindowController.h"
#include "Reader/Voices.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "panel/PopIn.h"
#include "platform/UserDefaults.h"
#include "platform/x11/X11Desktop.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdio>

namespace {

const QString kText = QStringLiteral(
    "Il treno regionale parte alle nove dalla stazione centrale. Arriva a Roma poco prima di "
    "pranzo, dopo una breve sosta a Orvieto. Chi scende a Orte trova la coincidenza per Viterbo "
    "sul binario accanto.");

// A desktop behind the window, so that translucency shows.
class Backdrop : public QWidget
{
public:
    Backdrop()
        : QWidget(nullptr, Qt::FramelessWindowHint)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(0x2f, 0x6f, 0xb5));
        g.setColorAt(0.5, QColor(0xe0, 0x8a, 0x3c));
        g.setColorAt(1, QColor(0x3c, 0xa0, 0x6e));
        p.fillRect(rect(), g);
        p.setPen(QColor(255, 255, 255, 200));
        QFont f = font();
        f.setPointSize(28);
        f.setBold(true);
        p.setFont(f);
        for (int y = 60; y < height(); y += 90)
            p.drawText(20, y, QStringLiteral("Velmoranth · testo dietro il lettore"));
    }
};

void pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void save(const QRect &area, const QString &folder, const QString &name, const QString &suffix)
{
    const QPixmap image = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(),
                                                                       area.width(), area.height());
    const QString file = QDir(folder).filePath(name + suffix + QStringLiteral(".png"));
    image.save(file);
    std::printf("%s\n", qPrintable(file));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool compositor = args.removeAll(QStringLiteral("--compositor")) > 0;
    const bool dark = args.removeAll(QStringLiteral("--dark")) > 0;
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: %s [--compositor] [--dark] <folder> [suffix]\n", argv[0]);
        return 2;
    }
    const QString folder = args.value(0);
    const QString suffix = args.value(1);
    QDir().mkpath(folder);

    QProcess xcompmgr;
    if (compositor) {
        xcompmgr.start(QStringLiteral("xcompmgr"), {});
        QElapsedTimer waited;
        waited.start();
        while (!X11Desktop::compositorRunning() && waited.elapsed() < 10000)
            pause(20);
        if (!X11Desktop::compositorRunning()) {
            std::fprintf(stderr, "xcompmgr did not start\n");
            return 1;
        }
    }
    if (dark) {
        QApplication::setStyle(QStringLiteral("Fusion"));
        QPalette p;
        p.setColor(QPalette::Window, QColor(0x2b, 0x2d, 0x31));
        p.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xec));
        p.setColor(QPalette::Base, QColor(0x1f, 0x20, 0x23));
        p.setColor(QPalette::Text, QColor(0xec, 0xec, 0xec));
        p.setColor(QPalette::Button, QColor(0x35, 0x37, 0x3b));
        p.setColor(QPalette::ButtonText, QColor(0xec, 0xec, 0xec));
        QApplication::setPalette(p);
    }

    TestEnvironment env;
    UserDefaults::standard().setValue(QStringLiteral("voiceEngine"), QStringLiteral("system"));
    Voices::setInstalledVoices([] { return QList<SystemVoiceInfo>{}; });

    Backdrop backdrop;
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();

    SystemVoiceSpeech speech;
    ReaderWindowController reader(speech.controller());
    UserDefaults::standard().setValue(QStringLiteral("reader.x"), 160.0);
    UserDefaults::standard().setValue(QStringLiteral("reader.y"), 120.0);

    const auto shot = [&](const QString &name) {
        pause(PopIn::durationMs + 300);
        save(reader.panel()->geometry().adjusted(-30, -30, 30, 30), folder, name, suffix);
    };

    // Reading, the voice at "Roma".
    reader.show(kText, QStringLiteral("it"), true);
    const QString spoken = speech.voice().last().text;
    speech.voice().word(int(spoken.indexOf(QStringLiteral("Roma"))), 4);
    shot(QStringLiteral("reader-reading"));

    // Shown paused with text read from the screen (the session window's collapse, or a re-read).
    reader.hide();
    reader.model().setFromOCR(true);
    reader.show(QStringLiteral("Chi scende a Orte trova la coincidenza per Viterbo sul binario "
                               "accanto."),
                QStringLiteral("it"), false);
    shot(QStringLiteral("reader-paused-screen-text"));

    // Made as narrow as it goes by its left edge.
    reader.view()->edgeBegin();
    reader.view()->edgeDrag(200, 0, true, false, false);
    reader.view()->edgeEnd();
    shot(QStringLiteral("reader-narrowest"));
    reader.hide();

    // The session window's row of controls, full and compact, during a reading.
    QWidget host;
    host.setWindowTitle(QStringLiteral("Controlli di lettura"));
    auto *column = new QVBoxLayout(&host);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(12);
    column->addWidget(new ReaderControls(speech.controller(), false, &host));
    column->addWidget(new ReaderControls(speech.controller(), true, &host));
    speech.controller().start(QStringLiteral("session.result"), kText, QStringLiteral("it"), 0);
    host.move(160, 120);
    host.show();
    pause(400);
    save(host.geometry().adjusted(-10, -10, 10, 10), folder, QStringLiteral("reader-controls"),
         suffix);

    if (compositor) {
        xcompmgr.terminate();
        xcompmgr.waitForFinished(5000);
    }
    return 0;
}
