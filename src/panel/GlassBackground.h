#pragma once

#include <QWidget>

// The rounded "glass" behind a borderless panel's content: a translucent fill from the
// palette with a light sheen and a bright rim when the window is translucent (a compositor
// runs), the same drawn opaque otherwise (the window then masks its corners). Lies below every
// sibling and fills its parent; takes no mouse events.
class GlassBackground : public QWidget
{
    Q_OBJECT

public:
    explicit GlassBackground(qreal radius, QWidget *parent);

    qreal radius() const { return m_radius; }
    // Opacity of the fill when the window is translucent: X compositors do not blur what lies
    // behind, so the fill must carry the legibility on its own.
    static constexpr qreal materialOpacity = 0.92;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
};
