#include "app/TypingController.h"

#include "engines/SignalWake.h"

#include "app/ClipboardLock.h"
#include "app/ClipboardWatch.h"
#include "app/TerminalKeys.h"
#include "engines/DeepLEngine.h"
#include "panel/PanelModel.h"
#include "panel/TypingView.h"
#include "platform/KeyModifiers.h"
#include "platform/KeyPoster.h"
#include "platform/x11/FloatingPanel.h"
#include "platform/x11/X11Connection.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <cmath>
#include <memory>

namespace {
constexpr quint32 keysymV = 0x76;
constexpr qreal panelRadius = 24;

TypingController::Desktop x11Desktop()
{
    TypingController::Desktop desktop;
    desktop.pointer = [] { return QCursor::pos(); };
    desktop.screens = [] {
        QList<TypingController::Screen> screens;
        // The primary screen first: it is the one used when no screen holds the pointer.
        QList<QScreen *> all = QGuiApplication::screens();
        if (QScreen *primary = QGuiApplication::primaryScreen()) {
            all.removeOne(primary);
            all.prepend(primary);
        }
        for (QScreen *screen : std::as_const(all))
            screens.append({screen->geometry(), screen->availableGeometry()});
        return screens;
    };
    desktop.activeWindow = []() -> unsigned long {
        X11Connection *x = X11Connection::shared();
        return x ? x->activeWindow() : 0;
    };
    desktop.isOwnWindow = [](unsigned long window) {
        X11Connection *x = X11Connection::shared();
        return !x || x->isOwnWindow(window);
    };
    desktop.activate = [](unsigned long window) {
        if (X11Connection *x = X11Connection::shared())
            x->activateWindow(window);
    };
    desktop.sameClient = [](unsigned long a, unsigned long b) {
        X11Connection *x = X11Connection::shared();
        return x && x->clientBase(a) == x->clientBase(b);
    };
    desktop.prewarm = [] { DeepLEngine::prewarm(); };
    return desktop;
}

// What the paste has heard from its target so far.
struct PasteWatch
{
    QPointer<QTimer> gate;
    // The target fetched our text; it asked for anything at all.
    bool fetched = false;
    bool asked = false;
    bool open = false;
    // Raised by each request of the target.
    quint64 requests = 0;

    void end()
    {
        open = true;
        if (gate)
            gate->start();
    }
};

// Ends the wait for the target once the deadline has passed, unless `unless` says otherwise.
QCoro::Task<> deadline(std::shared_ptr<PasteWatch> watch, TypingController::Sleep sleep,
                       std::chrono::milliseconds after, std::function<bool()> unless = {})
{
    auto wait = sleep(after);
    co_await std::move(wait);
    if (watch->gate && !(unless && unless()))
        watch->end();
}

// Ends the wait once the target has fetched our text and then stayed silent for `quiet`.
QCoro::Task<> quietAfterRequests(std::shared_ptr<PasteWatch> watch, TypingController::Sleep sleep,
                                 std::chrono::milliseconds quiet)
{
    for (;;) {
        const quint64 seen = watch->requests;
        auto wait = sleep(quiet);
        co_await std::move(wait);
        if (!watch->gate)
            co_return;
        if (watch->requests == seen && watch->fetched) {
            watch->end();
            co_return;
        }
    }
}
} // namespace

TypingController::TypingController(ClipboardAccess &clipboard, KeyPoster &keys,
                                   ClipboardWatch &watch, ClipboardLock &lock,
                                   EngineClients *clients, QObject *parent)
    : QObject(parent)
    , desktop(x11Desktop())
    , sleep([](std::chrono::milliseconds ms) { return QCoro::sleepFor(ms); })
    , m_clipboard(clipboard)
    , m_keys(keys)
    , m_watch(watch)
    , m_lock(lock)
    , m_model(std::make_unique<PanelModel>(clients))
{
    m_panel = new FloatingPanel;
    m_panel->setObjectName(QStringLiteral("typingPanel"));
    m_panel->setCornerRadius(panelRadius);
    // Its top-left corner stays put while the translation grows or shrinks below the field.
    m_panel->anchor = [this] { return m_topLeft; };
    m_view = new TypingView(*m_model);
    QPointer<TypingController> self(this);
    m_view->submit = [self] {
        if (self)
            self->submit();
    };
    m_panel->setContent(m_view);
}

