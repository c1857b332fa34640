#include "app/AppDelegate.h"

#include "app/Updater.h"
#include "platform/LanguageRecognizer.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Connection.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QThreadPool>

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
}

AppDelegate::~AppDelegate()
{
    delete m_statusMenu;
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (X11Connection *connection = X11Connection::shared())
        m_clipboard = std::make_unique<X11Clipboard>(*connection);

    m_statusMenu = new QMenu();
    QAction *updates = m_statusMenu->addAction(QStringLiteral("Controlla aggiornamenti…"));
    updates->setObjectName(QStringLiteral("updates"));
    connect(updates, &QAction::triggered, this, [] { Updater::shared().checkNow(); });
    QAction *quit = m_statusMenu->addAction(QStringLiteral("Esci"));
    quit->setObjectName(QStringLiteral("quit"));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    m_statusItem = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/menu-icon.svg")), this);
    m_statusItem->setToolTip(QStringLiteral("Velmoranth"));
    m_statusItem->setContextMenu(m_statusMenu);
    m_statusItem->show();

    // A refresh of the signed feed directory, then the update checker; a refresh every 12 h.
    Updater::shared().start();
    // The language model loads off the main thread, before the first translation needs it.
    QThreadPool::globalInstance()->start([] { LanguageRecognizer::prepare(); });
}
