#pragma once

#include <QObject>
#include <QSet>

class X11Connection;

// XInput2 raw key and button events of the whole display, turned into modifier changes and
// "something else was pressed". Events that go to this program's own windows are dropped.
class X11RawInput : public QObject
{
    Q_OBJECT

public:
    explicit X11RawInput(X11Connection &connection, QObject *parent = nullptr);
    ~X11RawInput() override;

    // False when the server lacks XInput 2.
    bool start();

Q_SIGNALS:
    // `flags` are ModifierFlag bits; `serverTime` is the X server's millisecond clock.
    void modifiersChanged(quint32 flags, quint32 serverTime);
    // A key that is no modifier, or a left or right click.
    void keyOrButtonPressed();
    // A left or right click that is not on one of our windows.
    void clickedOutside();

private:
    void handle(void *event);
    // Emits the modifier state of the keys held, when it changed.
    void publish(quint32 serverTime);
    quint32 modifierClass(unsigned int keycode) const;
    bool capsLocked() const;
    bool focusIsOurs();
    bool pointerIsOverOurs();

    X11Connection &m_connection;
    int m_handler = 0;
    int m_opcode = -1;
    int m_xkbEvent = -1;
    QSet<unsigned int> m_down;
    quint32 m_flags = 0;
};