TypingController::~TypingController()
{
    delete m_panel;
}

bool TypingController::isVisible() const
{
    return m_panel->isVisible();
}

std::optional<QPoint> TypingController::placement(const QPoint &pointer,
                                                  const QList<Screen> &screens, int primary)
{
    if (screens.isEmpty())
        return std::nullopt;
    const Screen *screen = nullptr;
    for (const Screen &candidate : screens) {
        if (candidate.frame.contains(pointer)) {
            screen = &candidate;
            break;
        }
    }
    if (!screen)
        screen = &screens.at(qBound(0, primary, int(screens.size()) - 1));
    // Top-left origin: the top edge lies 26 % of the available height below the area's top.
    const QRectF v = QRectF(screen->available);
    return QPoint(int(std::lround(v.center().x() - panelWidth / 2.0)),
                  int(std::lround(v.top() + 0.26 * v.height())));
}

void TypingController::show()
{
    if (desktop.prewarm)
        desktop.prewarm();
    const unsigned long front = desktop.activeWindow ? desktop.activeWindow() : 0;
    if (front != 0 && !(desktop.isOwnWindow && desktop.isOwnWindow(front))) {
        m_previous = front;
        m_previousFacts = m_clipboard.frontWindow();
    }

    // A reset panel; the emptied text must not count as an edit to translate.
    m_model->message(QString());
    m_model->setLastStarted(QString());
    m_model->setSource(QString());
    m_model->setResult(QString());
    m_model->setState(PanelModel::State::idle);
    m_model->setAutoTarget(true);
    m_view->setNotice(QString());

    const QPoint pointer = desktop.pointer ? desktop.pointer() : QPoint();
    if (const auto corner =
            placement(pointer, desktop.screens ? desktop.screens() : QList<Screen>()))
        m_topLeft = *corner;
    m_panel->move(m_topLeft);
    m_model->raiseShowToken();
    m_panel->makeKeyAndOrderFront();
}

void TypingController::hide()
{
    const bool wasVisible = m_panel->isVisible();
    m_panel->hide();
    if (wasVisible && !m_submitting && m_previous != 0 && desktop.activate)
        desktop.activate(m_previous);
}

void TypingController::toggle()
{
    if (isVisible())
        hide();
    else
        show();
}

void TypingController::mouseDownElsewhere(const QPoint &global)
{
    if (m_panel->isVisible() && !m_panel->frameGeometry().contains(global))
        m_panel->hide();
}

QString TypingController::messageFor(PasteOutcome outcome)
{
    switch (outcome) {
    case PasteOutcome::ClipboardNotSaved:
        return QStringLiteral("Non incollo: gli appunti attuali non si possono salvare per intero "
                              "e andrebbero persi. Copia tu la traduzione.");
    case PasteOutcome::NoSafeKey:
        return QStringLiteral(
            "In questo terminale non so incollare senza rischi: copia tu la traduzione.");
    case PasteOutcome::KeysHeld:
        return QStringLiteral("Non incollato: i tasti premuti non sono stati rilasciati.");
    default:
        return QString();
    }
}

void TypingController::notice(PasteOutcome outcome)
{
    m_view->setNotice(messageFor(outcome));
    if (!m_panel->isVisible())
        m_panel->makeKeyAndOrderFront();
}

