#pragma once

#include "panel/SourceDebounce.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class BusyIndicator;
class EngineMenu;
struct HistoryEntry;
class HistoryStore;
class HistoryView;
class PanelModel;
class PlainTextEditor;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class SegmentedControl;
class SourceLanguageMenu;
class SpeechController;
class TargetMenu;

// The content of the session window: the history column beside a larger place to write or
// paste a text and translate it ("translate" mode) or read it aloud ("read" mode), the mode
// kept in the user default "sessionMode" and forced to reading by "readerOnly". Typed text is
// translated 600 ms after the last edit. It renders the session's own model and the speech
// controller and holds no copy of their state.
class SessionView : public QWidget
{
    Q_OBJECT

public:
    struct Actions
    {
        // The collapse button (the controller hides the window).
        std::function<void()> collapse;
        // After the history button flipped "sessionHistory", with the new value.
        std::function<void(bool)> historyToggled;
        // Puts a text on the clipboard.
        std::function<void(const QString &)> copy;
    };

    SessionView(PanelModel &model, SpeechController &speech, HistoryStore &history, Actions actions,
                QWidget *parent = nullptr);
    ~SessionView() override;

    PanelModel &model() const { return m_model; }

    static constexpr std::chrono::milliseconds debounceDelay{600};
    void setDebounceDelay(std::chrono::milliseconds delay) { m_debounce.setDelay(delay); }
    bool debouncePending() const { return m_debounce.pending(); }

    // The mode rule: reader-only mode, else the stored mode "read".
    bool reading() const;
    static bool readerOnly();
    // "read", or "translate" for anything else stored.
    static QString storedMode();
    static void setStoredMode(const QString &mode);
    // "sessionHistory": shown unless stored as the Boolean false.
    static bool showsHistory();

    // Opens an entry of the history.
    void pick(const HistoryEntry &entry);
    // The history button.
    void toggleHistory();

    HistoryView *history() const { return m_history; }
    int focusToken() const { return m_focusToken; }

    static constexpr int sidebarWidth = 251; // the history column and its divider

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshHighlights();
    void onSourceChanged();
    void onModeChanged();
    void onShowToken();
    void focusSource();
    void speak(const QString &owner);
    void placeTopBar();
    bool owns(const QString &owner) const;
    QWidget *section(const QString &name, QLabel *&title, const QList<QWidget *> &trailing,
                     QWidget *content);

    PanelModel &m_model;
    SpeechController &m_speech;
    Actions m_actions;

    SourceDebounce m_debounce{m_model, debounceDelay};
    int m_focusToken = 0;
    bool m_appeared = false;

    HistoryView *m_history;
    QWidget *m_historyDivider;
    QWidget *m_main;
    SegmentedControl *m_mode;
    QWidget *m_buttons;
    QToolButton *m_historyButton;
    QToolButton *m_collapse;

    QLabel *m_sourceTitle;
    QLabel *m_count;
    QToolButton *m_swap;
    QLabel *m_sourceLanguage;
    SourceLanguageMenu *m_sourceMenu;
    QToolButton *m_speakSource;
    QToolButton *m_copySource;
    PlainTextEditor *m_sourceEdit;

    QWidget *m_resultDivider;
    QWidget *m_resultSection;
    QLabel *m_resultTitle;
    EngineMenu *m_engineMenu;
    TargetMenu *m_targetMenu;
    QToolButton *m_speakResult;
    QToolButton *m_copyResult;
    PlainTextEditor *m_resultRead;
    QScrollArea *m_resultScroll;
    QWidget *m_waiting;
    BusyIndicator *m_busy;
    QLabel *m_resultText;
    QLabel *m_placeholder;
    QLabel *m_note;

    QWidget *m_bottomBar;
    QPushButton *m_read;
};
