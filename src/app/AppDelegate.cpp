#include "app/AppDelegate.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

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
    m_statusMenu = new QMenu();
    QAction *quit = m_statusMenu->addAction(QStringLiteral("Esci"));
    quit->setObjectName(QStringLiteral("quit"));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    m_statusItem = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/menu-icon.svg")), this);
    m_statusItem->setToolTip(QStringLiteral("Velmoranth"));
    m_statusItem->setContextMenu(m_statusMenu);
    m_statusItem->show();
}
