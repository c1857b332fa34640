// Renders the typing panel in its states on the current X display and saves one PNG per state:
// empty, translating, done, failed, a longer text, and the notice of a paste that could not be
// done. scripts/screenshots runs it under Xvfb, with and without a compositor.
//
//   vel_typing_screenshots [--compositor] [--dark] <folder> [suffix]
#include "FakeClipboard.h"
#include "FakeClock.h"
#include "FakeEngineClients.h"
#include "FakeKeyPoster.h"
#include "TestEnvironment.h"
#include "app/ClipboardLock.h"
#include "app/ClipboardWatch.h"
#include "app/TypingController.h"
#include "panel/PanelModel.h"
#include "panel/PlainTextEditor.h"
#include "panel/PopIn.h"
#include "panel/TypingView.h"
#include "platform/x11/FloatingPanel.h"
#include "platform/x11/X11Desktop.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QScreen>

#include <cstdio>

namespace {
// A desktop behind the panel, so that translucency shows.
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
            p.drawText(20, y, QStringLiteral("Velmoranth · testo dietro il pannello"));
    }
};

void pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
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
    Backdrop backdrop;
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();

    FakeClock clock;
    FakeClipboard clipboard;
    FakeKeyPoster keys;
    ClipboardWatch watch(
        clock, [] { return QString(); }, [] { return false; });
    ClipboardLock lock;
    FakeEngineClients clients;
    TypingController controller(clipboard, keys, watch, lock, &clients);
    controller.desktop.prewarm = [] {};
    controller.desktop.activate = [](unsigned long) {};
    controller.model().setHistoryDelay(std::chrono::hours(1));
    controller.view()->setDebounceDelay(std::chrono::hours(1));
    PanelModel &model = controller.model();

    const auto typed = [&](const QString &source) {
        model.setSource(source);
        controller.view()->editor()->moveCursor(QTextCursor::End);
    };
    const auto shot = [&](const QString &name, const std::function<void()> &prepare) {
        controller.hide();
        controller.show();
        prepare();
        pause(PopIn::durationMs + 300);
        const QRect area = controller.panel()->geometry().adjusted(-30, -30, 30, 30);
        const QPixmap image = QGuiApplication::primaryScreen()->grabWindow(
            0, area.x(), area.y(), area.width(), area.height());
        const QString file = QDir(folder).filePath(name + suffix + QStringLiteral(".png"));
        image.save(file);
        std::printf("%s\n", qPrintable(file));
    };

    const QString source = QStringLiteral("Ci vediamo domani alle dieci davanti alla stazione?");
    const QString result = QStringLiteral("See you tomorrow at ten in front of the station?");
    shot(QStringLiteral("typing-empty"), [] {});
    shot(QStringLiteral("typing-working"), [&] {
        clients.held = {QStringLiteral("ollama")};
        typed(source);
        model.start(source);
    });
    clients.held.clear();
    clients.release();
    shot(QStringLiteral("typing-done"), [&] {
        clients.replies[QStringLiteral("ollama")] = EngineOutcome::success(result);
        typed(source);
        model.start(source);
    });
    shot(QStringLiteral("typing-long"), [&] {
        const QString longSource =
            QStringLiteral("Grazie per la risposta rapida. Confermo l'appuntamento di domani "
                           "mattina; porterò io i documenti firmati e le copie del contratto, "
                           "così possiamo chiudere tutto prima di pranzo.");
        clients.replies[QStringLiteral("ollama")] = EngineOutcome::success(
            QStringLiteral("Thanks for the quick reply. I confirm tomorrow morning's "
                           "appointment; I will bring the signed documents and the copies of "
                           "the contract, so we can wrap everything up before lunch."));
        typed(longSource);
        model.start(longSource);
    });
    shot(QStringLiteral("typing-failed"), [&] {
        clients.replies.clear();
        typed(source);
        model.start(source);
    });
    shot(QStringLiteral("typing-notice"), [&] {
        clients.replies[QStringLiteral("ollama")] = EngineOutcome::success(result);
        typed(source);
        model.start(source);
        controller.view()->setNotice(
            TypingController::messageFor(TypingController::PasteOutcome::NoSafeKey));
    });
    if (compositor) {
        xcompmgr.terminate();
        xcompmgr.waitForFinished(5000);
    }
    return 0;
}
