#pragma once

#include <QWidget>

#include <functional>

// The line between the panel's source and result: a 1-pixel rule whose grab area reaches 6
// pixels above and below it. Dragging changes the source height, a double click makes it
// automatic again. Placed by its owner over the 1-pixel slot the layout keeps for it.
class SplitHandle : public QWidget
{
    Q_OBJECT

public:
    explicit SplitHandle(QWidget *parent = nullptr);

    static constexpr int grabHeight = 13;
    static constexpr int reach = 6;

    // The travel since the press, dy positive downwards.
    std::function<void(qreal dy)> onDrag;
    std::function<void()> onDragEnd;
    std::function<void()> onReset;

    bool hovered() const { return m_hover; }
    void setActive(bool active);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_hover = false;
    bool m_active = false;
    bool m_pressed = false;
    bool m_dragging = false;
    qreal m_pressY = 0;
};
