#pragma once

#include <QToolButton>

#include <functional>

class QAction;
class QActionGroup;

// The footer's menu for screen reading: how much text to take, the size of the area read around
// the pointer, and whether to flash it. Holds no state: everything lives in the user defaults.
// Every change of mode or area is followed by `reread`; the flash toggle is not.
class OCRRangeMenu : public QToolButton
{
    Q_OBJECT

public:
    explicit OCRRangeMenu(std::function<void()> reread, QWidget *parent = nullptr);

    // "1215" for 1215.7; never fails, whatever is stored.
    static QString wholeNumber(double value);

private:
    void refresh();
    void pickMode(const QString &mode);
    void change(const std::function<void()> &edit);

    std::function<void()> m_reread;
    QActionGroup *m_modes = nullptr;
    QAction *m_areaText = nullptr;
    QAction *m_showArea = nullptr;
};
