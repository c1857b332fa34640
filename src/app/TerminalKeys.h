#pragma once

#include "platform/ClipboardAccess.h"

#include <QString>

// Which chord copies or pastes in a window. A plain Ctrl+C interrupts the command running in a
// terminal and a plain Ctrl+V inserts a control character there, so a window that may be a
// terminal gets its own chord when we know it, and none otherwise.
class TerminalKeys
{
public:
    enum class Chord { Control, ControlShift, None };

    // Ctrl+<key> for ordinary programs, Ctrl+Shift+<key> for the terminals known to copy and
    // paste the clipboard with it, none for any other window that may be a terminal.
    static Chord chordFor(const FrontWindow &front);
    // Terminals whose copy and paste keys are Ctrl+Shift+C and Ctrl+Shift+V (WM_CLASS class).
    static bool usesControlShift(const QString &className);
    // A class or instance name that says terminal.
    static bool namedLikeTerminal(const QString &name);
};