QCoro::Task<TypingController::PasteOutcome> TypingController::submit()
{
    const QString text = m_model->result().trimmed();
    if (m_submitting || text.isEmpty() || m_model->state() != PanelModel::State::done)
        co_return PasteOutcome::Ignored;
    m_submitting = true;
    QPointer<TypingController> self(this);
    // Everything the paste needs, for a controller that may go while it waits.
    ClipboardAccess &clipboard = m_clipboard;
    ClipboardWatch &watch = m_watch;
    KeyPoster &keys = m_keys;
    const Sleep wait = sleep;
    const Desktop desk = desktop;
    const unsigned long target = m_previous;
    const std::chrono::milliseconds delay = pasteDelay;
    const std::chrono::milliseconds limit = fetchDeadline;
    const std::chrono::milliseconds quiet = quietWindow;
    const std::chrono::milliseconds serving = servingLimit;

    // Decided while the panel is still open, so a refusal leaves the text in it.
    std::optional<TerminalKeys::Chord> chord;
    if (target != 0) {
        chord = TerminalKeys::chordFor(m_previousFacts);
        if (*chord == TerminalKeys::Chord::None) {
            m_submitting = false;
            notice(PasteOutcome::NoSafeKey);
            Q_EMIT pasteFinished(PasteOutcome::NoSafeKey);
            co_return PasteOutcome::NoSafeKey;
        }
    }

    // Held until the user's clipboard is back, on every path.
    ClipboardLock::Guard guard = co_await m_lock.acquire();
    const ClipboardContents saved = co_await clipboard.save();
    if (!saved.complete) {
        guard.release();
        if (self) {
            m_submitting = false;
            notice(PasteOutcome::ClipboardNotSaved);
            Q_EMIT pasteFinished(PasteOutcome::ClipboardNotSaved);
        }
        co_return PasteOutcome::ClipboardNotSaved;
    }
    if (self) {
        m_panel->hide();
        if (target != 0 && desk.activate)
            desk.activate(target);
    }

    watch.pause();
    clipboard.setText(text);
    {
        auto settle = wait(delay);
        co_await std::move(settle);
    }

    PasteOutcome outcome = PasteOutcome::Unfetched;
    // With no window remembered, the paste goes to whatever is in front now.
    if (!chord)
        chord = TerminalKeys::chordFor(clipboard.frontWindow());
    if (*chord == TerminalKeys::Chord::None) {
        outcome = PasteOutcome::NoSafeKey;
    } else {
        // Opened once the target has fetched our text and asks no more, or at a deadline. A
        // clipboard manager or another program taking a copy is not the paste.
        QTimer gate;
        gate.setSingleShot(true);
        gate.setInterval(0);
        auto paste = std::make_shared<PasteWatch>();
        paste->gate = &gate;
        const auto fromTarget = [target, sameClient = desk.sameClient](unsigned long requestor) {
            return target == 0 || (sameClient && sameClient(requestor, target));
        };
        // Every request of the target (served: the list of formats and each piece included),
        // and its fetches of our text.
        const auto request = [paste, fromTarget, wait, quiet, serving](unsigned long requestor,
                                                                       bool content) {
            if (!paste->gate || !fromTarget(requestor))
                return;
            if (content)
                paste->fetched = true;
            else
                ++paste->requests;
            if (!paste->asked) {
                paste->asked = true;
                quietAfterRequests(paste, wait, quiet);
                deadline(paste, wait, serving);
            }
        };
        clipboard.onFetched = [request](unsigned long requestor) { request(requestor, true); };
        clipboard.onServed = [request](unsigned long requestor) { request(requestor, false); };
        const quint32 modifiers = *chord == TerminalKeys::Chord::ControlShift
                                      ? KeyModifier::Control | KeyModifier::Shift
                                      : KeyModifier::Control;
        const bool posted = co_await keys.post(keysymV, modifiers);
        if (posted && !paste->open) {
            // Only a target that never fetched our text is given up at this deadline.
            deadline(paste, wait, limit, [paste] { return paste->fetched; });
            auto over = nextSignal(&gate, &QTimer::timeout);
            co_await over;
        }
        clipboard.onFetched = nullptr;
        clipboard.onServed = nullptr;
        outcome = !posted          ? PasteOutcome::KeysHeld
                  : paste->fetched ? PasteOutcome::Fetched
                                   : PasteOutcome::Unfetched;
    }

    clipboard.restore(saved);
    watch.resume();
    guard.release();
    if (self) {
        m_submitting = false;
        if (outcome == PasteOutcome::NoSafeKey || outcome == PasteOutcome::KeysHeld)
            notice(outcome);
        Q_EMIT pasteFinished(outcome);
    }
    co_return outcome;
}
