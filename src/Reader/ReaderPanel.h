#pragma once

#include "platform/x11/FloatingPanel.h"

#include <functional>

// The reader's floating window: non-activating when shown, anchored at its top-left corner
// while the text grows or shrinks. A press inside it lets it take the keyboard (so Escape
// reaches it) without raising the rest of the program; Escape calls onCancel instead of only
// hiding, so the owner can end its reading too.
class ReaderPanel : public FloatingPanel
{
    Q_OBJECT

public:
    explicit ReaderPanel(QWidget *parent = nullptr);
    ~ReaderPanel() override;

    std::function<void()> onCancel;
    // The panel moved while on screen (by the user, the window manager or a pin).
    std::function<void(QPoint)> onMoved;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    QObject *m_pressWatch;
};
