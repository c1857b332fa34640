/*
 * Asks the file manager over the session bus to show a file, and opens the file's folder instead
 * when there is no bus or the call fails. The reply is handled later, from the event loop.
 */
#include "platform/FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {
// With no answer after this long the call counts as failed and the folder is opened.
constexpr int kCallTimeoutMs = 5000;
}

void FileManager::reveal(const QString &path)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The method takes URIs, so a space in the name travels as %20; the second argument is a
    // startup id, left empty.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous: a slow bus must not freeze the window that asked.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs),
                                                QCoreApplication::instance());
    // The folder is captured by value because reveal has returned by the time the reply comes.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher *self) {
                         if (self->isError())
                             QDesktopServices::openUrl(folder);
                         self->deleteLater();
                     });
}
