#pragma once

#include "platform/ClipboardAccess.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ClipboardLock;
class ClipboardWatch;
class EngineClients;
class FloatingPanel;
class KeyPoster;
class PanelModel;
class TypingView;

// Typing mode: a small floating panel where the user writes a text, sees it translated while
// typing, and presses Return to paste the translation into the program that was in front.
// The paste goes through the clipboard under the clipboard lock; the user's clipboard comes
// back once the target has fetched our text and stopped asking, or after a deadline when it
// never asks.
class TypingController : public QObject
{
    Q_OBJECT

public:
    // A screen's whole and available rectangles, global coordinates.
    struct Screen
    {
        QRect frame;
        QRect available;
    };
    enum class PasteOutcome {
        // Nothing to paste: no finished translation, or a paste under way.
        Ignored,
        // The key was posted and the target fetched our text (as often as it asked).
        Fetched,
        // The key was posted; the target never asked before the deadline.
        Unfetched,
        // The user's clipboard cannot be saved whole: nothing was touched.
        ClipboardNotSaved,
        // No key is known that pastes in the target without risk: nothing was touched.
        NoSafeKey,
        // The user's keys never went up: nothing was posted.
        KeysHeld,
    };
    Q_ENUM(PasteOutcome)
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    TypingController(ClipboardAccess &clipboard, KeyPoster &keys, ClipboardWatch &watch,
                     ClipboardLock &lock, EngineClients *clients = nullptr,
                     QObject *parent = nullptr);
    ~TypingController() override;

    // Resets the panel and shows it, with the focus, near the top of the pointer's screen.
    void show();
    // Hides the panel; when it was visible and no paste is under way, gives the focus back to
    // the program that was in front.
    void hide();
    // The typing hot key: hide() when visible, show() otherwise.
    void toggle();
    bool isVisible() const;
    // A mouse button went down at this global point in another program: hides the panel when
    // the point is outside it (the focus is not given back).
    void mouseDownElsewhere(const QPoint &global);

    // Return in the panel. Pastes the trimmed translation when a finished one is there.
    QCoro::Task<PasteOutcome> submit();
    bool isSubmitting() const { return m_submitting; }

    PanelModel &model() const { return *m_model; }
    FloatingPanel *panel() const { return m_panel; }
    TypingView *view() const { return m_view; }
    QPoint topLeft() const { return m_topLeft; }
    // The window to paste into; 0 when none was seen.
    unsigned long previous() const { return m_previous; }

    // The panel's top-left corner: horizontally centred on the available area of the screen
    // that holds the pointer (else the primary one), its top edge 26 % of that area's height
    // below the area's top. Nothing without screens.
    static std::optional<QPoint> placement(const QPoint &pointer, const QList<Screen> &screens,
                                           int primary = 0);
    static constexpr int panelWidth = 560;

    // What the controller asks of the desktop; X11 by default, replaced in tests.
    struct Desktop
    {
        std::function<QPoint()> pointer;
        std::function<QList<Screen>()> screens;
        // The active window, 0 when there is none.
        std::function<unsigned long()> activeWindow;
        std::function<bool(unsigned long window)> isOwnWindow;
        std::function<void(unsigned long window)> activate;
        // Whether two windows belong to one client.
        std::function<bool(unsigned long a, unsigned long b)> sameClient;
        // Warms up the first engine's connection.
        std::function<void()> prewarm;
    };
    Desktop desktop;
    Sleep sleep;
    // From Return to the key: the target gets the focus back first.
    std::chrono::milliseconds pasteDelay{250};
    // How long the target may take to ask for our text before the user's clipboard comes back.
    std::chrono::milliseconds fetchDeadline{2000};
    // Once the target has fetched our text, the user's clipboard comes back after this long
    // without another request from it: a program may ask again (the list, then the text; or
    // the text twice) and must get our text each time.
    std::chrono::milliseconds quietWindow{500};
    // The most the target is served after its first request, however often it asks.
    std::chrono::milliseconds servingLimit{5000};

    // What the panel says when a paste could not happen; empty for the others.
    static QString messageFor(PasteOutcome outcome);

Q_SIGNALS:
    // A paste has ended and the user's clipboard is back (or was never touched).
    void pasteFinished(TypingController::PasteOutcome outcome);

private:
    void notice(PasteOutcome outcome);

    ClipboardAccess &m_clipboard;
    KeyPoster &m_keys;
    ClipboardWatch &m_watch;
    ClipboardLock &m_lock;
    std::unique_ptr<PanelModel> m_model;
    FloatingPanel *m_panel = nullptr;
    TypingView *m_view = nullptr;
    QPoint m_topLeft;
    unsigned long m_previous = 0;
    // The previous window's facts, read while it was in front.
    FrontWindow m_previousFacts;
    bool m_submitting = false;
};
