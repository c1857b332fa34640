/*
 * Lets the user type a text and see its translation below, in a fixed-width panel that grows and
 * shrinks with its content. An edit goes to the model first and comes back through sourceChanged,
 * which updates the editor and hands the text to the debounce unless it was the last one started.
 * Result and state changes reach the labels through refresh, which derives what is visible from
 * the model and the notice. Each new show token resets the pending edit, the notice and the focus.
 */
#include "panel/TypingView.h"

#include "panel/BusyIndicator.h"
#include "panel/EngineMenu.h"
#include "panel/Fonts.h"
#include "panel/GlassBackground.h"
#include "panel/PanelModel.h"
#include "panel/PlainTextEditor.h"
#include "panel/PopIn.h"
#include "panel/SymbolIcon.h"
#include "panel/TargetMenu.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int padding = 18;
constexpr int spacing = 10;
constexpr qreal glassRadius = 24;
constexpr qreal fieldFont = 18;
constexpr qreal resultFont = 17;
constexpr int iconSide = 18;

// The palette's text colour at a fraction of its strength: the secondary and tertiary styles.
void dim(QWidget *widget, qreal alpha)
{
    QPalette palette = widget->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(float(alpha));
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}
constexpr qreal secondary = 0.55;
constexpr qreal tertiary = 0.35;
} // namespace

const QString TypingView::placeholder = QStringLiteral("Scrivi qui il testo da tradurre…");
const QString TypingView::hint = QStringLiteral("Invio incolla  ·  Esc chiudi");

TypingView::TypingView(PanelModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setFixedWidth(panelWidth);
    // Created before the other children, so it lies beneath them in the stacking order; it is not
    // part of the layout.
    m_glass = new GlassBackground(glassRadius, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    // Ties the panel's size to the layout's size hint, so hiding a row or growing the editor
    // resizes the whole panel.
    column->setSizeConstraint(QLayout::SetFixedSize);

    // Input row.
    auto *inputRow = new QHBoxLayout;
    inputRow->setSpacing(spacing);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("fieldIcon"));
    QColor iconColor = palette().color(QPalette::WindowText);
    iconColor.setAlphaF(float(secondary));
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("character.cursor.ibeam"),
                                       QSize(iconSide, iconSide), iconColor, devicePixelRatioF()));
    icon->setContentsMargins(0, 3, 0, 0);
    inputRow->addWidget(icon, 0, Qt::AlignTop);
    m_editor = new PlainTextEditor(false, this);
    m_editor->setObjectName(QStringLiteral("typingField"));
    m_editor->setFontSize(fieldFont);
    m_editor->setPlaceholderText(placeholder);
    // What the row leaves beside the icon: 36 for both paddings, 18 for the icon and 10 for the
    // gap, so panelWidth - 64.
    m_editor->setFixedWidth(panelWidth - 2 * padding - iconSide - spacing);
    inputRow->addWidget(m_editor, 1, Qt::AlignTop);
    column->addLayout(inputRow);

    connect(m_editor, &PlainTextEditor::textEdited, this,
            [this](const QString &text) { m_model.setSource(text); });
    m_editor->onReturn = [this] {
        // Tested at each Return, so the callback may be assigned after construction or left empty.
        if (submit)
            submit();
    };
    // The signal belongs to this particular layout object; replacing the editor's document or its
    // layout would need a new connection.
    connect(m_editor->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fitEditor(); });

    // Result area: a divider, then the waiting row or the translation.
    m_divider = new QWidget(this);
    m_divider->setObjectName(QStringLiteral("divider"));
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    {
        QPalette palette = m_divider->palette();
        QColor line = palette.color(QPalette::WindowText);
        // Works out at an opacity of 0.125.
        line.setAlphaF(0.5f * 0.25f);
        palette.setColor(QPalette::Window, line);
        m_divider->setPalette(palette);
    }
    column->addWidget(m_divider);

    m_waiting = new QWidget(this);
    m_waiting->setObjectName(QStringLiteral("waiting"));
    auto *waitingRow = new QHBoxLayout(m_waiting);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(8);
    m_busy = new BusyIndicator(14, m_waiting);
    auto *waitingText = new QLabel(QStringLiteral("Traduzione…"), m_waiting);
    waitingText->setFont(Fonts::system(resultFont));
    dim(waitingText, secondary);
    waitingRow->addStretch();
    waitingRow->addWidget(m_busy);
    waitingRow->addWidget(waitingText);
    waitingRow->addStretch();
    column->addWidget(m_waiting);

    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("result"));
    m_result->setFont(Fonts::system(resultFont));
    m_result->setWordWrap(true);
    // Keeps markup characters in a translation literal; the default format would guess and might
    // render them as rich text.
    m_result->setTextFormat(Qt::PlainText);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A fixed width lets the word-wrapped label work out its height, which the panel's own height
    // depends on.
    m_result->setFixedWidth(panelWidth - 2 * padding);
    column->addWidget(m_result);

    // Why the last Return pasted nothing.
    m_noticeLabel = new QLabel(this);
    m_noticeLabel->setObjectName(QStringLiteral("notice"));
    m_noticeLabel->setFont(Fonts::style(Fonts::Style::callout));
    m_noticeLabel->setWordWrap(true);
    m_noticeLabel->setFixedWidth(panelWidth - 2 * padding);
    dim(m_noticeLabel, secondary);
    column->addWidget(m_noticeLabel);

    // Bottom row.
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    auto *menus = new QHBoxLayout;
    menus->setSpacing(1);
    m_engineMenu = new EngineMenu(model, this);
    m_targetMenu = new TargetMenu(model, this);
    menus->addWidget(m_engineMenu);
    menus->addWidget(m_targetMenu);
    bottom->addLayout(menus);
    bottom->addStretch();
    m_hint = new QLabel(hint, this);
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setFont(Fonts::style(Fonts::Style::caption2));
    dim(m_hint, tertiary);
    bottom->addWidget(m_hint);
    column->addLayout(bottom);

    m_popIn = new PopIn(QPointF(0.5, 0), this);

    for (auto signal :
         {&PanelModel::resultChanged, &PanelModel::stateChanged, &PanelModel::sourceChanged})
        connect(&model, signal, this, &TypingView::refresh);
    connect(&model, &PanelModel::sourceChanged, this, [this] {
        const QString text = m_model.source();
        m_editor->setText(text);
        // Text that was already started needs no second run. If "a" was started, "ab" is pending
        // and the user goes back to "a", the timer still fires, but it finds "a" instead of "ab"
        // and starts nothing.
        if (text == m_model.lastStarted())
            return;
        // A newer edit replaces the pending one.
        m_notice.clear();
        m_debounce.edited(text);
    });
    connect(&model, &PanelModel::showTokenChanged, this, &TypingView::onShowToken);

    // The signals report later changes only, so the first height and visibility are set by hand.
    fitEditor();
    refresh();
}

