// What every screenshot renderer in tools/ shares: its arguments, the dark palette, a desktop
// behind floating windows, the compositor, waiting, and saving the pictures.
#pragma once

#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace ScreenshotKit {

struct Arguments
{
    bool compositor = false;
    bool dark = false;
    QString folder;
    QString suffix;
};

enum Option {
    AcceptCompositor = 1, // --compositor
    AcceptDark = 2,       // --dark
    AcceptSuffix = 4,     // a second word after the folder; without it the suffix is "-dark" or ""
};

// Reads "[--compositor] [--dark] <folder> [suffix]" (the parts `options` accept) and makes the
// folder. Prints the usage and gives nothing when the words do not fit.
std::optional<Arguments> parseArguments(const QStringList &arguments, int options);

// The dark palette the floating windows and the settings are shot with.
QPalette darkPalette();
// Fusion, so that the palette is honoured everywhere, with `palette`.
void useDarkPalette(const QPalette &palette = darkPalette());

// Runs the event loop for `ms` milliseconds.
void pause(int ms);
// Runs the event loop until `done` or `timeoutMs`; says whether `done` held.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

// xcompmgr for as long as it lives.
class Compositor
{
public:
    ~Compositor();
    // Starts it and waits until it owns the compositing selection; false if it never does.
    bool start();

private:
    QProcess m_process;
};

// A desktop behind the windows, so that translucency shows.
class Backdrop : public QWidget
{
public:
    explicit Backdrop(const QString &caption);
    // Covers the primary screen.
    void showOnScreen();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_caption;
};

// The given symbols, large, on the palette's window colour.
QImage symbolSheet(const QStringList &symbols);

// That part of the screen.
QImage grabScreen(const QRect &area);

// Saves `image` as <folder>/<name><suffix>.png and prints the file's path.
bool save(const QImage &image, const QString &folder, const QString &name,
          const QString &suffix = {});

} // namespace ScreenshotKit
