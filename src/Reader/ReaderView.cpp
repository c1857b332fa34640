/*
 * Shows the model's text above a footer of reading controls, and follows the model, the speech
 * controller and the stored sizes. User actions do not touch the widgets: they call the
 * controller, the owner's actions or the defaults store, and the resulting signals lead to
 * refresh(), which brings text, footer and size up to date. Changes of sentence or word take the
 * shorter path through refreshHighlights(). The controller may be reading for someone else, so
 * mine() decides whether a click steers the current reading or starts a new one, and whether
 * highlights are drawn.
 */
#include "Reader/ReaderView.h"

#include "Reader/ReaderButtons.h"
#include "Reader/ReaderControls.h"
#include "Reader/ReaderModel.h"
#include "Reader/SpeechController.h"
#include "ocr/OCRRangeMenu.h"
#include "panel/Fonts.h"
#include "panel/GlassBackground.h"
#include "panel/PanelFooter.h"
#include "panel/PanelView.h"
#include "panel/PlainTextEditor.h"
#include "panel/PopIn.h"
#include "panel/ResizeEdges.h"
#include "panel/WindowDragHandle.h"
#include "panel/WindowGrip.h"
#include "platform/UserDefaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int padding = 16;
constexpr int spacing = 8;
constexpr int footerSpacing = 10;
constexpr int narrowFooterSpacing = 4; // when the footer would not fit otherwise
constexpr qreal glassRadius = 22;
constexpr qreal fontSize = 15;
constexpr int sliderWidth = 80;
constexpr int sliderNarrowest = 28; // the footer must still fit the narrowest panel
constexpr int dragHeight = 20;

const QString widthKey = QStringLiteral("reader.width");
const QString textHeightKey = QStringLiteral("reader.textHeight");

// The fallback stands in for a key that has no number stored yet.
double stored(const QString &key, double fallback)
{
    return UserDefaults::standard().doubleValue(key).value_or(fallback);
}

void store(const QString &key, double value)
{
    UserDefaults::standard().setValue(key, value);
}

} // namespace

