/*
 * Adds two callbacks and a press watch to the floating panel: Escape goes to onCancel, moves on
 * screen go to onMoved, and a mouse press inside makes the panel key.
 */
#include "Reader/ReaderPanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMoveEvent>

namespace {

// Presses land on the content's widgets, never on the panel itself: watched application-wide.
class PressWatch : public QObject
{
public:
    explicit PressWatch(ReaderPanel *panel)
        : QObject(panel)
        , m_panel(panel)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Once the panel accepts focus, further presses change nothing here.
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == m_panel && m_panel->isVisible() &&
            !m_panel->acceptsFocus())
            m_panel->makeKeyAndOrderFront();
        // The press is only observed; returning true would swallow it before the widget under the
        // pointer.
        return false;
    }

private:
    ReaderPanel *m_panel;
};

} // namespace

ReaderPanel::ReaderPanel(QWidget *parent)
    : FloatingPanel(parent)
    , m_pressWatch(new PressWatch(this))
{
    setObjectName(QStringLiteral("readerPanel"));
}

ReaderPanel::~ReaderPanel() = default;

void ReaderPanel::keyPressEvent(QKeyEvent *event)
{
    // Escape with a modifier, or with no onCancel set, goes on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && onCancel) {
        onCancel();
        return;
    }
    FloatingPanel::keyPressEvent(event);
}

void ReaderPanel::moveEvent(QMoveEvent *event)
{
    FloatingPanel::moveEvent(event);
    // Moves made while hidden, such as placing the panel before it is shown, are not reported.
    if (isVisible() && onMoved)
        onMoved(pos());
}
