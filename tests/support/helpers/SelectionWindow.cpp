// Another program for the X11 tests: a window whose line edit holds a selected text and has
// the keyboard focus. Prints its window id once it is active; runs until killed.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLineEdit edit(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("selected"));
    edit.resize(300, 40);
    edit.show();
    edit.selectAll();
    edit.activateWindow();
    QTimer poll;
    poll.callOnTimeout([&] {
        if (!edit.isActiveWindow()) {
            edit.activateWindow();
            return;
        }
        poll.stop();
        std::printf("%llu\n", static_cast<unsigned long long>(edit.winId()));
        std::fflush(stdout);
    });
    poll.start(20);
    return app.exec();
}
