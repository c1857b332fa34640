#include "app/OfflineTextDocument.h"

OfflineTextDocument::OfflineTextDocument(QObject *parent)
    : QTextDocument(parent)
{
    // A provider set here comes before loadResource(); a default one set for the whole program
    // would too.
    setResourceProvider([](const QUrl &) { return QVariant(); });
}

QVariant OfflineTextDocument::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(type);
    Q_UNUSED(name);
    // Not even the base class: it would read a local file on this thread.
    return {};
}
