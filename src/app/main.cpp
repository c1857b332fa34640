#include "app/AppDelegate.h"
#include "app/AppWindows.h"
#include "app/MenuIcon.h"
#include "app/SingleInstance.h"
#include "app/UnixSignals.h"
#include "platform/ProcessEnd.h"
#include "platform/QtTranslations.h"

#include <QApplication>
#include <QIcon>

#include <csignal>
#include <cstdio>

namespace {

int run(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmoranth"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORANTH_VERSION));
    QApplication::setWindowIcon(MenuIcon::applicationIcon());
    // A tray program: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QtTranslations::install(app);

    // Before any store is read: a second copy would overwrite the first one's files.
    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Role::Primary:
        break;
    case SingleInstance::Role::Secondary:
        return 0;
    case SingleInstance::Role::Failed:
        std::fprintf(stderr, "Velmoranth: another copy holds %s and does not answer\n",
                     qPrintable(instance.lockPath()));
        return 1;
    case SingleInstance::Role::NoPrivateFolder:
        std::fprintf(stderr, "Velmoranth: no folder only this user can enter for %s\n",
                     qPrintable(instance.lockPath()));
        return 1;
    }

    // Ended by the session or the user: the quit steps run as for "Esci".
    UnixSignals endSignals({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&endSignals, &UnixSignals::received, &app, &QCoreApplication::quit);

    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate,
                     &AppDelegate::applicationShouldHandleReopen);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationWillTerminate);
    delegate.applicationDidFinishLaunching();
    AppWindows windows(delegate);
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Everything of ours, the application object included, is gone when run() returns.
    ProcessEnd::withoutLibraryTeardown(run(argc, argv));
}