// An empty text hides the notice row.
void TypingView::setNotice(const QString &text)
{
    m_notice = text;
    refresh();
}

void TypingView::onShowToken()
{
    // An edit still waiting from before this token must not start a translation now.
    m_debounce.stop();
    m_notice.clear();
    m_editor->setText(m_model.source());
    // The increment comes first, so the editor receives a different token each time, even when the
    // panel is shown again with the same text.
    m_editor->setFocusToken(++m_focusToken);
    m_popIn->play();
    refresh();
}

// One to six lines of the field's font; beyond six it scrolls.
void TypingView::fitEditor()
{
    // The document height is taken as a number of lines, not pixels, and is kept between 1 and
    // maxLines. Three lines at a spacing of 22.4 give 67.2, rounded up to 68, plus 2, so 70
    // pixels.
    const qreal lines = qBound(1.0, m_editor->document()->documentLayout()->documentSize().height(),
                               qreal(maxLines));
    const QFontMetricsF metrics(m_editor->font());
    const int height = int(std::ceil(lines * metrics.lineSpacing())) + 2;
    // Tests the unclamped height, since the clamped one can never exceed maxLines.
    m_editor->setVerticalScrollBarPolicy(
        m_editor->document()->documentLayout()->documentSize().height() > maxLines
            ? Qt::ScrollBarAsNeeded
            : Qt::ScrollBarAlwaysOff);
    // Skips the call when nothing changes, which avoids needless layout passes. The minimum is
    // compared too, because the height may happen to match before it has been fixed.
    if (m_editor->height() != height || m_editor->minimumHeight() != height)
        m_editor->setFixedHeight(height);
}

void TypingView::refresh()
{
    using State = PanelModel::State;
    const State state = m_model.state();
    const bool shows = state != State::idle;
    // A run that already has some result keeps showing it; the waiting row is for working with an
    // empty result. Idle hides the divider and both rows, and any other state shows the result
    // label.
    const bool waits = state == State::working && m_model.result().isEmpty();
    m_divider->setVisible(shows);
    m_waiting->setVisible(shows && waits);
    m_result->setVisible(shows && !waits);
    m_result->setText(m_model.result());
    QPalette palette = m_result->palette();
    // The local variable hides the palette() member, hence the qualified call. Starting from the
    // panel's own colour and setting the opacity both ways restores full strength after a failure.
    QColor color = QWidget::palette().color(QPalette::WindowText);
    color.setAlphaF(state == State::failed ? float(secondary) : 1.0f);
    palette.setColor(QPalette::WindowText, color);
    m_result->setPalette(palette);
    m_noticeLabel->setText(QStringLiteral("⚠ ") + m_notice);
    m_noticeLabel->setVisible(!m_notice.isEmpty());
}
