#pragma once

#include "engines/EngineInfo.h"

#include <QHash>
#include <QList>
#include <QStringList>

// The 19 translation engines the program knows, in the order they are shown and first tried.
// The on-device system translation ("apple") is no row of it.
class EngineCatalog
{
public:
    static const QList<EngineInfo> &all();
    static const QStringList &ids();
    static const QHash<QString, EngineInfo> &byID();
};
