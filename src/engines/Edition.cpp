#include "engines/Edition.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString Edition::supportDir()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Velmoranth");
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Created owner-only from the start: it holds the API keys.
        QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return path;
}
