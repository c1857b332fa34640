#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

// A frameless window that floats above the others on every virtual desktop, stays out of the
// taskbar and the window switcher and does not take the focus when shown. It takes the focus only
// when its text is to be edited (makeKeyAndOrderFront), hides on Escape and, given an anchor, keeps
// its top-left corner there while its content grows or shrinks.
//
// Under a compositor its background is translucent (smooth corners; where the compositor blurs,
// the glass lets the blurred desktop through); without one it is opaque with a rounded mask
// (translucent pixels would be black). Which one holds is decided at every show.
class FloatingPanel : public QWidget
{
    Q_OBJECT

public:
    explicit FloatingPanel(QWidget *parent = nullptr);
    ~FloatingPanel() override;

    // The wanted top-left corner in global coordinates; empty: no anchoring.
    std::function<QPoint()> anchor;

    // The content fills the panel; the panel takes the content's size hint whenever its layout
    // changes.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    void setCornerRadius(qreal radius);

    // Applies `frame` through the anchor rule.
    void setFrame(const QRect &frame);
    // The anchor rule: a visible panel whose size changes by more than 0.01 keeps its top-left
    // corner at the anchor; a pure move, a tiny change or a hidden panel takes the frame as is.
    static QRectF anchored(const QRectF &requested, const QRectF &current, bool visible,
                           const std::optional<QPointF> &anchor);

    // Shows and raises without activating.
    void orderFront();
    // Keeps a shown panel out of a screen capture: transparent under a compositor (it stays on
    // screen); without one transparency does not exist, so the panel is withdrawn. Calls nest:
    // true when this one took the panel out of sight (the screen needs a moment to show it).
    bool concealForCapture(bool compositor);
    // Undoes one concealForCapture(): at the last, opaque again, and a withdrawn panel back at
    // its anchor.
    void revealAfterCapture();
    bool isConcealedForCapture() const { return m_concealed > 0; }
    // Every floating panel of the program that is shown (or concealed already) out of a
    // capture; each one listed takes one revealAfterCapture(). `fresh`: one went out of sight.
    static QList<QPointer<FloatingPanel>> concealAllForCapture(bool compositor, bool &fresh);
    // Lets the panel take the focus, shows, raises and activates it (typing goes there).
    void makeKeyAndOrderFront();
    bool acceptsFocus() const { return m_acceptsFocus; }

    // Whether the panel draws translucent (a compositor ran when it was last shown).
    bool isTranslucent() const { return testAttribute(Qt::WA_TranslucentBackground); }
    // Whether the compositor blurs what lies behind the panel (asked when it was last shown).
    bool isBlurred() const { return m_blurred; }
    // The compositor and blur checks, replaceable for tests.
    void setCompositorCheck(std::function<bool()> check) { m_compositorCheck = std::move(check); }
    void setBlurCheck(std::function<bool()> check) { m_blurCheck = std::move(check); }

Q_SIGNALS:
    void hidden();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void followContent();
    void applyCompositing();
    void updateMask();
    void setAcceptsFocus(bool accepts);

    QPointer<QWidget> m_content;
    qreal m_radius = 22;
    bool m_acceptsFocus = false;
    bool m_withdrawnForCapture = false;
    bool m_blurred = false;
    int m_concealed = 0;
    std::function<bool()> m_compositorCheck;
    std::function<bool()> m_blurCheck;
};
