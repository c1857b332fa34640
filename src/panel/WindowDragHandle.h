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

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Window position minus pointer position at the press, while we move the window ourselves.
    std::optional<QPointF> m_grab;
};
