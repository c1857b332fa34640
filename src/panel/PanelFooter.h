#pragma once

#include <QWidget>

class EngineMenu;
class OCRRangeMenu;
class PanelView;
class QMenu;
class QToolButton;
class TargetMenu;
class WindowDragHandle;

// The bottom row of the panel: engine and target menus, a strip that drags the window, the
// screen-reading menu for text read from the screen, and the buttons open session, read aloud
// (right click: the speech menu), copy and close. It keeps no state: every refresh derives it
// from the model and the speech controller.
class PanelFooter : public QWidget
{
    Q_OBJECT

public:
    PanelFooter(PanelView &view, QWidget *parent);

    void refresh();
    // The speech menu of the read-aloud button, built for the state of the moment.
    QMenu *speechMenu();
    // "1.50×" in any locale.
    static QString rateTitle(double rate);
    static const QList<double> &rates();

private:
    PanelView &m_view;
    EngineMenu *m_engine;
    TargetMenu *m_target;
    WindowDragHandle *m_drag;
    OCRRangeMenu *m_ocr = nullptr;
    QToolButton *m_session;
    QToolButton *m_speaker;
    QToolButton *m_copy;
    QToolButton *m_close;
    QMenu *m_speechMenu = nullptr;
};
