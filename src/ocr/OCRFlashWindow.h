#pragma once

#include <QWidget>

// The frame shown over the area just read: click-through, never focused, above other windows.
// Translucent (orange border, faint orange fill) under a compositor; without one, translucent
// pixels would be black, so it is an opaque orange ring cut out with a mask.
class OCRFlashWindow : public QWidget
{
    Q_OBJECT

public:
    explicit OCRFlashWindow(bool translucent);

    bool isTranslucent() const { return m_translucent; }

    static constexpr double borderWidth = 2.5;
    static constexpr double cornerRadius = 10;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    const bool m_translucent;
};
