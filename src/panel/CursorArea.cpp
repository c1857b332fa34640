#include "panel/CursorArea.h"

#include <QMouseEvent>

CursorArea::CursorArea(Qt::CursorShape cursor, QWidget *parent)
    : QWidget(parent)
{
    setCursor(cursor);
}

// An ignored mouse event goes on to the parent, the control beneath.
void CursorArea::mousePressEvent(QMouseEvent *event)
{
    event->ignore();
}

void CursorArea::mouseReleaseEvent(QMouseEvent *event)
{
    event->ignore();
}

void CursorArea::mouseMoveEvent(QMouseEvent *event)
{
    event->ignore();
}

void CursorArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->ignore();
}
