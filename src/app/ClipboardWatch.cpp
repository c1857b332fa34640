#include "app/ClipboardWatch.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QClipboard>

#include <cmath>

ClipboardWatch::ClipboardWatch(const Clock &clock, FrontApp frontApp, OwnWrite ownWrite,
                               QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_frontApp(std::move(frontApp))
    , m_ownWrite(std::move(ownWrite))
{
}

void ClipboardWatch::start(QClipboard *clipboard)
{
    connect(clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            noteChange();
    });
}

void ClipboardWatch::noteChange()
{
    if (m_paused > 0 || (m_ownWrite && m_ownWrite()))
        return;
    ++m_count;
    m_lastChange = m_clock.now();
    m_lastApp = m_frontApp ? m_frontApp() : QString();
}

void ClipboardWatch::pause()
{
    ++m_paused;
}

void ClipboardWatch::resume()
{
    if (m_paused > 0)
        --m_paused;
}

const QSet<QString> &ClipboardWatch::terminals()
{
    static const QSet<QString> classes = {QStringLiteral("xterm"),
                                          QStringLiteral("uxterm"),
                                          QStringLiteral("gnome-terminal"),
                                          QStringLiteral("gnome-terminal-server"),
                                          QStringLiteral("konsole"),
                                          QStringLiteral("xfce4-terminal"),
                                          QStringLiteral("tilix"),
                                          QStringLiteral("kitty"),
                                          QStringLiteral("alacritty"),
                                          QStringLiteral("org.wezfurlong.wezterm"),
                                          QStringLiteral("com.mitchellh.ghostty"),
                                          QStringLiteral("foot"),
                                          QStringLiteral("footclient"),
                                          QStringLiteral("terminator"),
                                          QStringLiteral("urxvt"),
                                          QStringLiteral("mate-terminal"),
                                          QStringLiteral("qterminal"),
                                          QStringLiteral("lxterminal"),
                                          QStringLiteral("kgx"),
                                          QStringLiteral("org.gnome.console"),
                                          QStringLiteral("org.gnome.ptyxis"),
                                          QStringLiteral("st-256color")};
    return classes;
}

bool ClipboardWatch::isTerminal(const QString &app)
{
    return !app.isEmpty() && terminals().contains(app.toLower());
}

bool ClipboardWatch::isRecentTerminalCopy(const QString &app) const
{
    if (!isTerminal(app) || m_lastApp != app || !m_lastChange)
        return false;
    double seconds =
        UserDefaults::standard().doubleValue(QStringLiteral("termClipboardSeconds")).value_or(20.0);
    if (!(seconds > 0) || !std::isfinite(seconds))
        seconds = 20.0;
    const auto age = m_clock.now() - *m_lastChange;
    return age.count() < seconds * 1000.0;
}
