#pragma once

#include <QPointF>
#include <QWidget>

#include <optional>

// A strip that moves its window: a press hands the move to the window manager
// (startSystemMove); without one that can, the window follows the pointer until the release.
class WindowDragHandle : public QWidget
{
    Q_OBJECT

public:
    explicit WindowDragHandle(QWidget *parent = nullptr);

    // Presses on `widget` that none of its children takes (its background, plain labels) move
    // its window too, as on this strip.
    static void moveWindowByBackground(QWidget *widget);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class BackgroundDrag;
    // The drag as this strip does it; false when the event is not part of one.
    static bool press(QWidget *widget, QMouseEvent *event, std::optional<QPointF> &grab);
    static bool move(QWidget *widget, QMouseEvent *event, const std::optional<QPointF> &grab);

    // Window position minus pointer position at the press, while we move the window ourselves.
    std::optional<QPointF> m_grab;
};
