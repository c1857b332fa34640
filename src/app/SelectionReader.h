#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class ClipboardAccess;
class ClipboardLock;
class ClipboardWatch;
class KeyPoster;

// Takes the text the user has selected in the front program without the user copying it:
// first the PRIMARY selection of the active window's client, then a posted copy key with the
// user's clipboard saved before and put back after, then a terminal's recent copy-on-select.
class SelectionReader : public QObject
{
    Q_OBJECT

public:
    enum class MenuResult { Pressed, Disabled, NotFound };
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    SelectionReader(ClipboardAccess &clipboard, KeyPoster &keys, ClipboardWatch &watch,
                    ClipboardLock &lock, QObject *parent = nullptr);

    // The selected text trimmed at both ends, or nothing. Never throws.
    QCoro::Task<std::optional<QString>> read();
    // The selection of the active window's client, untrimmed.
    QCoro::Task<std::optional<QString>> viaAccessibility();
    // The copy way, untrimmed; nothing, with the clipboard untouched, when the user's clipboard
    // cannot be saved whole.
    QCoro::Task<std::optional<QString>> viaCopy();

    // Presses the front program's menu item with this command key. X11 has no menu bar to
    // reach, so by default nothing is found and the copy key is posted instead.
    std::function<MenuResult(const QString &key)> pressMenuItem;
    // Waits between clipboard polls; tests pass one that does not really wait.
    Sleep sleep;

    static QString makeMarker();
    // Graphemes of a terminal's copy that may still be used.
    static constexpr int terminalLimit = 4999;

private:
    ClipboardAccess &m_clipboard;
    KeyPoster &m_keys;
    ClipboardWatch &m_watch;
    ClipboardLock &m_lock;
};
