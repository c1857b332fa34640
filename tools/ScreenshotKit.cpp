/*
 * Supplies the steps a screenshot program goes through: reading its arguments, setting the look,
 * waiting for windows to settle, and turning widgets or screen areas into PNG files. Waiting is
 * done by running the event loop on the calling thread, so timers, animations and repaints go on
 * meanwhile; the compositor's start relies on the same loop. Failures are printed to stderr and
 * reported through the return value, and it is the caller who decides whether to stop. The palette
 * functions act on the whole application, so they need a QApplication and affect what is drawn
 * afterwards.
 */
#include "ScreenshotKit.h"

#include "panel/SymbolIcon.h"
#include "platform/x11/X11Desktop.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <cstdio>

namespace ScreenshotKit {

// Accepted flags are taken out wherever they stand, and what remains is read by position. A flag
// that is not accepted stays among the words: with AcceptDark alone, "--compositor out" leaves two
// words and gives the usage text.
std::optional<Arguments> parseArguments(const QStringList &arguments, int options)
{
    QStringList words = arguments.mid(1);
    Arguments parsed;
    if (options & AcceptCompositor)
        parsed.compositor = words.removeAll(QStringLiteral("--compositor")) > 0;
    if (options & AcceptDark)
        parsed.dark = words.removeAll(QStringLiteral("--dark")) > 0;
    // With a suffix allowed, one word is enough and words after the second are ignored; otherwise
    // the folder must be the only one.
    const bool fits = (options & AcceptSuffix) ? !words.isEmpty() : words.size() == 1;
    if (!fits) {
        std::fprintf(stderr, "usage: %s%s%s <folder>%s\n", qPrintable(arguments.value(0)),
                     (options & AcceptCompositor) ? " [--compositor]" : "",
                     (options & AcceptDark) ? " [--dark]" : "",
                     (options & AcceptSuffix) ? " [suffix]" : "");
        return std::nullopt;
    }
    parsed.folder = words.value(0);
    // A missing second word gives an empty suffix, even in dark mode. "--dark out" thus yields ""
    // here but "-dark" for a program without AcceptSuffix, so callers that accept one must pass it
    // to keep light and dark pictures apart.
    if (options & AcceptSuffix)
        parsed.suffix = words.value(1);
    else if (parsed.dark)
        parsed.suffix = QStringLiteral("-dark");
    QDir().mkpath(parsed.folder);
    return parsed;
}

QPalette darkPalette()
{
    // Every role, so that no light default is left over for the style to draw with. Fields are
    // lifted above the window, as dark desktop themes draw them: an unchecked radio button or an
    // empty box is a ring on the window, not a hole.
    const QColor window(0x2b, 0x2d, 0x31);
    const QColor text(0xec, 0xec, 0xec);
    const QColor field(0x3b, 0x3e, 0x44);
    // The order is window text, button, light, dark, mid, text, bright text, base, window. The
    // remaining roles are set one by one below.
    QPalette p(text, window, window.lighter(150), window.darker(160), window.darker(120), text,
               QColor(Qt::white), field, window);
    p.setColor(QPalette::AlternateBase, field.lighter(110));
    p.setColor(QPalette::Button, QColor(0x35, 0x37, 0x3b));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
    p.setColor(QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xe8));
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9c, 0xa0));
    p.setColor(QPalette::ToolTipBase, QColor(0x35, 0x37, 0x3b));
    p.setColor(QPalette::ToolTipText, text);
    const QColor dimmed(0x80, 0x82, 0x86);
    // Has to come last: setColor without a group writes all groups, so an earlier dimmed colour
    // would be overwritten.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, role, dimmed);
    return p;
}

void useDarkPalette(const QPalette &palette)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(palette);
}

// processEvents returns early when nothing is pending, so the clock, not the call, decides when
// the pause ends. A slow event handler can make it last longer than `ms`.
void pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The condition is tested before any event is handled, so one that already holds returns at once.
// The short sleep keeps the loop from taking a whole core.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeoutMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // Asked once more, so a condition met during the last round counts even if the time ran out in
    // it.
    return done();
}

Compositor::~Compositor()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
}

// A started process is not enough, as it needs a moment to take the selection, hence the polling
// for up to ten seconds. After a failure the process may still be running; the destructor ends it.
bool Compositor::start()
{
    m_process.start(QStringLiteral("xcompmgr"), {});
    QElapsedTimer waited;
    waited.start();
    while (!X11Desktop::compositorRunning() && waited.elapsed() < 10000)
        pause(20);
    if (!X11Desktop::compositorRunning()) {
        std::fprintf(stderr, "xcompmgr did not start\n");
        return false;
    }
    return true;
}

Backdrop::Backdrop(const QString &caption)
    : QWidget(nullptr, Qt::FramelessWindowHint)
    , m_caption(caption)
{
}

void Backdrop::showOnScreen()
{
    setGeometry(QGuiApplication::primaryScreen()->geometry());
    show();
}

void Backdrop::paintEvent(QPaintEvent *)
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
    // Repeats the caption down the screen, so that some text lies behind a window wherever it
    // stands: baselines at 60, 150, 240 and so on.
    for (int y = 60; y < height(); y += 90)
        p.drawText(20, y, m_caption);
}

QImage symbolSheet(const QStringList &symbols)
{
    // Each symbol takes 48 pixels plus a gap of 8, with 8 more at the left edge: ten symbols make
    // a sheet 568 wide. The height is 8 + 48 + 8.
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
    // The painter must be done with the image before it is handed to the caller.
    p.end();
    return sheet;
}

QImage grabScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

bool save(const QImage &image, const QString &folder, const QString &name, const QString &suffix)
{
    const QString file = QDir(folder).filePath(name + suffix + QStringLiteral(".png"));
    if (!image.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

} // namespace ScreenshotKit
