#pragma once

#include "panel/SourceDebounce.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class BusyIndicator;
class EngineMenu;
class GlassBackground;
class PanelModel;
class PlainTextEditor;
class PopIn;
class QLabel;
class TargetMenu;

// The typing panel's content: a field to write in (one to six lines), the translation below it
// while there is one, the engine and target menus and a hint. Each edit is translated after a
// pause; Return hands over to `submit`.
class TypingView : public QWidget
{
    Q_OBJECT

public:
    explicit TypingView(PanelModel &model, QWidget *parent = nullptr);

    // Return in the field.
    std::function<void()> submit;

    // Shown above the bottom row until the next edit or showing; empty: nothing.
    void setNotice(const QString &text);
    QString notice() const { return m_notice; }

    void setDebounceDelay(std::chrono::milliseconds delay) { m_debounce.setDelay(delay); }
    static constexpr std::chrono::milliseconds debounceDelay{450};
    bool debouncePending() const { return m_debounce.pending(); }

    PlainTextEditor *editor() const { return m_editor; }
    static constexpr int panelWidth = 560;
    static constexpr int maxLines = 6;
    static const QString placeholder;
    static const QString hint;

private:
    void refresh();
    void onShowToken();
    void fitEditor();

    PanelModel &m_model;
    GlassBackground *m_glass = nullptr;
    PlainTextEditor *m_editor = nullptr;
    QWidget *m_divider = nullptr;
    QWidget *m_waiting = nullptr;
    BusyIndicator *m_busy = nullptr;
    QLabel *m_result = nullptr;
    EngineMenu *m_engineMenu = nullptr;
    TargetMenu *m_targetMenu = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_noticeLabel = nullptr;
    PopIn *m_popIn = nullptr;
    SourceDebounce m_debounce{m_model, debounceDelay};
    QString m_notice;
    int m_focusToken = 0;
};