ReaderView::ReaderView(ReaderModel &model, SpeechController &speech, Actions actions,
                       QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_speech(speech)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("readerView"));
    m_glass = new GlassBackground(glassRadius, this);
    WindowDragHandle::moveWindowByBackground(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    // The layout must not impose its own minimum size on the view; refresh() sets the width and
    // the text height itself.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    m_text = new PlainTextEditor(true, this);
    m_text->setObjectName(QStringLiteral("readerText"));
    m_text->setEditable(false);
    m_text->setFontSize(fontSize);
    m_text->onClick = [this](int index) { clicked(index); };
    column->addWidget(m_text);

    // The footer, left to right.
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("readerFooter"));
    auto *row = new QHBoxLayout(m_footer);
    m_footerRow = row;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(footerSpacing);
    const auto button = [this, row](const char *name, const char *symbol, const char *tip) {
        QToolButton *b = ReaderButtons::symbolButton(name, QLatin1String(symbol),
                                                     QString::fromUtf8(tip), m_footer);
        row->addWidget(b);
        return b;
    };

    m_previous = button("previous", "backward.fill", "Frase precedente");
    connect(m_previous, &QToolButton::clicked, this, [this] { m_speech.previous(); });
    m_playPause = button("playPause", "play.fill", "Riproduci");
    connect(m_playPause, &QToolButton::clicked, this, [this] {
        // Pausing makes sense only for the reader's own text. If nobody is reading, or another
        // owner is, the button starts this text from the beginning instead.
        if (mine())
            m_speech.pauseResume();
        else
            startReading(0);
    });
    m_next = button("next", "forward.fill", "Frase successiva");
    connect(m_next, &QToolButton::clicked, this, [this] { m_speech.next(); });

    m_rate = ReaderControls::rateSlider(m_footer);
    m_rate->setToolTip(QStringLiteral("Velocità"));
    m_rate->setMinimumWidth(sliderNarrowest);
    m_rate->setMaximumWidth(sliderWidth);
    m_rate->setAttribute(Qt::WA_MacSmallSize);
    // Positions are thousandths, rounded to 0.05 before they reach the controller: 870 is 0.87 and
    // is sent as 0.85.
    connect(m_rate, &QSlider::valueChanged, this, [this](int value) {
        m_speech.setRate(
            float(ReaderControls::roundedRate(double(value) / ReaderControls::sliderScale)));
    });
    // Its own width (80) unless the panel is too narrow for the whole footer.
    m_rate->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(m_rate);

    QFont caption2 = Fonts::style(Fonts::Style::caption2);
    m_rateText = new QLabel(m_footer);
    m_rateText->setObjectName(QStringLiteral("rateText"));
    m_rateText->setFont(caption2); // the desktop fonts' digits are of one width already
    // Room for the widest usual rate is reserved, so the footer does not shift as the digits
    // change.
    m_rateText->setMinimumWidth(m_rateText->fontMetrics().horizontalAdvance(u"0.00×"_qs));
    ReaderButtons::makeSecondary(m_rateText);
    row->addWidget(m_rateText);

    m_note = new QLabel(m_footer);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setFont(caption2);
    m_note->setMinimumWidth(1); // a long note gives way before the buttons do
    ReaderButtons::makeSecondary(m_note);
    row->addWidget(m_note);

    m_drag = new WindowDragHandle(m_footer);
    m_drag->setObjectName(QStringLiteral("footerDrag"));
    m_drag->setMinimumHeight(dragHeight);
    m_drag->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_drag, 1);

    m_ocr = new OCRRangeMenu(
        [this] {
            // Each action is optional, and calling an empty std::function would throw.
            if (m_actions.rereadOCR)
                m_actions.rereadOCR();
        },
        m_footer);
    m_ocr->setObjectName(QStringLiteral("ocrMenu"));
    m_ocr->setIconSize(QSize(ReaderButtons::iconSide, ReaderButtons::iconSide));
    row->addWidget(m_ocr);

    m_expand = button("expand", "arrow.up.left.and.arrow.down.right",
                      "Apri Velmoranth in modalità lettura");
    connect(m_expand, &QToolButton::clicked, this, [this] {
        if (m_actions.expand)
            m_actions.expand();
    });
    m_restart = button("restart", "arrow.counterclockwise", "Rileggi dall'inizio");
    connect(m_restart, &QToolButton::clicked, this, [this] { startReading(0); });
    m_stop = button("stop", "stop.fill", "Ferma");
    connect(m_stop, &QToolButton::clicked, this, [this] { m_speech.stop(); });
    m_close = button("close", "xmark", "Chiudi");
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_actions.close)
            m_actions.close();
    });
    column->addWidget(m_footer);

    // Overlays, bottom to top: grip, resize edges.
    m_grip = new WindowGrip(this);
    m_edges = new ResizeEdges(
        this, {[this] { edgeBegin(); },
               [this](qreal dx, qreal dy, bool l, bool r, bool b) { edgeDrag(dx, dy, l, r, b); },
               [this] { edgeEnd(); }, [this] { edgeReset(); }});
    m_popIn = new PopIn(QPointF(0, 0), this);

    for (auto signal : {&ReaderModel::textChanged, &ReaderModel::fromOCRChanged})
        connect(&model, signal, this, &ReaderView::refresh);
    // The token's value is not read; its change alone replays the animation.
    connect(&model, &ReaderModel::showTokenChanged, this, [this] { m_popIn->play(); });
    for (auto signal : {&SpeechController::ownerIDChanged, &SpeechController::isPlayingChanged,
                        &SpeechController::isPausedChanged, &SpeechController::noteChanged,
                        &SpeechController::rateChanged})
        connect(&speech, signal, this, &ReaderView::refresh);
    for (auto signal :
         {&SpeechController::sentenceRangeChanged, &SpeechController::wordRangeChanged})
        connect(&speech, signal, this, &ReaderView::refreshHighlights);
    // Edge drags only write these two keys, so this connection is what makes a drag visible. Other
    // settings are ignored, since a refresh measures the text again.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == widthKey || key == textHeightKey)
            refresh();
    });

    refresh();
}

