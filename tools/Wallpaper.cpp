// A desktop background for the screenshots of the real program: a window of the desktop type
// (the window manager keeps it below the others, undecorated) filling the screen with a soft
// gradient. Runs until it is killed.
//   vel_wallpaper
#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace {
class Wallpaper : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width() * 0.4, height());
        g.setColorAt(0, QColor(0x3a, 0x5f, 0x8c));
        g.setColorAt(1, QColor(0x1f, 0x3b, 0x55));
        p.fillRect(rect(), g);
    }
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Wallpaper wallpaper;
    wallpaper.setAttribute(Qt::WA_X11NetWmWindowTypeDesktop);
    wallpaper.setGeometry(QGuiApplication::primaryScreen()->geometry());
    wallpaper.show();
    return QApplication::exec();
}
