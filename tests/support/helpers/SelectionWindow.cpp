// Another program for the X11 tests: a window whose line edit holds a selected text and has
// the keyboard focus. Prints its window id once it is active; runs until killed.
// With --hold-pty it also keeps a pseudo-terminal master open, as a terminal does; with
// --child-holds-pty a child process of it keeps one (and it holds none itself); with
// --report-text it prints "text:" and its text after each change (a paste, typing).
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
// A child that holds a master until its parent ends; returns once it does.
bool startChildHoldingPty()
{
    int ready[2];
    if (pipe(ready) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const bool opened = posix_openpt(O_RDWR | O_NOCTTY) >= 0;
        const char byte = opened ? '1' : '0';
        if (write(ready[1], &byte, 1) != 1 || !opened)
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte = 0;
    const bool ok = read(ready[0], &byte, 1) == 1 && byte == '1';
    close(ready[0]);
    return ok;
}
} // namespace

int main(int argc, char *argv[])
{
    // Before any thread starts.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--child-holds-pty") == 0 && !startChildHoldingPty())
            return 1;
    }
    QApplication app(argc, argv);
    QString text = QStringLiteral("selected");
    bool reportText = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--report-text") == 0) {
            reportText = true;
        } else if (qstrcmp(argv[i], "--hold-pty") == 0) {
            if (posix_openpt(O_RDWR | O_NOCTTY) < 0)
                return 1;
        } else if (qstrcmp(argv[i], "--child-holds-pty") == 0) {
            continue;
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
