#include "settings/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QSlider>
#include <QWidget>

WheelGuard::WheelGuard(QWidget *root)
    : QObject(root)
    , m_root(root)
{
    for (QWidget *child : root->findChildren<QWidget *>())
        if (turnsWithWheel(child))
            guard(child);
    // Application-wide, so that controls added to the page later are seen too.
    qApp->installEventFilter(this);
}

WheelGuard::~WheelGuard()
{
    qApp->removeEventFilter(this);
}

bool WheelGuard::turnsWithWheel(const QObject *object)
{
    return qobject_cast<const QComboBox *>(object) ||
           qobject_cast<const QAbstractSpinBox *>(object) ||
           qobject_cast<const QSlider *>(object); // not scroll bars: they are the page's own
}

bool WheelGuard::inside(const QObject *object) const
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    return m_root && widget && m_root->isAncestorOf(widget);
}

void WheelGuard::guard(QWidget *control)
{
    // Without the wheel in its focus policy the wheel neither focuses it nor, below, turns it.
    if (control->focusPolicy() & Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::ParentChange:
        if (turnsWithWheel(watched) && inside(watched))
            guard(static_cast<QWidget *>(watched));
        break;
    case QEvent::Wheel:
        if (turnsWithWheel(watched) && !static_cast<QWidget *>(watched)->hasFocus() &&
            inside(watched)) {
            // Ignored and filtered: the control never sees it, its parents do (the page).
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
