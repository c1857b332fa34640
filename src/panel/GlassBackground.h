#pragma once

#include <QWidget>

// The rounded "glass" behind a borderless panel's content: a fill from the palette with a light
// sheen and a bright rim. The fill lets the desktop through only where the compositor blurs it
// (a floating panel that says so): unblurred, the letters of the windows behind would compete
// with ours, so it is opaque, with or without a compositor. Lies below every sibling and fills
// its parent; takes no mouse events.
class GlassBackground : public QWidget
{
    Q_OBJECT

public:
    explicit GlassBackground(qreal radius, QWidget *parent);

    qreal radius() const { return m_radius; }
    // Opacity of the fill over a blurred desktop.
    static constexpr qreal blurredMaterialOpacity = 0.92;
    // Opacity of the fill in a window that may or may not be translucent and blurred.
    static qreal materialOpacity(bool translucent, bool blurred);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
};
