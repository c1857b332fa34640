#pragma once

#include <QString>
#include <QStringList>

// Typed accessors over the user defaults, each owning its key, type and default. Nothing is
// cached: every read goes to the store, from any thread.
class Settings
{
public:
    static bool deeplEnabled();
    static bool pinnedWindows();
    static bool termClipboard();
    static bool ocrShowArea();
    static bool ocrEnabled();
    static bool doubleTapEnabled();
    // There is no on-device translation framework on Linux.
    static bool appleEnabled();
    // "word", "sentence", "fromCursor" or "paragraph" (any stored string is returned as is).
    static QString ocrMode();
    // The user's engine order: stored catalogue ids first (repeats kept), then every missing
    // catalogue id in catalogue order.
    static QStringList engineOrder();

    // A stored Boolean, or the fallback when the key is absent or holds another type.
    static bool flag(const QString &key, bool fallback);
};
