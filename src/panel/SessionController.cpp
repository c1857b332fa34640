/*
 * Creates, shows, resizes and hides the session window around one translation model that outlives
 * each showing. show() fills the model first, builds the window if there is none, then brings it
 * forward. The view inside reports back through callbacks, which lead to collapse() and
 * historyToggled(). The geometry rules are static functions of plain rectangles, so they work
 * without a window.
 */
#include "panel/SessionController.h"

#include "Reader/SpeechController.h"
#include "panel/PanelModel.h"
#include "panel/SessionView.h"
#include "platform/UserDefaults.h"
#include "platform/x11/WindowActivation.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// What the window manager adds on each side, such as {1, 30, 1, 1} for a title bar of 30 and
// borders of 1. All zero while frame and content geometry are equal.
QMargins frameMargins(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

QRect availableFor(const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all the result is an invalid rectangle, which keptInside() takes as no
    // limit.
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

SessionController::SessionController(EngineClients *clients, SpeechController &speech,
                                     HistoryStore &history, QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<PanelModel>(clients))
    , m_speech(speech)
    , m_history(history)
{
    copy = [](const QString &text) {
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    };
    bringToFront = [](QWidget *window) { WindowActivation::bringToFront(window); };
}

SessionController::~SessionController()
{
    // The window has no parent, so it is deleted here. This must happen before the members go,
    // because the view inside it holds references to m_model.
    delete m_window;
}

QSize SessionController::initialSize(bool history)
{
    return history ? defaultSize : QSize(defaultSize.width() - sidebar, defaultSize.height());
}

QSize SessionController::minimumSize(bool history)
{
    return history ? defaultMinimum
                   : QSize(defaultMinimum.width() - sidebar, defaultMinimum.height());
}

QRect SessionController::keptInside(QRect geometry, const QRect &available, const QMargins &frame)
{
    if (!available.isValid())
        return geometry;
    const QRect room = available.marginsRemoved(frame);
    // The position changes, never the size, and the right and bottom sides may still stick out.
    // With a title bar of 30 on a screen starting at 0, a content top of 10 becomes 30.
    if (geometry.left() < room.left())
        geometry.moveLeft(room.left());
    if (geometry.top() < room.top())
        geometry.moveTop(room.top());
    return geometry;
}

QRect SessionController::toggledGeometry(const QRect &geometry, bool shown, const QRect &available,
                                         const QMargins &frame)
{
    QRect next = geometry;
    // setLeft keeps the right edge, so the width changes by 251. Showing at left 500 and width 769
    // gives left 249 and width 1020.
    next.setLeft(geometry.left() + (shown ? -sidebar : sidebar));
    if (!shown)
        return next; // narrower and further right: it stays where it was
    return keptInside(next, available, frame);
}

void SessionController::show(PanelModel *adopting)
{
    if (adopting && !adopting->source().isEmpty())
        m_model->adopt(*adopting);
    if (!m_window)
        create();
    // Comes after create(), since the view connects to showTokenChanged in its constructor.
    m_model->raiseShowToken();
    bringToFront(m_window);
}

void SessionController::create()
{
    // An ordinary window: the window manager draws its title bar and lists it in the taskbar.
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("sessionWindow"));
    window->setWindowTitle(QStringLiteral("Velmoranth"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    SessionView::Actions actions;
    // The guarded pointer turns a late call into a no-op once the controller is gone.
    actions.collapse = [self = QPointer<SessionController>(this)] {
        if (self)
            self->collapse();
    };
    actions.historyToggled = [self = QPointer<SessionController>(this)](bool shown) {
        if (self)
            self->historyToggled(shown);
    };
    actions.copy = [self = QPointer<SessionController>(this)](const QString &text) {
        if (self && self->copy)
            self->copy(text);
    };
    m_view = new SessionView(*m_model, m_speech, m_history, actions, window);
    layout->addWidget(m_view);

    const bool history = SessionView::showsHistory();
    window->setMinimumSize(minimumSize(history));
    QRect geometry(QPoint(0, 0), initialSize(history));
    const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        geometry.moveCenter(available.center());
        // The frame is not known before the window is shown, hence the empty margins. On a screen
        // 800 wide, centring puts the left edge near -110 and this moves it to 0.
        geometry = keptInside(geometry, available, {});
    }
    window->setGeometry(geometry);
    m_window = window;
}

void SessionController::collapse()
{
    if (m_window)
        m_window->hide();
    const bool readerOnly = UserDefaults::standard().boolValue(u"readerOnly"_qs).value_or(false);
    // Translating hands the live model on and leaves speech alone; the reading path below stops
    // speech first, then passes text and language.
    if (!readerOnly && SessionView::storedMode() != u"read") {
        if (onCollapse)
            onCollapse(*m_model);
        return;
    }
    m_speech.stop();
    if (showReaderPaused)
        showReaderPaused(m_model->source(), m_model->sourceLanguage());
}

void SessionController::historyToggled(bool shown)
{
    if (!m_window)
        return;
    const QRect before = m_window->geometry();
    const int minimumWidth = minimumSize(shown).width();
    QRect next;
    // Applies while the window is exactly where the clamped show put it; once it is moved or
    // resized, the normal rule holds.
    if (!shown && m_clampedShow && m_clampedShow->second == before)
        next = m_clampedShow->first;
    else
        next = toggledGeometry(before, shown, availableFor(m_window), frameMargins(m_window));
    m_clampedShow.reset();
    // A show from left 100 wants -151 but lands at 0 on a borderless frame. Without the saved
    // pair, hiding would leave the window at 251 instead of 100.
    if (shown && next.left() != before.left() - sidebar)
        m_clampedShow = std::make_pair(before, next);
    // Set before the geometry: narrowing from 720 to 469 would be stopped by the old minimum of
    // 720.
    m_window->setMinimumWidth(minimumWidth);
    m_window->setGeometry(next);
}
