// Another program for the X11 tests: a window whose line edit holds a selected text and has
// the keyboard focus. Prints its window id once it is active; runs until killed.
// With --hold-pty it also keeps a pseudo-terminal master open, as a terminal does; with
// --report-text it prints "text:" and its text after each change (a paste, typing).
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QString text = QStringLiteral("selected");
    bool reportText = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--report-text") == 0) {
            reportText = true;
        } else if (qstrcmp(argv[i], "--hold-pty") == 0) {
            if (posix_openpt(O_RDWR | O_NOCTTY) < 0)
                return 1;
        } else {
            text = QString::fromLocal8Bit(argv[i]);
        }
    }
    QLineEdit edit(text);
    edit.resize(300, 40);
    edit.show();
    edit.selectAll();
    if (reportText) {
        QObject::connect(&edit, &QLineEdit::textChanged, [](const QString &now) {
            std::printf("text:%s\n", now.toUtf8().constData());
            std::fflush(stdout);
        });
    }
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
