#pragma once

#include <QObject>
#include <QPointF>
#include <QWidget>

#include <functional>

// Resize handles for a borderless panel: five thin strips along the left, right and bottom
// edges and the two bottom corners of the host widget, each with its resize cursor. They
// measure the pointer and call the owner's actions; the owner does the resizing. Everywhere
// else clicks reach the content.
class ResizeEdges : public QObject
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void()> begin;
        // Travel since the press (dy positive downwards) and the sides the strip moves.
        std::function<void(qreal dx, qreal dy, bool left, bool right, bool bottom)> drag;
        std::function<void()> end;
        std::function<void()> reset;
    };

    class Edge;

    ResizeEdges(QWidget *host, Actions actions);

    // Replaced at any time; the strips call the latest ones.
    void setActions(Actions actions) { m_actions = std::move(actions); }
    const Actions &actions() const { return m_actions; }
    // The strips in the order left, right, bottom, bottom-left, bottom-right.
    QList<Edge *> edges() const { return m_edges; }
    void place();

    static constexpr int thickness = 7;
    static constexpr int corner = 16;
    static constexpr int topClear = 22;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_host;
    Actions m_actions;
    QList<Edge *> m_edges;
};

class ResizeEdges::Edge : public QWidget
{
    Q_OBJECT

public:
    Edge(ResizeEdges *owner, bool left, bool right, bool bottom, QWidget *host);

    bool left() const { return m_left; }
    bool right() const { return m_right; }
    bool bottom() const { return m_bottom; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ResizeEdges *m_owner;
    bool m_left, m_right, m_bottom;
    QPointF m_start; // global pointer position at the last single press
    // The last press, to tell the second press of a double click: some platforms deliver it
    // as a press followed by a double-click event, others as the double-click event alone.
    quint64 m_lastPress = 0;
    QPointF m_lastPressAt;
    bool m_resetByPress = false;
};
