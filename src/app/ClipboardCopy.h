#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class ClipboardAccess;
class ClipboardLock;

// A copy the user asked for (a copy button, a history row's menu): the clipboard is replaced
// by the text once the clipboard lock is free, so it never lands between the save and the
// restore of a selection read or a paste.
class ClipboardCopy
{
public:
    static QCoro::Task<> write(ClipboardAccess &clipboard, ClipboardLock &lock, QString text);
};