ReaderView::~ReaderView() = default;

bool ReaderView::mine() const
{
    // The owner is empty when nobody is reading, which counts as not ours.
    const auto owner = m_speech.ownerID();
    return owner && *owner == SpeechController::reader;
}

// --- sizes

double ReaderView::autoTextHeightFor(double measured)
{
    // Rounded up with 6 to spare, then held between 28 and 300: a measured 100.2 gives 101 + 6 =
    // 107, an empty text still gets 28, and anything above 294 stops at 300.
    return std::clamp(std::ceil(measured) + 6, 28.0, 300.0);
}

int ReaderView::viewWidth() const
{
    // The stored width is clamped on reading too, so a value out of range in the settings cannot
    // reach the layout.
    return int(std::lround(clampedWidth(stored(widthKey, defaultWidth))));
}

int ReaderView::textHeight() const
{
    // Zero, also the fallback, means that no height was chosen and the text decides.
    const double custom = stored(textHeightKey, 0);
    if (custom > 0)
        return int(std::lround(clampedCustomHeight(custom)));
    // The text wraps inside the padding on both sides: a view 400 wide measures it at 368.
    const double wrap = viewWidth() - 2 * padding;
    return int(autoTextHeightFor(PanelView::measuredHeight(m_model.text(), fontSize, wrap)));
}

QSize ReaderView::sizeHint() const
{
    // The width comes from the settings; only the height is asked of the layout.
    return {viewWidth(), layout()->sizeHint().height()};
}

// --- edges

void ReaderView::edgeBegin()
{
    // Every step of a drag is computed from this snapshot. The height is the one in effect, so
    // dragging an automatic height starts from what is on screen. Without a topLeft action the
    // left edge counts as 0.
    m_edgeStart = EdgeDragStart{clampedWidth(stored(widthKey, defaultWidth)), double(textHeight()),
                                m_actions.topLeft ? double(m_actions.topLeft().x()) : 0.0};
}

void ReaderView::edgeDrag(qreal dx, qreal dy, bool left, bool right, bool bottom)
{
    // A drag step with no begin before it, or after the end, has nothing to measure from.
    if (!m_edgeStart)
        return;
    // dx and dy count from the start of the drag, not from the last step: the snapshot stays
    // unchanged, so adding them to the current size would count the movement twice.
    const double clamped = clampedWidth(m_edgeStart->widthAfter(dx, left, right));
    if (left) {
        // The right edge stays where it was.
        if (m_actions.setTopLeftX)
            m_actions.setTopLeftX(m_edgeStart->leftAt(clamped));
        store(widthKey, clamped);
    } else if (right) {
        store(widthKey, clamped);
    }
    // Tested apart from the sides, so a corner drag changes both sizes. A start height of 120 and
    // a dy of 30 give 150 before clamping. Storing it ends the automatic height until edgeReset().
    if (bottom)
        store(textHeightKey, clampedCustomHeight(m_edgeStart->height + dy));
}

void ReaderView::edgeEnd()
{
    m_edgeStart.reset();
}

void ReaderView::edgeReset()
{
    // Both sizes go back through the store, and the changed signal applies them. The 0 is no
    // height but the mark for automatic, so it must not be clamped here.
    store(widthKey, defaultWidth);
    store(textHeightKey, 0);
}

// --- reading

std::optional<TextRange> ReaderView::shifted(const std::optional<TextRange> &range) const
{
    // The speech controller reads the trimmed text.
    if (!range)
        return std::nullopt;
    // Adds the leading space that trimming removed: with two spaces in front, a sentence at 3 is
    // highlighted at 5. The length stays as it is.
    return TextRange{range->location + PanelView::leadingSpace(m_model.text()), range->length};
}

void ReaderView::startReading(int from)
{
    // The position counts in the trimmed text although the whole text is handed over, so callers
    // holding an index of the shown text must convert it first, as clicked() does.
    m_speech.start(SpeechController::reader.toString(), m_model.text(), m_model.language(), from);
}

