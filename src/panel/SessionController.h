#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class EngineClients;
class HistoryStore;
class PanelModel;
class QWidget;
class SessionView;
class SpeechController;

// Owns the session window: an ordinary window (in the taskbar, with the window manager's title
// bar) made on the first show and kept for the life of the process, with its own translation
// model. It widens or narrows the window when the history column is shown or hidden, and
// collapses it back into the small panel (translating) or the reader window (reading).
class SessionController : public QObject
{
    Q_OBJECT

public:
    SessionController(EngineClients *clients, SpeechController &speech, HistoryStore &history,
                      QObject *parent = nullptr);
    ~SessionController() override;

    PanelModel &model() const { return *m_model; }
    // Null until the first show.
    QWidget *window() const { return m_window; }
    SessionView *view() const { return m_view; }

    // Takes over the content of `adopting` when its source is not empty, then shows the window
    // and brings it to the front.
    void show(PanelModel *adopting = nullptr);
    void collapse();
    void historyToggled(bool shown);

    // Set by the shell: the small panel takes over the model (collapse while translating).
    std::function<void(PanelModel &)> onCollapse;
    // Set by the shell: the reader window shows the text without reading it (collapse while
    // reading, or in reader-only mode).
    std::function<void(const QString &text, const QString &language)> showReaderPaused;
    // Puts a text on the clipboard; the system clipboard by default. The shell routes it
    // through the clipboard lock.
    std::function<void(const QString &)> copy;
    // How the window comes to the front; WindowActivation::bringToFront by default.
    std::function<void(QWidget *)> bringToFront;

    static constexpr int sidebar = 251;
    static constexpr QSize defaultSize{1020, 600};
    static constexpr QSize defaultMinimum{720, 400};
    // The first size and minimum size for a stored "sessionHistory" (absent: shown).
    static QSize initialSize(bool history);
    static QSize minimumSize(bool history);
    // The window's geometry after the history column was shown or hidden: the left edge moves
    // by the sidebar, the right edge stays; then the decorated frame (`frame` around the
    // geometry) is kept inside `available` so its left part never leaves the screen.
    static QRect toggledGeometry(const QRect &geometry, bool shown, const QRect &available,
                                 const QMargins &frame);
    // Moved so that the decorated frame's left and top edges are on `available` (a window
    // wider than the screen keeps its left part, with the title bar's buttons, visible).
    static QRect keptInside(QRect geometry, const QRect &available, const QMargins &frame);

private:
    void create();

    std::unique_ptr<PanelModel> m_model;
    SpeechController &m_speech;
    HistoryStore &m_history;
    QPointer<QWidget> m_window;
    SessionView *m_view = nullptr;
    // A show of the history that had to be moved onto the screen, and the geometry before it:
    // hiding it again right away returns there.
    std::optional<std::pair<QRect, QRect>> m_clampedShow;
};
