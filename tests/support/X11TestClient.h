#pragma once

#include <QByteArray>
#include <QtGlobal>

struct _XDisplay;

// A second X client for tests: plays another program (a grab, a window) and the window
// manager (_NET_ACTIVE_WINDOW), which Xvfb runs without.
class X11TestClient
{
public:
    X11TestClient();
    ~X11TestClient();
    X11TestClient(const X11TestClient &) = delete;
    X11TestClient &operator=(const X11TestClient &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    quint32 keycode(const char *keysymName) const;
    // Grabs keycode with Control+Alt on the root window; false when refused.
    bool grabControlAlt(quint32 keycode);
    unsigned long selectionOwner(const char *selection) const;
    // Sets the root's _NET_ACTIVE_WINDOW; 0 removes it.
    void setActiveWindow(unsigned long window);
    // An unmapped window of this client.
    unsigned long createWindow();
    bool numLockOn() const;
    // Takes CLIPBOARD with a window of this client and never answers a request: a hung owner.
    void ownClipboard();

private:
    _XDisplay *m_display = nullptr;
};
