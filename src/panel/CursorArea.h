#pragma once

#include <QWidget>

// Shows a cursor over its rectangle and lets every click through to its parent.
class CursorArea : public QWidget
{
    Q_OBJECT

public:
    CursorArea(Qt::CursorShape cursor, QWidget *parent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
