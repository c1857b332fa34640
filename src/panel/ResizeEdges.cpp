/*
 * Lays invisible grips over a host widget's border and turns mouse input on them into callbacks
 * that let the owner resize it. The constructor builds the strips, then watches the host's events
 * so that place() can realign and raise them whenever the host changes. A left press calls begin,
 * moves call drag with the travel since that press, and the release calls end. Two quick presses
 * call reset instead, whichever way the platform reports a double click.
 */
#include "panel/ResizeEdges.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

namespace {

Qt::CursorShape cursorFor(bool left, bool right, bool bottom)
{
    if (bottom && left)
        return Qt::SizeBDiagCursor;
    if (bottom && right)
        return Qt::SizeFDiagCursor;
    if (bottom)
        return Qt::SizeVerCursor;
    return Qt::SizeHorCursor;
}

} // namespace

ResizeEdges::ResizeEdges(QWidget *host, Actions actions)
    : QObject(host)
    , m_host(host)
    , m_actions(std::move(actions))
{
    // Later strips lie above earlier ones: the corners win over the edges.
    const bool rows[5][3] = {
        {true, false, false}, {false, true, false}, {false, false, true},
        {true, false, true},  {false, true, true},
    };
    for (const auto &row : rows)
        m_edges.append(new Edge(this, row[0], row[1], row[2], host));
    // Installed after the loop: each new strip is itself a ChildAdded event for the host, and
    // place() indexes all five strips.
    host->installEventFilter(this);
    place();
}

void ResizeEdges::place()
{
    const int w = m_host->width();
    const int h = m_host->height();
    // The side strips end where the corners begin. A host 300 high gives 300 - 22 - 16 = 262, from
    // y = 22 down to 284; a very low host gives 0, not a negative height.
    const int sideHeight = std::max(0, h - topClear - corner);
    m_edges[0]->setGeometry(0, topClear, thickness, sideHeight);
    m_edges[1]->setGeometry(w - thickness, topClear, thickness, sideHeight);
    m_edges[2]->setGeometry(corner, h - thickness, std::max(0, w - 2 * corner), thickness);
    m_edges[3]->setGeometry(0, h - corner, corner, corner);
    m_edges[4]->setGeometry(w - corner, h - corner, corner, corner);
    // A child added later lies above the strips and would take their clicks, so the whole list is
    // raised again, in order.
    for (Edge *edge : std::as_const(m_edges))
        edge->raise();
}

bool ResizeEdges::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && (event->type() == QEvent::Resize ||
                              event->type() == QEvent::ChildAdded || event->type() == QEvent::Show))
        place();
    return QObject::eventFilter(watched, event);
}

ResizeEdges::Edge::Edge(ResizeEdges *owner, bool left, bool right, bool bottom, QWidget *host)
    : QWidget(host)
    , m_owner(owner)
    , m_left(left)
    , m_right(right)
    , m_bottom(bottom)
{
    setCursor(cursorFor(left, right, bottom));
    setAttribute(Qt::WA_NoSystemBackground);
}

void ResizeEdges::Edge::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->globalPosition();
    const quint64 previous = std::exchange(m_lastPress, event->timestamp());
    // Zero means no earlier press. Both the time and the distance must be within the platform's
    // double-click limits.
    const bool second = previous != 0 &&
                        event->timestamp() - previous <=
                            quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
                        (at - m_lastPressAt).manhattanLength() <=
                            QGuiApplication::styleHints()->mouseDoubleClickDistance();
    m_lastPressAt = at;
    m_resetByPress = second;
    if (second) {
        m_lastPress = 0; // a third press starts anew
        if (m_owner->actions().reset)
            m_owner->actions().reset();
        return;
    }
    m_start = at;
    if (m_owner->actions().begin)
        m_owner->actions().begin();
}

void ResizeEdges::Edge::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    // When the press handler has already reset, the flag is used up here so that one double click
    // resets once.
    if (event->button() != Qt::LeftButton || std::exchange(m_resetByPress, false))
        return;
    m_lastPress = 0;
    if (m_owner->actions().reset)
        m_owner->actions().reset();
}

void ResizeEdges::Edge::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!(event->buttons() & Qt::LeftButton) || !m_owner->actions().drag)
        return;
    // Global coordinates, because the strip moves with the edge it drags and local ones would
    // shift under the pointer.
    const QPointF p = event->globalPosition();
    m_owner->actions().drag(p.x() - m_start.x(), p.y() - m_start.y(), m_left, m_right, m_bottom);
}

void ResizeEdges::Edge::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && m_owner->actions().end)
        m_owner->actions().end();
}
