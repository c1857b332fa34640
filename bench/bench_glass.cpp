// How well our text stands out from a floating panel's glass, whatever lies behind it. Run under
// a real X server (`xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench_glass`): for a light
// and a dark palette, without a compositor and with xcompmgr, the glass is shown over a white, a
// black and a busy desktop (lines of text, a coloured band with bold white letters), grabbed from
// the screen, and every pixel inside its rounded corners is compared with the palette's text
// colour (WCAG contrast ratio). The worst pixel is where letters behind would show through.

#include "panel/GlassBackground.h"
#include "platform/x11/FloatingPanel.h"
#include "platform/x11/X11Desktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Runs the event loop instead of just sleeping, so windows are mapped and painted while the time
// passes. The short sleep keeps the loop from using a whole core.
void pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Tests the condition once more on return, so one that comes true during the last 20 ms pause
// still counts as success.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        pause(20);
    return done();
}

// Relative luminance: each channel is turned from its sRGB value into linear light, then weighted.
// Values up to 10 (10 / 255 = 0.0392) take the linear branch, larger ones the power curve.
double luminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The order of the colours does not matter. Black against white gives 1.05 / 0.05 = 21, equal
// colours give 1; the 0.05 also keeps the divisor above zero.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

enum class Desktop { White, Black, Busy };

// Plays the desktop behind the panel. The choice is read at paint time, so a change of desktop
// shows only after update().
class Backdrop : public QWidget
{
public:
    Desktop desktop = Desktop::White;
    Backdrop()
        : QWidget(nullptr, Qt::FramelessWindowHint)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (desktop == Desktop::Black) {
            p.fillRect(rect(), Qt::black);
            return;
        }
        p.fillRect(rect(), Qt::white);
        if (desktop == Desktop::White)
            return;
        // An editor's page: dense black prose.
        QFont prose = font();
        prose.setPointSize(11);
        p.setFont(prose);
        p.setPen(Qt::black);
        const QString line = QStringLiteral(
            "The quick brown fox jumps over the lazy dog; il veloce cane salta sopra la volpe. ");
        // The start shifts left by y % 37, so rows do not line up in columns: y = 14 starts at
        // -10, y = 31 at -27, y = 48 at -7.
        for (int y = 14; y < height(); y += 17)
            p.drawText(4 - (y % 37), y, line.repeated(4));
        // A coloured band with large white letters across the middle.
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, QColor(0x2f, 0x6f, 0xb5));
        g.setColorAt(0.5, QColor(0xe0, 0x8a, 0x3c));
        g.setColorAt(1, QColor(0x3c, 0xa0, 0x6e));
        const QRect band(0, 300, width(), 120);
        p.fillRect(band, g);
        QFont big = font();
        big.setPointSize(40);
        big.setBold(true);
        p.setFont(big);
        p.setPen(Qt::white);
        p.drawText(band, Qt::AlignCenter, QStringLiteral("Velmoranth Velmoranth Velmoranth"));
    }
};

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2d, 0x31));
    p.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xec));
    p.setColor(QPalette::Base, QColor(0x1f, 0x20, 0x23));
    p.setColor(QPalette::Text, QColor(0xec, 0xec, 0xec));
    return p;
}

struct Figure
{
    double worst = 0;
    double median = 0;
};

// Builds a new panel for each combination, so nothing carries over from the one before; only the
// backdrop is shared.
Figure measure(Backdrop &backdrop, Desktop desktop, const QPalette &palette)
{
    backdrop.desktop = desktop;
    backdrop.update();
    FloatingPanel panel;
    panel.setPalette(palette);
    auto *content = new QWidget;
    content->setFixedSize(420, 220);
    new GlassBackground(22, content);
    panel.setContent(content);
    panel.move(300, 250); // over the prose and the band
    panel.orderFront();
    waitUntil([&] { return panel.isVisible(); }, 3000);
    // Visible means only that the window was shown; painting and any compositing need a moment
    // more before the screen holds the final pixels.
    pause(400);
    // The inset equals the 22 handed to GlassBackground, which leaves the corners out.
    const QRect inside = panel.geometry().adjusted(22, 22, -22, -22);
    // Grabs from the screen, not from the widget, so what shows through the glass is in the
    // pixels. This has to come before hide().
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, inside.x(), inside.y(), inside.width(), inside.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    panel.hide();
    // No text is drawn on the panel: each grabbed pixel is background, compared with the colour
    // text would have.
    const QRgb ink = palette.color(QPalette::WindowText).rgb();
    std::vector<double> ratios;
    ratios.reserve(size_t(shot.width()) * size_t(shot.height()));
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ratios.push_back(contrast(ink, shot.pixel(x, y)));
    // Ascending order puts the least readable pixel first and the median in the middle.
    std::sort(ratios.begin(), ratios.end());
    return {ratios.front(), ratios[ratios.size() / 2]};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "bench_glass needs an X server (run it under xvfb-run)\n");
        return 1;
    }
    // A fixed style makes the light palette independent of the desktop's theme.
    QApplication::setStyle(QStringLiteral("Fusion"));
    Backdrop backdrop;
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    pause(300);

    const struct
    {
        const char *name;
        QPalette palette;
    } palettes[] = {{"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}};
    const struct
    {
        const char *name;
        Desktop desktop;
    } desktops[] = {{"white", Desktop::White}, {"black", Desktop::Black}, {"busy", Desktop::Busy}};

    std::printf(
        "contrast of the text colour against the glass (WCAG ratio, worst / median pixel)\n");
    // The plain round comes first, before this program has started a compositor. Two rounds, two
    // palettes and three desktops give twelve lines.
    for (const bool composited : {false, true}) {
        QProcess xcompmgr;
        if (composited) {
            xcompmgr.start(QStringLiteral("xcompmgr"), {});
            // Measuring before the compositor is detected would label uncomposited pixels as
            // xcompmgr, so a timeout ends the run.
            if (!waitUntil(&X11Desktop::compositorRunning, 10000)) {
                std::fprintf(stderr, "xcompmgr did not start\n");
                return 1;
            }
        }
        for (const auto &p : palettes)
            for (const auto &d : desktops) {
                const Figure f = measure(backdrop, d.desktop, p.palette);
                std::printf("%-16s %-6s %-6s worst %5.2f  median %5.2f\n",
                            composited ? "xcompmgr" : "no compositor", p.name, d.name, f.worst,
                            f.median);
            }
        if (composited) {
            xcompmgr.terminate();
            xcompmgr.waitForFinished(5000);
        }
    }
    return 0;
}
