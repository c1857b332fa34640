#pragma once

#include <QWidget>

// The read area drawn to scale on a 1440 × 900 screen at one tenth of its size: a grey box
// for the screen and, centred in it, an orange rectangle for the area around a pointer in the
// middle. An area larger than the screen fills the box.
class AreaPreview : public QWidget
{
    Q_OBJECT

public:
    explicit AreaPreview(QWidget *parent = nullptr);

    void setArea(double width, double height);
    // The orange rectangle in the widget's coordinates.
    QRectF areaRect() const;

    QSize sizeHint() const override { return QSize(144, 90); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_width = 900;
    double m_height = 440;
};
