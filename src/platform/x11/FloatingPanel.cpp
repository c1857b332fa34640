/*
 * Sizes, places, shows and hides a floating window around one content widget. A layout request
 * from the content leads through followContent() and setFrame() to a resize, and the resize refits
 * both the content and the rounded shape. Showing starts with applyCompositing(), which has to run
 * while the panel is still hidden because it may destroy the native window. Hiding passes through
 * hideEvent(), which withdraws the permission to focus and tells listeners. A static list of
 * living panels lets a capture conceal them together, with a count in each panel to pair the
 * calls.
 */
#include "platform/x11/FloatingPanel.h"

#include "platform/x11/X11Desktop.h"

#include <QKeyEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

#include <cmath>
#include <utility>

namespace {
// Every panel alive, so a screen capture can keep all of them out of its image.
QList<FloatingPanel *> &allPanels()
{
    static QList<FloatingPanel *> panels;
    return panels;
}
} // namespace

FloatingPanel::FloatingPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus)
    , m_compositorCheck(&X11Desktop::compositorRunning)
    , m_blurCheck(&X11Desktop::blurBehindAvailable)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    allPanels().append(this);
}

FloatingPanel::~FloatingPanel()
{
    allPanels().removeOne(this);
}

void FloatingPanel::setContent(QWidget *content)
{
    // The old content only loses the filter here; it stays a child of the panel, neither hidden
    // nor deleted.
    if (m_content)
        m_content->removeEventFilter(this);
    m_content = content;
    if (!content)
        return;
    content->setParent(this);
    content->installEventFilter(this);
    content->setGeometry(rect());
    content->show();
    followContent();
}

void FloatingPanel::setCornerRadius(qreal radius)
{
    m_radius = radius;
    updateMask();
}

QRectF FloatingPanel::anchored(const QRectF &requested, const QRectF &current, bool visible,
                               const std::optional<QPointF> &anchor)
{
    if (!anchor || !visible)
        return requested;
    const bool resized = std::abs(requested.height() - current.height()) > 0.01 ||
                         std::abs(requested.width() - current.width()) > 0.01;
    if (!resized)
        return requested;
    // A 300x100 panel at (50, 40) that asks for 300x140 with the anchor at (60, 40) gets 300x140
    // at (60, 40).
    return {*anchor, requested.size()};
}

void FloatingPanel::setFrame(const QRect &frame)
{
    std::optional<QPointF> point;
    if (anchor)
        point = QPointF(anchor());
    const QRectF applied = anchored(frame, geometry(), isVisible(), point);
    setGeometry(applied.toRect());
}

void FloatingPanel::followContent()
{
    if (!m_content)
        return;
    // A hint of 200x80 with a minimum width of 240 gives 240x80.
    const QSize wanted = m_content->sizeHint()
                             .expandedTo(m_content->minimumSize())
                             .boundedTo(m_content->maximumSize());
    // The comparison with size() ends the cycle: a resize can bring another layout request, which
    // then finds nothing to change.
    if (wanted.isValid() && !wanted.isEmpty() && wanted != size())
        setFrame(QRect(geometry().topLeft(), wanted));
}

void FloatingPanel::orderFront()
{
    // Before winId(), which creates the native window and so fixes its visual.
    if (!isVisible())
        applyCompositing();
    X11Desktop::keepOutOfTaskbar(winId());
    show();
    raise();
    X11Desktop::keepOutOfTaskbar(winId());
}

bool FloatingPanel::concealForCapture(bool compositor)
{
    // Tested before visibility: a withdrawn panel is hidden, yet a nested call must still be
    // counted.
    if (m_concealed > 0) {
        ++m_concealed;
        return false;
    }
    if (!isVisible())
        return false;
    // Counted before hide(), so a listener of hidden() already finds the panel concealed.
    ++m_concealed;
    if (compositor) {
        setWindowOpacity(0);
    } else {
        hide();
        m_withdrawnForCapture = true;
    }
    return true;
}

void FloatingPanel::revealAfterCapture()
{
    if (m_concealed == 0 || --m_concealed > 0)
        return;
    setWindowOpacity(1);
    if (!std::exchange(m_withdrawnForCapture, false))
        return;
    // A hidden panel is not held at its anchor while its size changes, so it is moved there before
    // it is shown.
    if (anchor)
        move(anchor());
    orderFront();
}

QList<QPointer<FloatingPanel>> FloatingPanel::concealAllForCapture(bool compositor, bool &fresh)
{
    fresh = false;
    QList<QPointer<FloatingPanel>> concealed;
    for (FloatingPanel *panel : std::as_const(allPanels())) {
        if (panel->concealForCapture(compositor))
            fresh = true;
        if (panel->isConcealedForCapture())
            concealed.append(panel);
    }
    return concealed;
}

void FloatingPanel::makeKeyAndOrderFront()
{
    if (!isVisible())
        applyCompositing();
    setAcceptsFocus(true);
    X11Desktop::keepOutOfTaskbar(winId());
    show();
    raise();
    activateWindow();
}

void FloatingPanel::setAcceptsFocus(bool accepts)
{
    m_acceptsFocus = accepts;
    // Changing the widget's flags would re-create (and hide) a shown window.
    if (QWindow *handle = windowHandle())
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, !accepts);
    else
        setWindowFlag(Qt::WindowDoesNotAcceptFocus, !accepts);
}

void FloatingPanel::applyCompositing()
{
    const bool translucent = m_compositorCheck && m_compositorCheck();
    if (translucent != isTranslucent()) {
        // The visual is chosen when the native window is made: make it again.
        const bool created = testAttribute(Qt::WA_WState_Created);
        if (created)
            destroy();
        setAttribute(Qt::WA_TranslucentBackground, translucent);
        setAttribute(Qt::WA_NoSystemBackground, translucent);
    }
    m_blurred = translucent && m_blurCheck && m_blurCheck();
    updateMask();
}

void FloatingPanel::updateMask()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    const QRegion rounded(path.toFillPolygon().toPolygon());
    if (isTranslucent() || size().isEmpty()) {
        clearMask();
        // The blur follows the rounded shape: the corners stay clear.
        if (testAttribute(Qt::WA_WState_Created))
            X11Desktop::setBlurBehind(winId(), m_blurred ? rounded : QRegion());
        return;
    }
    // Only an opaque panel is cut to shape; the region comes from rect(), hence the call at every
    // resize.
    setMask(rounded);
}

bool FloatingPanel::event(QEvent *event)
{
    // The content's size hint changed.
    if (event->type() == QEvent::LayoutRequest)
        followContent();
    return QWidget::event(event);
}

bool FloatingPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Content with a layout of its own gets the request itself; the event is passed on so that
    // this layout still runs.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        followContent();
    return QWidget::eventFilter(watched, event);
}

// Escape reaches the window when the focused editor leaves it unhandled.
void FloatingPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FloatingPanel::showEvent(QShowEvent *event)
{
    // Before the window is mapped, at every show: the window manager drops the hints of a
    // window it no longer manages.
    if (!event->spontaneous())
        X11Desktop::joinAllDesktops(winId());
    QWidget::showEvent(event);
    // The panel already counts as visible here, so a size that changed while it was hidden is
    // applied at the anchor.
    followContent();
}

void FloatingPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous event comes from the window system, for example on minimising, and is not our
    // hide().
    if (event->spontaneous())
        return;
    // The next orderFront() must not take the focus that an earlier makeKeyAndOrderFront()
    // allowed.
    setAcceptsFocus(false);
    Q_EMIT hidden();
}

void FloatingPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    updateMask();
}
