/*
 * Keeps one floating panel on screen for the text being read aloud, with its corner and the speech
 * in step. show() fills the model, builds the panel through makePanel() the first time, pins it at
 * m_topLeft and can start the reading; hide() stops speech that belongs to this window and hides
 * the panel. m_topLeft decides the panel's place: panel and view ask for it through callbacks, and
 * user moves come back through moved(), which stores them.
 */
#include "Reader/ReaderWindowController.h"

#include "Reader/ReaderPanel.h"
#include "Reader/ReaderView.h"
#include "Reader/SpeechController.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QPointer>
#include <QRegion>
#include <QScreen>

#include <cmath>

namespace {

const QString xKey = QStringLiteral("reader.x");
const QString yKey = QStringLiteral("reader.y");
const QString widthKey = QStringLiteral("reader.width");
const QString textHeightKey = QStringLiteral("reader.textHeight");

constexpr int defaultFromRight = 484;
constexpr int defaultAboveBottom = 330;

} // namespace

ReaderWindowController::ReaderWindowController(SpeechController &speech, QObject *parent)
    : QObject(parent)
    , m_speech(speech)
{
}

ReaderWindowController::~ReaderWindowController()
{
    delete m_panel;
}

QPoint ReaderWindowController::defaultTopLeft(const QRect &available)
{
    // On a usable area of 1920 by 1040 at the origin this gives (1436, 710).
    return {available.x() + available.width() - defaultFromRight,
            available.y() + available.height() - defaultAboveBottom};
}

QPoint ReaderWindowController::startingTopLeft(std::optional<double> storedX,
                                               std::optional<double> storedY,
                                               const QList<QRect> &available,
                                               const std::optional<QRect> &primary)
{
    // Checked before rounding, because a huge or non-finite number would not survive the
    // conversion to int.
    if (storedX && storedY && std::isfinite(*storedX) && std::isfinite(*storedY) &&
        std::abs(*storedX) < 1e6 && std::abs(*storedY) < 1e6) {
        const QPoint corner(int(std::lround(*storedX)), int(std::lround(*storedY)));
        // A monitor unplugged or a resolution changed since: a corner that would leave the
        // panel where nobody can reach it is not used (and stays stored for when it returns).
        QRegion usable;
        for (const QRect &area : available)
            usable += area;
        // The whole rectangle has to be covered, by one screen or by several together. On a single
        // area 1920 wide from x 0, a corner at x 1850 would need to reach 1950 and is refused.
        // With no screens listed there is nothing to test against, so the stored corner is taken.
        const QRect needed(corner, reach);
        if (available.isEmpty() || usable.intersected(needed) == QRegion(needed))
            return corner;
    }
    if (primary)
        return defaultTopLeft(*primary);
    return {};
}

void ReaderWindowController::makePanel()
{
    ReaderView::Actions actions;
    // The callbacks outlive this call inside the panel and the view, so they hold a guarded
    // pointer and do nothing, or answer (0, 0), once the controller is gone.
    const QPointer<ReaderWindowController> self(this);
    actions.close = [self] {
        if (self)
            self->hide();
    };
    actions.expand = [self] {
        if (self && self->onExpand)
            self->onExpand(self->m_model.text(), self->m_model.language());
    };
    actions.rereadOCR = [self] {
        if (self && self->rereadOCR)
            self->rereadOCR();
    };
    actions.topLeft = [self] { return self ? self->m_topLeft : QPoint(); };
    actions.setTopLeftX = [self](int x) {
        if (self)
            self->setTopLeftX(x);
    };

    m_panel = new ReaderPanel;
    m_panel->setCornerRadius(22);
    m_view = new ReaderView(m_model, m_speech, std::move(actions));
    m_panel->setContent(m_view);
    m_panel->onCancel = [self] {
        if (self)
            self->hide();
    };
    m_panel->anchor = [self] { return self ? self->m_topLeft : QPoint(); };
    m_panel->onMoved = [self](QPoint at) {
        if (self)
            self->moved(at);
    };

    QList<QRect> available;
    for (const QScreen *screen : QGuiApplication::screens())
        available.append(screen->availableGeometry());
    std::optional<QRect> primary;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        primary = screen->availableGeometry();
    const UserDefaults &defaults = UserDefaults::standard();
    // Set last, which is fine for the callbacks above: they read m_topLeft when called, not when
    // made.
    m_topLeft =
        startingTopLeft(defaults.doubleValue(xKey), defaults.doubleValue(yKey), available, primary);
}

void ReaderWindowController::moved(QPoint topLeft)
{
    // Our own pins put the panel where it already belongs: only a real move is remembered.
    if (topLeft == m_topLeft)
        return;
    m_topLeft = topLeft;
    UserDefaults &defaults = UserDefaults::standard();
    // Both keys are written together, since startingTopLeft() ignores a corner with one of them
    // missing.
    defaults.setValue(xKey, double(topLeft.x()));
    defaults.setValue(yKey, double(topLeft.y()));
}

void ReaderWindowController::show(const QString &text, const QString &language, bool autoplay)
{
    const QString reflowed = SpeechController::reflow(text);
    m_model.setText(reflowed);
    m_model.setLanguage(language);
    if (!isVisible()) {
        // A fresh open starts at the default width and the automatic text height.
        UserDefaults::standard().remove(widthKey);
        UserDefaults::standard().remove(textHeightKey);
    }
    if (!m_panel)
        makePanel();
    // Asked before orderFront(), after which the answer would be yes. New text in an already open
    // panel therefore does not raise the show token.
    const bool wasVisible = m_panel->isVisible();
    m_panel->move(m_topLeft);
    if (!wasVisible)
        m_model.raiseShowToken();
    m_panel->orderFront();
    if (autoplay)
        m_speech.start(owner.toString(), reflowed, language, 0);
}

void ReaderWindowController::hide()
{
    if (m_speech.ownerID() == owner)
        m_speech.stop();
    if (m_panel)
        m_panel->hide();
}

bool ReaderWindowController::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

void ReaderWindowController::setTopLeftX(int x)
{
    // The corner changes before the panel moves, so a report of this move reaching moved() finds
    // it equal and stops there.
    m_topLeft.setX(x);
    UserDefaults::standard().setValue(xKey, double(x));
    if (m_panel)
        m_panel->move(m_topLeft);
}
