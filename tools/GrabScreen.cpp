// Saves the whole X screen as a PNG: the running program's windows and tray menu as the user
// sees them, for scripts/screenshots.
//   vel_grab_screen <file.png> [x y width height]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1 && args.size() != 5) {
        std::fprintf(stderr, "usage: %s <file.png> [x y width height]\n", argv[0]);
        return 2;
    }
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    if (args.size() == 5)
        shot = shot.copy(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    return shot.save(args[0]) ? 0 : 1;
}