void ReaderView::clicked(int index)
{
    // The reverse of shifted(): with two leading spaces, a click at 5 becomes 3. A click on the
    // spaces themselves would come out negative and is taken as the start.
    const int at = std::max(0, index - PanelView::leadingSpace(m_model.text()));
    if (mine())
        m_speech.seek(at);
    else
        startReading(at);
}

// --- rendering

void ReaderView::refresh()
{
    const bool reading = mine();
    const int width = viewWidth();
    const int height = textHeight();

    // The text goes in before the highlights, whose ranges are positions in it.
    m_text->setText(m_model.text());
    refreshHighlights();

    const bool pause = reading && m_speech.isPlaying();
    ReaderButtons::setSymbol(m_playPause,
                             pause ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_playPause->setToolTip(pause ? QStringLiteral("Pausa") : QStringLiteral("Riproduci"));
    {
        // Blocked so that showing the rate does not send a rounded copy of it back to the
        // controller through valueChanged.
        const QSignalBlocker quiet(m_rate);
        m_rate->setValue(int(std::lround(m_speech.rate() * ReaderControls::sliderScale)));
    }
    m_rateText->setText(PanelFooter::rateTitle(m_speech.rate()));
    m_note->setText(m_speech.note());
    m_note->setVisible(!m_speech.note().isEmpty());
    m_ocr->setVisible(m_model.fromOCR());
    // Has to follow the two setVisible() calls above, because hidden items are left out of the
    // count.
    m_footerRow->setSpacing(footerSpacingFor(width - 2 * padding));

    // Both limits are compared because a fixed size sets both. Most refreshes leave the size alone
    // and skip the new layout.
    if (minimumWidth() != width || maximumWidth() != width || m_text->minimumHeight() != height ||
        m_text->maximumHeight() != height) {
        setFixedWidth(width);
        m_text->setFixedHeight(height);
        // sizeHint() takes its height from this layout, so the cached value must go before
        // updateGeometry() and adjustSize() ask for it.
        if (QLayout *column = layout())
            column->invalidate();
        updateGeometry();
        // As a child widget the view leaves its container to react to updateGeometry().
        if (isWindow())
            adjustSize();
    }
}

int ReaderView::footerSpacingFor(int inner) const
{
    int widths = 0;
    int items = 0;
    for (int i = 0; i < m_footerRow->count(); ++i) {
        QWidget *item = m_footerRow->itemAt(i)->widget();
        // isHidden() and not !isVisible(): before the window is first shown no child is visible,
        // yet those not hidden explicitly will need their room.
        if (!item || item->isHidden())
            continue;
        ++items;
        // The slider counts at its full width, so the gaps tighten before it has to shrink.
        if (item == m_rate)
            widths += sliderWidth;
        else if (item != m_drag && item != m_note) // these two give way
            widths += std::max(item->sizeHint().width(), item->minimumWidth());
    }
    // The drag area and a visible note add no width but do add a gap. With 10 items 250 wide in
    // all, the wide gaps need 250 + 9 * 10 = 340: an inner width of 340 keeps them, 339 falls back
    // to the narrow ones.
    return widths + (items - 1) * footerSpacing <= inner ? footerSpacing : narrowFooterSpacing;
}

void ReaderView::refreshHighlights()
{
    // The controller's ranges belong to the text it is reading. While another owner reads they
    // would mark unrelated words here, so both highlights are cleared.
    if (mine())
        m_text->setHighlights(shifted(m_speech.sentenceRange()), shifted(m_speech.wordRange()));
    else
        m_text->setHighlights(std::nullopt, std::nullopt);
}

void ReaderView::placeOverlays()
{
    // The overlays are outside the column layout, so they are placed by hand whenever the view is
    // resized or shown. The grip spans the full width along the top.
    m_grip->setGeometry(0, 0, width(), WindowGrip::gripHeight);
    m_grip->raise();
    m_edges->place();
}

void ReaderView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void ReaderView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeOverlays();
}
