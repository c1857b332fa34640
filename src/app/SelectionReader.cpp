/*
 * Tries two ways to get the selected text, the second only when the first gives nothing but
 * blanks. The copy way saves the clipboard, writes a unique marker over it, triggers a copy in the
 * front program and polls until the text differs from the marker. It then restores the clipboard,
 * resumes the watch and releases the lock, in that order, before it decides what to return.
 */
#include "app/SelectionReader.h"

#include "app/ClipboardLock.h"
#include "app/ClipboardWatch.h"
#include "app/TerminalKeys.h"
#include "engines/Settings.h"
#include "platform/ClipboardAccess.h"
#include "platform/KeyModifiers.h"
#include "platform/KeyPoster.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <qcoro/qcorotimer.h>

namespace {
constexpr quint32 keysymC = 0x63;
constexpr std::chrono::milliseconds pollInterval{8};
// At 8 ms a poll, 25 polls wait about 200 ms after a menu item and 30 about 240 ms after posted
// keys, plus the time the clipboard reads take.
constexpr int pollsAfterMenu = 25;
constexpr int pollsAfterKeys = 30;

int graphemeCount(const QString &text)
{
    // Counts characters as the user sees them: an "e" followed by a combining accent is one,
    // though it is two code units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

std::optional<QString> textOf(const ClipboardContents &contents)
{
    // The targets form the outer loop, so the preferred one wins whatever the order of the saved
    // formats. Formats whose items are not 8 bits wide are passed over, as the data is decoded
    // byte by byte.
    for (const char *target : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}) {
        for (const ClipboardContents::Format &format : contents.formats) {
            if (format.target == target && format.itemSize == 8)
                return QString::fromUtf8(format.data);
        }
    }
    for (const ClipboardContents::Format &format : contents.formats) {
        // STRING is Latin-1 by the X11 conventions, so it is the last resort and is decoded
        // differently.
        if (format.target == "STRING" && format.itemSize == 8)
            return QString::fromLatin1(format.data);
    }
    return std::nullopt;
}

std::optional<QString> trimmed(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString result = text->trimmed();
    if (result.isEmpty())
        return std::nullopt;
    return result;
}
} // namespace

SelectionReader::SelectionReader(ClipboardAccess &clipboard, KeyPoster &keys, ClipboardWatch &watch,
                                 ClipboardLock &lock, QObject *parent)
    : QObject(parent)
    , pressMenuItem([](const QString &) { return MenuResult::NotFound; })
    , sleep([](std::chrono::milliseconds ms) { return QCoro::sleepFor(ms); })
    , m_clipboard(clipboard)
    , m_keys(keys)
    , m_watch(watch)
    , m_lock(lock)
{
}

QString SelectionReader::makeMarker()
{
    // The fresh UUID makes it practically impossible for a real copy to equal the marker.
    return u"##traduttore-" % QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() % u"##";
}

QCoro::Task<std::optional<QString>> SelectionReader::read()
{
    QPointer<SelectionReader> self(this);
    if (auto text = trimmed(co_await viaAccessibility()))
        co_return text;
    // The reader may have been destroyed during the wait, and viaCopy() starts by reading its
    // members.
    if (!self)
        co_return std::nullopt;
    co_return trimmed(co_await viaCopy());
}

QCoro::Task<std::optional<QString>> SelectionReader::viaAccessibility()
{
    return m_clipboard.activeClientSelection();
}

QCoro::Task<std::optional<QString>> SelectionReader::viaCopy()
{
    // The reader may go while we wait, the clipboard still has to come back: work on copies.
    ClipboardAccess &clipboard = m_clipboard;
    ClipboardWatch &watch = m_watch;
    KeyPoster &keys = m_keys;
    const Sleep wait = sleep;
    const auto press = pressMenuItem;

    // Held until the user's clipboard is back, on every path.
    ClipboardLock::Guard guard = co_await m_lock.acquire();

    const ClipboardContents saved = co_await clipboard.save();
    // What cannot be saved whole could not be put back: the copy way is not for this time.
    if (!saved.complete)
        co_return std::nullopt;
    const std::optional<QString> previous = textOf(saved);
    // Decided before the marker is written, so the marker never counts as a terminal's copy.
    const FrontWindow front = clipboard.frontWindow();
    const QString &app = front.className;
    const bool fallback = Settings::termClipboard() && watch.isRecentTerminalCopy(app);

    // Paused before the marker is written and resumed after the restore, so the whole exchange
    // falls within the pause.
    watch.pause();
    const QString marker = makeMarker();
    clipboard.setText(marker);

    int polls = 0;
    // An empty function counts as NotFound and leads to the posted key. A disabled item leaves
    // polls at 0, since no copy is to be expected.
    switch (press ? press(QStringLiteral("c")) : MenuResult::NotFound) {
    case MenuResult::Pressed:
        polls = pollsAfterMenu;
        break;
    case MenuResult::NotFound: {
        // A plain Ctrl+C would interrupt a terminal; its selection is in PRIMARY, read first.
        const TerminalKeys::Chord chord = TerminalKeys::chordFor(front);
        if (chord == TerminalKeys::Chord::None)
            break;
        // When the keys cannot be posted, polls stays 0: the loop is skipped and the clipboard is
        // restored at once.
        if (co_await keys.post(keysymC, chord == TerminalKeys::Chord::ControlShift
                                            ? KeyModifier::Control | KeyModifier::Shift
                                            : KeyModifier::Control))
            polls = pollsAfterKeys;
        break;
    }
    case MenuResult::Disabled:
        break;
    }

    std::optional<QString> copied;
    for (int i = 0; i < polls; ++i) {
        co_await wait(pollInterval);
        const std::optional<QString> text = co_await clipboard.text();
        // Still reading the marker means the program has not copied yet. Copying text equal to the
        // user's old clipboard is noticed too, because the comparison is with the marker and not
        // with the old text.
        if (text && *text != marker) {
            copied = text;
            break;
        }
    }

    clipboard.restore(saved);
    watch.resume();
    guard.release();

    if (copied)
        co_return copied;
    // Nothing was copied, so the text that was on the clipboard beforehand stands in, provided it
    // came from a recent terminal copy and has at most 4999 graphemes.
    if (fallback && previous && !previous->isEmpty() && graphemeCount(*previous) <= terminalLimit)
        co_return previous;
    co_return std::nullopt;
}
