/*
 * Reads user preferences from the defaults store on each call and supplies a fallback where
 * nothing usable is stored. The on/off switches go through flag; the OCR mode and the engine order
 * need rules of their own.
 */
#include "engines/Settings.h"

#include "engines/EngineCatalog.h"
#include "platform/UserDefaults.h"

bool Settings::flag(const QString &key, bool fallback)
{
    return UserDefaults::standard().boolValue(key).value_or(fallback);
}

bool Settings::deeplEnabled()
{
    return flag(QStringLiteral("deeplEnabled"), true);
}

bool Settings::pinnedWindows()
{
    return flag(QStringLiteral("pinnedWindows"), true);
}

bool Settings::termClipboard()
{
    return flag(QStringLiteral("termClipboard"), true);
}

bool Settings::ocrShowArea()
{
    return flag(QStringLiteral("ocrShowArea"), true);
}

bool Settings::ocrEnabled()
{
    return flag(QStringLiteral("ocrEnabled"), true);
}

bool Settings::doubleTapEnabled()
{
    return flag(QStringLiteral("doubleTapEnabled"), true);
}

bool Settings::appleEnabled()
{
    return false;
}

QString Settings::ocrMode()
{
    auto &defaults = UserDefaults::standard();
    if (const auto mode = defaults.stringValue(QStringLiteral("ocrMode")))
        return *mode;
    // Consulted only when no mode string is stored: true gives "fromCursor", false gives
    // "paragraph".
    if (const auto fromCursor = defaults.boolValue(QStringLiteral("ocrFromCursor")))
        return *fromCursor ? QStringLiteral("fromCursor") : QStringLiteral("paragraph");
    return QStringLiteral("fromCursor");
}

QStringList Settings::engineOrder()
{
    const QStringList stored =
        UserDefaults::standard().stringList(QStringLiteral("engineOrder")).value_or(QStringList());
    const QStringList &catalog = EngineCatalog::ids();
    QStringList order;
    // Ids the catalogue does not know are dropped. With a catalogue of a, b, c and a stored order
    // of c, x, the result is c, a, b.
    for (const QString &id : stored)
        if (catalog.contains(id))
            order.append(id);
    for (const QString &id : catalog)
        if (!order.contains(id))
            order.append(id);
    return order;
}
