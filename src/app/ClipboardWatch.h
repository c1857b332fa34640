#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class QClipboard;

// Remembers when the clipboard last changed and which program was in front then, so the
// selection reader can use the text a terminal copied on select. Our own writes (the copy
// marker, a restore, a paste) do not count: they happen while paused, or are recognised as ours.
class ClipboardWatch : public QObject
{
    Q_OBJECT

public:
    // The active window's WM_CLASS class.
    using FrontApp = std::function<QString()>;
    // Whether the clipboard's current owner is this program.
    using OwnWrite = std::function<bool()>;

    ClipboardWatch(const Clock &clock, FrontApp frontApp, OwnWrite ownWrite,
                   QObject *parent = nullptr);

    // Follows QClipboard::changed(Clipboard) for the life of the watch.
    void start(QClipboard *clipboard);
    // One change of the clipboard.
    void noteChange();

    // Nested pauses: the watch records again when every pause has ended.
    void pause();
    void resume();
    bool isPaused() const { return m_paused > 0; }

    // Changes seen, our own excluded.
    quint64 changeCount() const { return m_count; }

    // Whether `app`, a known terminal, changed the clipboard less than "termClipboardSeconds"
    // ago while it was in front.
    bool isRecentTerminalCopy(const QString &app) const;

    // WM_CLASS classes of the terminals people use on Linux, lower-cased.
    static const QSet<QString> &terminals();
    static bool isTerminal(const QString &app);

private:
    const Clock &m_clock;
    FrontApp m_frontApp;
    OwnWrite m_ownWrite;
    int m_paused = 0;
    quint64 m_count = 0;
    std::optional<std::chrono::milliseconds> m_lastChange;
    QString m_lastApp;
};
