#pragma once

#include <QWidget>

class WindowDragHandle;

// The grip along the top edge of a borderless panel: a short capsule that darkens under the
// pointer, over a drag handle that takes the whole strip.
class WindowGrip : public QWidget
{
    Q_OBJECT

public:
    explicit WindowGrip(QWidget *parent = nullptr);

    static constexpr int gripHeight = 20;
    bool hovered() const { return m_hover; }
    qreal capsuleOpacity() const { return m_hover ? 0.55 : 0.25; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    WindowDragHandle *m_handle;
    bool m_hover = false;
};
