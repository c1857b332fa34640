/*
 * Chooses the chord from a window's class, its instance name and whether it holds a pty.
 * chordFor() runs the tests from the most specific to the broadest: an exact class match first,
 * then any hint of a terminal, and plain Control is what remains.
 */
#include "app/TerminalKeys.h"

#include <QSet>

bool TerminalKeys::usesControlShift(const QString &className)
{
    // Entries must be lower case, since the class is lowered before the lookup: "Konsole" is found
    // as "konsole".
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

// xterm and its kin take Ctrl+Shift+C and V as the control characters; st takes whatever keys
// its user built it with.
bool TerminalKeys::namedLikeTerminal(const QString &name)
{
    // Matched whole, because a short name such as "st" occurs inside many unrelated ones. "term"
    // and "rxvt" are matched anywhere, so "XTerm" and "urxvt" both count.
    static const QSet<QString> others = {QStringLiteral("st"),     QStringLiteral("st-256color"),
                                         QStringLiteral("stterm"), QStringLiteral("ghostty"),
                                         QStringLiteral("ptyxis"), QStringLiteral("zutty"),
                                         QStringLiteral("tabby"),  QStringLiteral("hyper")};
    const QString lower = name.toLower();
    return usesControlShift(lower) || others.contains(lower) || lower.contains(u"term") ||
           lower.contains(u"rxvt");
}

TerminalKeys::Chord TerminalKeys::chordFor(const FrontWindow &front)
{
    // Must stay ahead of the next test, which is also true for these classes and would turn
    // Konsole's ControlShift into None.
    if (usesControlShift(front.className))
        return Chord::ControlShift;
    // A pty gives away a terminal whose names say nothing. The instance name counts here but not
    // above: an unlisted class with the instance "konsole" gets None, and
    // TypingController::submit() then declines to paste.
    if (front.holdsPty || namedLikeTerminal(front.className) || namedLikeTerminal(front.instance))
        return Chord::None;
    return Chord::Control;
}
