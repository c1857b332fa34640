#include "engines/Edition.h"

#include "platform/SafeFile.h"

#include <QStandardPaths>

QString Edition::supportDir()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Velmoranth");
    // Owner-only from the start, and so is any XDG folder made on the way: it holds the API
    // keys.
    SafeFile::makePrivateDir(path);
    return path;
}
