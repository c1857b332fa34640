#include "app/SelectionReader.h"

#include "app/ClipboardLock.h"
#include "app/ClipboardWatch.h"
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
constexpr int pollsAfterMenu = 25;
constexpr int pollsAfterKeys = 30;

// Terminals whose own copy key is Ctrl+Shift+C (WM_CLASS class, lower case).
bool copiesWithControlShiftC(const QString &className)
{
    static const QSet<QString> classes = {QStringLiteral("gnome-terminal"),
                                          QStringLiteral("gnome-terminal-server"),
                                          QStringLiteral("konsole"),
                                          QStringLiteral("yakuake"),
                                          QStringLiteral("xfce4-terminal"),
                                          QStringLiteral("tilix"),
                                          QStringLiteral("terminator"),
                                          QStringLiteral("mate-terminal"),
                                          QStringLiteral("lxterminal"),
                                          QStringLiteral("qterminal"),
                                          QStringLiteral("kitty"),
                                          QStringLiteral("alacritty"),
                                          QStringLiteral("org.wezfurlong.wezterm"),
                                          QStringLiteral("foot"),
                                          QStringLiteral("footclient"),
                                          QStringLiteral("sakura"),
                                          QStringLiteral("guake"),
                                          QStringLiteral("tilda"),
                                          QStringLiteral("terminology"),
                                          QStringLiteral("cool-retro-term"),
                                          QStringLiteral("kgx"),
                                          QStringLiteral("org.gnome.console"),
                                          QStringLiteral("org.gnome.ptyxis"),
                                          QStringLiteral("com.mitchellh.ghostty")};
    return classes.contains(className.toLower());
}

// A class or instance name that says terminal. xterm and its kin take Ctrl+Shift+C as Ctrl+C;
// st takes whatever keys its user built it with.
bool namedLikeTerminal(const QString &name)
{
    static const QSet<QString> others = {QStringLiteral("st"),     QStringLiteral("st-256color"),
                                         QStringLiteral("stterm"), QStringLiteral("ghostty"),
                                         QStringLiteral("ptyxis"), QStringLiteral("zutty"),
                                         QStringLiteral("tabby"),  QStringLiteral("hyper")};
    const QString lower = name.toLower();
    return copiesWithControlShiftC(lower) || others.contains(lower) || lower.contains(u"term") ||
           lower.contains(u"rxvt");
}

enum class CopyKey { ControlC, ControlShiftC, None };

// A plain Ctrl+C interrupts the command running in a terminal: a window that may be one gets
// its own copy key when we know it, else nothing (its selection is in PRIMARY, read first).
CopyKey copyKeyFor(const FrontWindow &front)
{
    if (copiesWithControlShiftC(front.className))
        return CopyKey::ControlShiftC;
    if (front.holdsPty || namedLikeTerminal(front.className) || namedLikeTerminal(front.instance))
        return CopyKey::None;
    return CopyKey::ControlC;
}

int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

std::optional<QString> textOf(const ClipboardContents &contents)
{
    for (const char *target : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}) {
        for (const ClipboardContents::Format &format : contents.formats) {
            if (format.target == target && format.itemSize == 8)
                return QString::fromUtf8(format.data);
        }
    }
    for (const ClipboardContents::Format &format : contents.formats) {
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
    return u"##traduttore-" % QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() % u"##";
}

QCoro::Task<std::optional<QString>> SelectionReader::read()
{
    QPointer<SelectionReader> self(this);
    if (auto text = trimmed(co_await viaAccessibility()))
        co_return text;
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

    watch.pause();
    const QString marker = makeMarker();
    clipboard.setText(marker);

    int polls = 0;
    switch (press ? press(QStringLiteral("c")) : MenuResult::NotFound) {
    case MenuResult::Pressed:
        polls = pollsAfterMenu;
        break;
    case MenuResult::NotFound: {
        const CopyKey key = copyKeyFor(front);
        if (key == CopyKey::None)
            break;
        if (co_await keys.post(keysymC, key == CopyKey::ControlShiftC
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
    if (fallback && previous && !previous->isEmpty() && graphemeCount(*previous) <= terminalLimit)
        co_return previous;
    co_return std::nullopt;
}
