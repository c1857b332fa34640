// Renders the floating translation panel in its main states on the current X display and saves
// one PNG per state: idle, working, done (with the engine notes), failed, reading aloud with
// the word highlighted, and editing the source. scripts/screenshots runs it under Xvfb, with and
// without a compositor.
//
//   vel_panel_screenshots [--compositor] [--dark] <folder> [suffix]
//
// --compositor starts xcompmgr first and waits until it owns the compositing selection;
// --dark gives the program a dark palette.
#include "FakeEngineClients.h"
#include "Reader/Voices.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "engines/EngineCatalog.h"
#include "panel/EngineMenu.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "panel/PopIn.h"
#include "panel/SymbolIcon.h"
#include "platform/UserDefaults.h"
#include "platform/x11/FloatingPanel.h"
#include "platform/x11/X11Desktop.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include <cstdio>

namespace {

const QString kSource =
    QStringLiteral("Domani mattina andiamo al mercato a comprare la frutta. Poi passiamo dalla "
                   "nonna, che ci aspetta per pranzo.");
const QString kResult = QStringLiteral("Tomorrow morning we are going to the market to buy "
                                       "fruit. Then we will stop by grandma's, who is expecting "
                                       "us for lunch.");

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

    // The symbols, large, on the palette's window colour.
    {
        const QStringList symbols{QStringLiteral("speaker.wave.2"),
                                  QStringLiteral("pause.fill"),
                                  QStringLiteral("play.fill"),
                                  QStringLiteral("doc.on.doc"),
                                  QStringLiteral("xmark"),
                                  QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                  QStringLiteral("checkmark"),
                                  QStringLiteral("sparkles"),
                                  QStringLiteral("engine.combustion"),
                                  QStringLiteral("character.book.closed")};
        QImage sheet(int(symbols.size()) * 56 + 8, 64, QImage::Format_ARGB32);
        sheet.fill(QApplication::palette().color(QPalette::Window));
        QPainter p(&sheet);
        int x = 8;
        for (const QString &name : symbols) {
            p.drawPixmap(x, 8,
                         SymbolIcon::pixmap(name, QSize(48, 48),
                                            QApplication::palette().color(QPalette::WindowText)));
            x += 56;
        }
        p.end();
        sheet.save(
            QDir(folder).filePath(QStringLiteral("symbols") + suffix + QStringLiteral(".png")));
    }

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
        p.setColor(QPalette::ToolTipBase, QColor(0x35, 0x37, 0x3b));
        p.setColor(QPalette::ToolTipText, QColor(0xec, 0xec, 0xec));
        QApplication::setPalette(p);
    }

    TestEnvironment env;
    UserDefaults::standard().setValue(QStringLiteral("voiceEngine"), QStringLiteral("system"));
    Voices::setInstalledVoices([] { return QList<SystemVoiceInfo>{}; });

    Backdrop backdrop;
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();

    FakeEngineClients clients;
    PanelModel model(&clients);
    model.setHistoryDelay(std::chrono::hours(1));
    SystemVoiceSpeech speech;

    FloatingPanel panel;
    QPoint topLeft(160, 120);
    panel.anchor = [&] { return topLeft; };
    PanelView::Actions actions;
    actions.close = [&] { panel.hide(); };
    actions.beginEditing = [&] { panel.makeKeyAndOrderFront(); };
    actions.topLeft = [&] { return topLeft; };
    actions.moveTopLeft = [&](QPoint p) {
        topLeft = p;
        panel.move(p);
    };
    auto *view = new PanelView(model, speech.controller(), actions);
    panel.setContent(view);

    const auto shot = [&](const QString &name, const std::function<void()> &prepare,
                          const std::function<void()> &after = {}) {
        panel.hide();
        prepare();
        model.raiseShowToken();
        panel.move(topLeft);
        panel.orderFront();
        pause(PopIn::durationMs + 300);
        if (after) {
            after();
            pause(400);
        }
        const QRect area = panel.geometry().adjusted(-30, -30, 30, 30);
        QRect grab = area;
        if (after) // room for a tooltip below the footer
            grab.setBottom(grab.bottom() + 90);
        const QPixmap image = QGuiApplication::primaryScreen()->grabWindow(
            0, grab.x(), grab.y(), grab.width(), grab.height());
        const QString file = QDir(folder).filePath(name + suffix + QStringLiteral(".png"));
        image.save(file);
        QToolTip::hideText();
        std::printf("%s\n", qPrintable(file));
    };

    shot(QStringLiteral("panel-idle"), [&] { model.start(QString()); });
    shot(QStringLiteral("panel-working"), [&] {
        clients.held = {QStringLiteral("ollama")};
        model.start(kSource);
    });
    clients.held.clear();
    clients.release();
    shot(
        QStringLiteral("panel-done"),
        [&] {
            // The local model fails before DeepL answers: its note goes to the engine tooltip.
            clients.replies.clear();
            clients.replies[QStringLiteral("ollama")] =
                EngineOutcome::failure(QStringLiteral("Ollama: non raggiungibile"));
            clients.replies[QStringLiteral("deepl")] = EngineOutcome::success(kResult);
            model.start(kSource);
        },
        [&] {
            auto *engine = view->findChild<EngineMenu *>();
            QToolTip::showText(engine->mapToGlobal(QPoint(4, engine->height())), engine->toolTip(),
                               engine);
        });
    shot(QStringLiteral("panel-failed"), [&] {
        clients.replies.clear();
        model.start(kSource);
    });
    shot(
        QStringLiteral("panel-reading"),
        [&] {
            clients.replies[QStringLiteral("ollama")] = EngineOutcome::success(kResult);
            model.start(kSource);
        },
        [&] {
            speech.controller().start(QStringLiteral("panel.result"), model.result(),
                                      QStringLiteral("en"), 0);
            const int at = int(kResult.indexOf(QStringLiteral("market")));
            speech.voice().word(at, 6);
        });
    speech.controller().stop();
    shot(
        QStringLiteral("panel-editing"),
        [&] {
            clients.replies[QStringLiteral("ollama")] = EngineOutcome::success(kResult);
            model.start(kSource);
        },
        [&] { view->startEditing(PanelView::Field::source); });
    if (compositor) {
        xcompmgr.terminate();
        xcompmgr.waitForFinished(5000);
    }
    return 0;
}
