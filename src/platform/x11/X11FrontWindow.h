#pragma once

#include "platform/ClipboardAccess.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

class X11Connection;

// Facts about the active window that decide whether a copy key may be posted to it: a plain
// Ctrl+C interrupts whatever runs in a terminal, and terminals are told apart by name or by
// their process holding a pseudo-terminal master.
class X11FrontWindow
{
public:
    // The active window's facts; empty when there is none.
    static FrontWindow read(X11Connection &connection);
    static FrontWindow of(X11Connection &connection, unsigned long window);

    // Whether the process has a pseudo-terminal master open. Reads the links in /proc/<pid>/fd
    // only, so it never blocks; false for a process of another user.
    static bool holdsPtyMaster(qint64 pid);
    // Whether the process or one of its children (a terminal's server, say) holds one.
    static bool holdsPtyMasterNearby(qint64 pid);
    // The process's children, as far as a bounded read of /proc tells.
    static QList<qint64> childrenOf(qint64 pid);
    // The process of the client that made `window`, as the X server knows it (X Resource
    // extension); 0 for a client that is not on this machine or when the server cannot tell.
    static qint64 localClientPid(X11Connection &connection, unsigned long window);
    // Whether a WM_CLIENT_MACHINE names this machine.
    static bool isThisMachine(const QByteArray &clientMachine);
};
