#include "app/ClipboardCopy.h"

#include "app/ClipboardLock.h"
#include "platform/ClipboardAccess.h"

QCoro::Task<> ClipboardCopy::write(ClipboardAccess &clipboard, ClipboardLock &lock, QString text)
{
    ClipboardLock::Guard guard = co_await lock.acquire();
    clipboard.setText(text);
}
