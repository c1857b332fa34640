/*
 * Shows one translation in a column: the source area, a one-pixel split slot, the scrolled result
 * area and the footer, with the split handle, grip and resize edges laid over them. Changes in the
 * model, the speech controller or the stored sizes lead to refresh(), which picks the editor
 * variant for either text, works out a Frame of three sizes and applies it at once or through an
 * animation. What the user types goes back through the model's setters, and the resulting signals
 * bring the view round to refresh() again. Custom sizes live in the user defaults, where 0 stands
 * for automatic. Call it on the main thread only, since the model and the widgets both belong
 * there.
 */
#include "panel/PanelView.h"

#include "Reader/SpeechController.h"
#include "panel/BusyIndicator.h"
#include "panel/Fonts.h"
#include "panel/GlassBackground.h"
#include "panel/PanelFooter.h"
#include "panel/PanelModel.h"
#include "panel/PlainTextEditor.h"
#include "panel/PopIn.h"
#include "panel/ResizeEdges.h"
#include "panel/SourceLanguageMenu.h"
#include "panel/SplitHandle.h"
#include "panel/WindowGrip.h"
#include "platform/UserDefaults.h"

#include <QClipboard>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

// The size rules below write twice this padding as a literal 32, so both must change together or
// text is measured at a width it is not drawn at.
constexpr int padding = 16;
constexpr int spacing = 6;
constexpr qreal glassRadius = 22;
constexpr int sourceMenuHeight = 16;
constexpr int sourceMenuLead = -3; // the menu's own margin is drawn into the padding
constexpr int waitingHeight = 22;

// Keys of the sizes the user has dragged. A missing or zero value means the size follows the text.
const char *const widthKey = "panelWidth";
const char *const resultHeightKey = "panelResultHeight";
const char *const sourceHeightKey = "panelSourceHeight";

// Names under which this view starts speech. Both begin with "panel.", the prefix onShowToken()
// tests before it stops a reading.
const QString sourceOwner = QStringLiteral("panel.source");
const QString resultOwner = QStringLiteral("panel.result");

// Measuring is the costly part of a refresh: keep the last answers.
struct MeasureKey
{
    // The font size and width are compared exactly, so even a tiny change of width is a new entry.
    QString text;
    qreal size;
    double width;
    bool operator==(const MeasureKey &) const = default;
};
// Has to cover the same three fields as operator==, so that equal keys land in the same bucket.
size_t qHash(const MeasureKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.size, key.width);
}

// Looks up a measurement and calls make only on a miss. The whole cache is dropped once it holds
// more than 64 entries, which is tested before the lookup, so even a call that would have hit can
// measure again. The returned reference points into the hash and may dangle after the next call;
// the callers here copy the value out at once.
template <typename V>
V &cached(QHash<MeasureKey, V> &cache, const MeasureKey &key, const std::function<V()> &make)
{
    if (cache.size() > 64)
        cache.clear();
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, make());
    return *it;
}

// The spring of the editing changes (response 0.3 s, damping fraction 0.85) over the
// animation's duration.
constexpr int editingResizeMs = 450;
constexpr int stateResizeMs = 200;
// A plain function, because QEasingCurve::setCustomType takes a function pointer and no captures.
// It turns progress into seconds: 0.5 becomes 0.225 s of the 450 ms run. The curve need not end on
// exactly 1, as the finished handler applies the target frame itself.
qreal editingSpring(qreal progress)
{
    return PopIn::spring(progress * editingResizeMs / 1000.0, 0.3, 0.85);
}

} // namespace

// Keeps references to the model and the speech controller, so both must outlive the view. Widgets
// are built first, then the overlays, then the signal connections, and the closing refresh() needs
// all of them in place.
PanelView::PanelView(PanelModel &model, SpeechController &speech, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_speech(speech)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("panelView"));
    // The clipboard is only the fallback; a copy action given by the caller is kept.
    if (!m_actions.copy)
        m_actions.copy = [](const QString &text) {
            QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
        };
    m_glass = new GlassBackground(glassRadius, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    // The layout must not impose a size of its own, because applyFrame() sets the width and the
    // heights, also in the middle of an animation.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    // Source area: one editor per variant, so each comes back with a fresh focus token.
    m_sourceBox = new QWidget(this);
    auto *sourceLayout = new QVBoxLayout(m_sourceBox);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    sourceLayout->setSpacing(0);
    // The language menu shares a box with the editor, so hiding the box while the source is not
    // being edited hides both.
    m_sourceEditBox = new QWidget(m_sourceBox);
    auto *editLayout = new QVBoxLayout(m_sourceEditBox);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editLayout->setSpacing(2);
    m_sourceMenu = new SourceLanguageMenu(model, m_sourceEditBox);
    m_sourceMenu->setFixedHeight(sourceMenuHeight);
    m_sourceMenu->setContentsMargins(sourceMenuLead, 0, 0, 0);
    editLayout->addWidget(m_sourceMenu, 0, Qt::AlignLeft);
    m_sourceEdit = new PlainTextEditor(true, m_sourceEditBox);
    m_sourceEdit->setObjectName(QStringLiteral("sourceEditor"));
    m_sourceEdit->setFontSize(15);
    editLayout->addWidget(m_sourceEdit);
    m_sourceRead = new PlainTextEditor(true, m_sourceBox);
    m_sourceRead->setObjectName(QStringLiteral("sourceReading"));
    m_sourceRead->setEditable(false);
    m_sourceRead->setFontSize(12.5);
    m_sourceIdle = new PlainTextEditor(true, m_sourceBox);
    m_sourceIdle->setObjectName(QStringLiteral("sourceText"));
    m_sourceIdle->setEditable(false);
    m_sourceIdle->setDimmed(true);
    m_sourceIdle->setFontSize(12);
    m_sourceIdle->setToolTip(
        QStringLiteral("Clic per modificare il testo originale (rotellina per scorrerlo)"));
    m_sourceIdle->viewport()->setCursor(Qt::PointingHandCursor);
    m_sourceIdle->onClick = [this](int) { startEditing(Field::source); };
    // Hovering is watched on the viewport, the child that receives the mouse, and handled in
    // eventFilter().
    m_sourceIdle->viewport()->installEventFilter(this);
    sourceLayout->addWidget(m_sourceEditBox);
    sourceLayout->addWidget(m_sourceRead);
    sourceLayout->addWidget(m_sourceIdle);
    column->addWidget(m_sourceBox);

    // The flag is up while setSource() emits sourceChanged, which lets onSourceChanged() tell
    // typing from a replaced text. This relies on the signal arriving before setSource() returns;
    // a queued connection would find the flag down and drop the pending translation.
    connect(m_sourceEdit, &PlainTextEditor::textEdited, this, [this](const QString &text) {
        m_writingSource = true;
        m_model.setSource(text);
        m_writingSource = false;
    });
    m_sourceEdit->onReturn = [this] { endEditing(); };
    // A click in an editor moves the speech to that spot, also while the text is being edited.
    m_sourceEdit->onClick = [this](int i) { seekShown(m_sourceEdit->text(), i); };
    m_sourceRead->onClick = [this](int i) { seekShown(m_sourceRead->text(), i); };

    // The split handle takes one pixel of the column; its grab area is laid over it.
    m_splitSlot = new QWidget(this);
    m_splitSlot->setFixedHeight(1);
    // The slot can move without the view being resized, for example when the source height
    // changes, and the split handle laid over it has to follow.
    m_splitSlot->installEventFilter(this);
    column->addWidget(m_splitSlot);

    // Result area.
    m_resultScroll = new QScrollArea(this);
    m_resultScroll->setObjectName(QStringLiteral("resultArea"));
    m_resultScroll->setFrameShape(QFrame::NoFrame);
    m_resultScroll->setWidgetResizable(true);
    m_resultScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_resultScroll->viewport()->setAutoFillBackground(false);
    // Created without a parent, because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto *resultBox = new QWidget;
    resultBox->setAutoFillBackground(false);
    auto *resultLayout = new QVBoxLayout(resultBox);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    resultLayout->setSpacing(0);
    m_resultEdit = new PlainTextEditor(false, resultBox);
    m_resultEdit->setObjectName(QStringLiteral("resultEditor"));
    m_resultEdit->setFontSize(15);
    m_resultRead = new PlainTextEditor(false, resultBox);
    m_resultRead->setObjectName(QStringLiteral("resultReading"));
    m_resultRead->setEditable(false);
    m_resultRead->setFontSize(15);
    // Gets no font size here: refresh() sets it, as it shrinks from 15 to 12.5 while the source is
    // being edited.
    m_resultText = new PlainTextEditor(false, resultBox);
    m_resultText->setObjectName(QStringLiteral("resultText"));
    m_resultText->setEditable(false);
    m_resultText->viewport()->installEventFilter(this);
    m_waiting = new QWidget(resultBox);
    auto *waitingRow = new QHBoxLayout(m_waiting);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(8);
    m_busy = new BusyIndicator(14, m_waiting);
    m_waitingText = new QLabel(m_waiting);
    m_waitingText->setObjectName(QStringLiteral("waitingText"));
    m_waitingText->setFont(Fonts::style(Fonts::Style::body));
    QPalette secondary = m_waitingText->palette();
    QColor dim = secondary.color(QPalette::WindowText);
    dim.setAlphaF(0.55f);
    secondary.setColor(QPalette::WindowText, dim);
    m_waitingText->setPalette(secondary);
    waitingRow->addWidget(m_busy);
    waitingRow->addWidget(m_waitingText);
    waitingRow->addStretch();
    resultLayout->addWidget(m_resultEdit);
    resultLayout->addWidget(m_resultRead);
    resultLayout->addWidget(m_resultText);
    resultLayout->addWidget(m_waiting);
    // Keeps the visible variant at the top when the scroll area is taller than its content.
    resultLayout->addStretch();
    m_resultScroll->setWidget(resultBox);
    // The scroll area fills its widget by default: the glass must show through.
    resultBox->setAutoFillBackground(false);
    column->addWidget(m_resultScroll);

    // An edit of the result goes straight to the model and starts no translation, unlike an edit
    // of the source.
    connect(m_resultEdit, &PlainTextEditor::textEdited, this,
            [this](const QString &text) { m_model.setResult(text); });
    m_resultEdit->onReturn = [this] { endEditing(); };
    m_resultEdit->onClick = [this](int i) { seekShown(m_resultEdit->text(), i); };
    m_resultRead->onClick = [this](int i) { seekShown(m_resultRead->text(), i); };

    m_footer = new PanelFooter(*this, this);
    column->addWidget(m_footer);

    // Overlays, bottom to top: split handle, grip, resize edges.
    m_split = new SplitHandle(this);
    m_split->onDrag = [this](qreal dy) { splitDrag(dy); };
    // Forgetting the start height makes the next drag begin from the height shown at that time.
    m_split->onDragEnd = [this] {
        m_dragStartHeight.reset();
        m_split->setActive(false);
    };
    m_split->onReset = [this] {
        store(sourceHeightKey, 0);
        refresh();
    };
    m_grip = new WindowGrip(this);
    m_edges = new ResizeEdges(
        this, {[this] { edgeBegin(); },
               [this](qreal dx, qreal dy, bool l, bool r, bool b) { edgeDrag(dx, dy, l, r, b); },
               [this] { edgeEnd(); }, [this] { edgeReset(); }});

    m_popIn = new PopIn(QPointF(0, 0), this);

    // Runs from 0 to 1 and blends the two frames m_from and m_to, so one animation moves the width
    // and both heights in step. Between heights 40 and 170, a value of 0.5 gives 105.
    m_resize = new QVariantAnimation(this);
    m_resize->setStartValue(0.0);
    m_resize->setEndValue(1.0);
    connect(m_resize, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const qreal t = value.toReal();
        const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
        applyFrame({mix(m_from.width, m_to.width), mix(m_from.source, m_to.source),
                    mix(m_from.result, m_to.result)});
    });
    // Lands on the exact target, whatever the last value of the curve was.
    connect(m_resize, &QVariantAnimation::finished, this, [this] { applyFrame(m_to); });

    for (auto signal :
         {&PanelModel::resultChanged, &PanelModel::stateChanged, &PanelModel::targetChanged,
          &PanelModel::fromOCRChanged, &PanelModel::engineChanged, &PanelModel::notesChanged})
        connect(&model, signal, this, &PanelView::refresh);
    // Kept apart from the other model signals because the pending translation must be settled
    // before the view is redrawn.
    connect(&model, &PanelModel::sourceChanged, this, [this] {
        onSourceChanged();
        refresh();
    });
    connect(&model, &PanelModel::showTokenChanged, this, &PanelView::onShowToken);
    for (auto signal : {&SpeechController::ownerIDChanged, &SpeechController::isPlayingChanged,
                        &SpeechController::isPausedChanged})
        connect(&speech, signal, this, &PanelView::refresh);
    // The ranges move on while a text is read aloud, so these signals update only the highlights
    // and skip the measuring in refresh().
    for (auto signal :
         {&SpeechController::sentenceRangeChanged, &SpeechController::wordRangeChanged})
        connect(&speech, signal, this, &PanelView::refreshHighlights);
    // Sizes follow the user defaults also when another panel writes them.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String(widthKey) || key == QLatin1String(resultHeightKey) ||
            key == QLatin1String(sourceHeightKey))
            refresh();
    });

    // The first call applies its frame without an animation, since nothing has been rendered yet.
    refresh();
}

PanelView::~PanelView() = default;

// --- stored sizes

double PanelView::stored(const char *key)
{
    // A key that was never written reads as 0 and so means automatic, the same as after a reset.
    return UserDefaults::standard().doubleValue(QLatin1String(key)).value_or(0);
}

void PanelView::store(const char *key, double value)
{
    UserDefaults::standard().setValue(QLatin1String(key), value);
}

// --- measuring

double PanelView::measuredHeight(const QString &text, qreal fontSize, double width)
{
    if (text.isEmpty())
        return 0; // no line at all, as an empty text has no bounding box
    // Shared by the panels of the process and not locked, so measuring must stay on the main
    // thread.
    static QHash<MeasureKey, double> cache;
    return cached<double>(cache, {text, fontSize, width}, [&] {
        // Laid out as the editor's plain-text layout does: leading included, wrapped at
        // word boundaries or anywhere.
        const QFont font = Fonts::system(fontSize);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        double height = 0;
        // Paragraphs are laid out one by one and their heights added up. An empty paragraph still
        // yields one line, so blank lines count.
        for (const QStringView paragraph : QStringView(text).split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph.toString(), font);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLeadingIncluded(true);
                line.setLineWidth(width);
                height += line.height();
                // Negative leading is rounded towards zero before it is added: -1.6 takes one
                // pixel off, -0.4 takes none.
                if (line.leading() < 0)
                    height += std::ceil(line.leading());
            }
            layout.endLayout();
        }
        return height;
    });
}

// Width of the longest paragraph before any wrapping, and 0 for an empty text. The key's width is
// fixed at 0 because wrapping plays no part, and the separate cache keeps these widths from being
// taken for heights.
double PanelView::widestLine(const QString &text, qreal fontSize)
{
    static QHash<MeasureKey, double> cache;
    return cached<double>(cache, {text, fontSize, 0}, [&] {
        const QFontMetricsF metrics(Fonts::system(fontSize));
        double widest = 0;
        for (const QStringView line : QStringView(text).split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
        return widest;
    });
}

// --- size rules

double PanelView::contentWidthFor(const WidthInput &in)
{
    // A custom width skips the rules below and is only held to its limits.
    if (in.customWidth > 0)
        return clampedWidth(in.customWidth);
    // The text asks for its own width plus a margin, the footer sets a floor that grows with the
    // target label, and 420 is the ceiling. A widest line of 250.3 asks for 251 + 54 = 305. A
    // label of 10 characters gives a floor of 214 + 13 = 227, raised to 300 while editing, so the
    // result is 305. A line of 100 would ask for 154 and get 227, or 300 while editing.
    const double text = std::ceil(in.widestText) + 32 + 22;
    const double footer = 214 + 6.5 * std::max(0, in.targetLabelLength - 8);
    const double minimum = in.editing ? std::max(footer, 300.0) : footer;
    return std::min(std::max(text, minimum), 420.0);
}

double PanelView::autoSourceHeightFor(double measured, SourceMode mode)
{
    const double m = std::ceil(measured);
    switch (mode) {
    case SourceMode::editing:
        return std::clamp(m + 4, 24.0, 170.0);
    case SourceMode::reading:
        return std::min(m + 6, 120.0);
    case SourceMode::idle:
        break;
    }
    return std::min(m + 6, 47.0);
}

// The order decides: waiting beats a custom height, and a custom height beats the measured one. A
// text measured at 400 gets 170 while it is edited and 300 otherwise; one measured at 10 gets 24
// or 20.
double PanelView::resultAreaHeightFor(const ResultInput &in)
{
    if (in.waiting)
        return waitingHeight;
    if (in.customResultHeight > 0)
        return clampedResultHeight(in.customResultHeight);
    const double m = std::ceil(in.measured);
    if (in.editingResult)
        return std::clamp(std::clamp(m + 4, 24.0, 170.0), 20.0, 300.0);
    return std::clamp(m + 6, 20.0, 300.0);
}

// Width of the whole panel, padding included. The font sizes must match those of the editors in
// refresh(). The source is measured at 12 even while it is read aloud at 12.5, so starting to read
// does not change the width; the text may wrap a little earlier instead.
int PanelView::contentWidth() const
{
    const bool editingSource = m_editing == Field::source;
    const qreal resultSize = editingSource ? 12.5 : 15;
    const qreal sourceSize = editingSource ? 15 : 12;
    WidthInput in;
    in.customWidth = stored(widthKey);
    in.widestText = std::max(widestLine(m_model.result(), resultSize),
                             widestLine(m_model.source(), sourceSize));
    in.targetLabelLength = int(m_model.target().label.size());
    // Editing either field brings in the minimum of 300.
    in.editing = m_editing.has_value();
    // The rule's figures come from other fonts: the footer's menus and buttons get at least the
    // room they need here, or the target language's name would be cut.
    int footer = 0;
    if (m_footer) {
        // A label changed just now is not in the nested layouts' cached sizes until they are
        // activated.
        m_footer->layout()->activate();
        footer = m_footer->minimumSizeHint().width() + 2 * padding;
    }
    // The footer's need is applied last and so overrides both the 420 ceiling and a custom width.
    // With 227 from the rule and 260 for the footer, the panel is 260 wide.
    return std::max(int(std::ceil(contentWidthFor(in))), footer);
}

// Tests editing before reading, as refresh() does, so the text is measured in the font of the
// editor that will be shown.
int PanelView::autoSourceHeight() const
{
    // The floor of 100 keeps the wrapping width positive and usable in a very narrow panel.
    const double wrap = std::max(100, contentWidth() - 32);
    if (m_editing == Field::source)
        return int(
            autoSourceHeightFor(measuredHeight(m_model.source(), 15, wrap), SourceMode::editing));
    if (readingOwner(sourceOwner))
        return int(
            autoSourceHeightFor(measuredHeight(m_model.source(), 12.5, wrap), SourceMode::reading));
    return int(autoSourceHeightFor(measuredHeight(m_model.source(), 12, wrap), SourceMode::idle));
}

// The limits are applied again on reading, so a value written to the defaults by other code cannot
// exceed them.
int PanelView::sourceAreaHeight() const
{
    const double custom = stored(sourceHeightKey);
    return custom > 0 ? int(clampedSourceHeight(custom)) : autoSourceHeight();
}

int PanelView::resultAreaHeight() const
{
    ResultInput in;
    // Must stay the same condition as in refresh(), or the height would belong to a different
    // variant than the one on screen. A run that already has some text is not waiting.
    in.waiting = m_model.state() == PanelModel::State::working && m_model.result().isEmpty();
    in.customResultHeight = stored(resultHeightKey);
    in.editingResult = m_editing == Field::result;
    const qreal size = m_editing == Field::source ? 12.5 : 15;
    const double wrap = std::max(100, contentWidth() - 32);
    // Measuring is skipped when the answer will not depend on it.
    if (!in.waiting && in.customResultHeight <= 0)
        in.measured = measuredHeight(m_model.result(), in.editingResult ? 15 : size, wrap);
    return int(resultAreaHeightFor(in));
}

// Reports the width on screen, not the one being headed for, so the window follows the animation
// step by step. Before the first frame it falls back to the computed width.
QSize PanelView::sizeHint() const
{
    return {m_shown.width > 0 ? m_shown.width : contentWidth(), layout()->sizeHint().height()};
}

bool PanelView::isResizing() const
{
    return m_resize->state() == QAbstractAnimation::Running;
}

// The only place where sizes reach the widgets. m_shown is set first because adjustSize() asks
// sizeHint(), which reads it.
void PanelView::applyFrame(const Frame &frame)
{
    m_shown = frame;
    setFixedWidth(frame.width);
    // A height of 0 means the source area is hidden; the editors then keep their last height.
    if (frame.source > 0) {
        m_sourceEdit->setFixedHeight(frame.source);
        m_sourceRead->setFixedHeight(frame.source);
        m_sourceIdle->setFixedHeight(frame.source);
    }
    m_resultScroll->setFixedHeight(std::max(0, frame.result));
    // Drops the layout's cached sizes, so that adjustSize() below works with the new heights.
    if (QLayout *column = layout())
        column->invalidate();
    updateGeometry();
    // Only a view that is itself a window sets its own size; inside a parent, updateGeometry()
    // leaves that to the parent's layout.
    if (isWindow())
        adjustSize();
}

// --- editing

void PanelView::startEditing(Field field)
{
    m_editing = field;
    if (m_actions.beginEditing)
        m_actions.beginEditing();
    // Raised before refresh(), which passes the new value to the editor as its focus token.
    ++m_focusToken;
    refresh();
}

void PanelView::endEditing()
{
    // A pending re-translation of the user's edit still runs.
    m_editing.reset();
    refresh();
}

void PanelView::onSourceChanged()
{
    const QString text = m_model.source();
    // The source was replaced (a new text, a new run, a screen reading): an edit still waiting
    // belongs to the old text and is dropped. Only the user's own edits are translated here.
    if (!m_writingSource) {
        // Also covers a text the model was given while the source editor is open, so an older edit
        // cannot be translated over it.
        m_debounce.stop();
        return;
    }
    // Text written while the source is not being edited starts no translation, and a waiting one
    // stays as it is.
    if (m_editing != Field::source)
        return;
    if (text == m_model.lastStarted()) {
        // Back to the text already translated: nothing is left to translate.
        m_debounce.stop();
        return;
    }
    m_debounce.edited(text);
}

// Brings the panel back to its plain state for a new showing: no editing, no waiting translation,
// no reading of its own. The opening animation is played again, here for a view that may have been
// shown before.
void PanelView::onShowToken()
{
    m_editing.reset();
    m_debounce.stop();
    // The prefix test leaves a reading started elsewhere running, and the null test covers the
    // case where nobody reads.
    if (const auto owner = m_speech.ownerID(); owner && owner->startsWith(u"panel."))
        m_speech.stop();
    m_popIn->play();
    refresh();
}

// --- reading

bool PanelView::readingOwner(QStringView owner) const
{
    // With no reading under way there is no owner, and no name matches.
    const auto current = m_speech.ownerID();
    return current && *current == owner;
}

// Decides which text the speech applies to: the source while it is being edited, otherwise the
// result, and the source again when there is no result. With both empty it answers false, so
// readable() returns the empty result.
bool PanelView::readsSource() const
{
    if (m_editing == Field::source)
        return true;
    if (!m_model.result().isEmpty())
        return false;
    return !m_model.source().isEmpty();
}

QString PanelView::readable() const
{
    return readsSource() ? m_model.source() : m_model.result();
}

// The same command starts, pauses and resumes. If this text is the one being read it toggles the
// pause; otherwise, also when the other text is being read, it starts from the beginning.
void PanelView::startSpeech(bool source)
{
    const QString owner = source ? sourceOwner : resultOwner;
    if (m_speech.isReading(owner)) {
        m_speech.pauseResume();
        return;
    }
    startReading(source);
}

// Source and result need different voices: the source's language comes from the model, the
// result's is the target's code.
void PanelView::startReading(bool source)
{
    if (source)
        m_speech.start(sourceOwner, m_model.source(), m_model.sourceLanguage(), 0);
    else
        m_speech.start(resultOwner, m_model.result(), m_model.target().code, 0);
}

// The speech side counts positions from the first character that is not a space, while the editors
// show the text as it is. This count converts between the two: seekShown() subtracts it and
// shifted() adds it. In a text with two leading spaces, a click at 7 seeks to 5, and a word at 5
// is highlighted at 7.
int PanelView::leadingSpace(const QString &text)
{
    int n = 0;
    while (n < text.size() && text.at(n).isSpace())
        ++n;
    return n;
}

void PanelView::seekShown(const QString &shown, int index)
{
    // A click inside the leading space would come out negative and is taken as the start.
    m_speech.seek(std::max(0, index - leadingSpace(shown)));
}

std::optional<TextRange> PanelView::shifted(const std::optional<TextRange> &range,
                                            const QString &shown) const
{
    if (!range)
        return std::nullopt;
    // Only the location moves; the length is the same in both countings.
    return TextRange{range->location + leadingSpace(shown), range->length};
}

// --- edges and split

void PanelView::edgeBegin()
{
    // Takes the sizes once at the start. Later steps give the distance from this point, not from
    // the previous step, so rounding and limits do not add up over a drag.
    m_edgeStart = EdgeDragStart{double(contentWidth()), double(resultAreaHeight()),
                                m_actions.topLeft ? double(m_actions.topLeft().x()) : 0.0};
}

void PanelView::edgeDrag(qreal dx, qreal dy, bool left, bool right, bool bottom)
{
    // A step without a beginning has nothing to count from and is ignored.
    if (!m_edgeStart)
        return;
    // Limited before the window is moved: once the width stops at a limit, the left edge stops too
    // instead of pushing the panel along.
    const double clamped = clampedWidth(m_edgeStart->widthAfter(dx, left, right));
    if (left) {
        // The right edge stays where it was.
        if (m_actions.topLeft && m_actions.moveTopLeft) {
            m_actions.moveTopLeft(QPoint(m_edgeStart->leftAt(clamped), m_actions.topLeft().y()));
        }
        store(widthKey, clamped);
    }
    // The three edges are tested separately, because a corner drags a side and the bottom at once.
    if (right)
        store(widthKey, clamped);
    if (bottom)
        store(resultHeightKey, clampedResultHeight(m_edgeStart->height + dy));
    refresh();
}

void PanelView::edgeEnd()
{
    m_edgeStart.reset();
}

// Resets width and result height only; the source height has its own reset on the split handle.
void PanelView::edgeReset()
{
    store(widthKey, 0);
    store(resultHeightKey, 0);
    refresh();
}

void PanelView::splitDrag(qreal dy)
{
    // The first step of a drag records the start height, and the following ones add their distance
    // to it: from 47, a distance of 20 asks for 67 before the limits apply.
    if (!m_dragStartHeight)
        m_dragStartHeight = sourceAreaHeight();
    m_split->setActive(true);
    store(sourceHeightKey, clampedSourceHeight(*m_dragStartHeight + dy));
    refresh();
}

// --- rendering

void PanelView::refresh()
{
    using State = PanelModel::State;
    // Rebuilds the whole view from the current model, speech and stored sizes, without being told
    // what changed, so it can follow any signal. The order matters: a text is set before its
    // editor is fitted or highlighted, as both steps read it back from the editor, and the frame
    // comes last.
    const QString source = m_model.source();
    const QString result = m_model.result();
    const State state = m_model.state();
    const bool editingSource = m_editing == Field::source;
    const bool editingResult = m_editing == Field::result;
    const bool readingSource = readingOwner(sourceOwner);
    const bool readingResult = readingOwner(resultOwner);
    const int width = contentWidth();
    const int inner = width - 2 * padding;

    // Looks at isHidden() before changing it, to catch the moment a variant returns. isHidden()
    // tells whether the box itself was hidden, which isVisible() would mix up with a hidden
    // window.
    const auto showVariant = [](PlainTextEditor *editor, QWidget *box, bool on) {
        // An editor that comes back on screen takes the focus like a new one.
        if (on && box->isHidden())
            editor->resetFocusToken();
        box->setVisible(on);
    };

    // Source.
    const bool showSource = !source.isEmpty() || editingSource;
    // The area stays open while editing even if the text is empty; otherwise deleting the last
    // character would close the editor under the user.
    m_sourceBox->setVisible(showSource);
    m_splitSlot->setVisible(showSource);
    m_split->setVisible(showSource);
    const int sourceHeight = showSource ? sourceAreaHeight() : 0;
    if (showSource) {
        showVariant(m_sourceEdit, m_sourceEditBox, editingSource);
        showVariant(m_sourceRead, m_sourceRead, !editingSource && readingSource);
        showVariant(m_sourceIdle, m_sourceIdle, !editingSource && !readingSource);
        if (editingSource) {
            m_sourceEdit->setText(source);
            // Locked while the source is read aloud, so the spoken positions keep matching the
            // text.
            m_sourceEdit->setEditable(!readingSource);
            m_sourceEdit->setFocusToken(m_focusToken);
        } else if (readingSource) {
            m_sourceRead->setText(source);
        } else {
            m_sourceIdle->setText(source);
            // eventFilter() sets the same two opacities on hovering, so they must be changed in
            // both places.
            m_sourceIdle->setOpacity(m_hoverSource ? 1.0 : 0.8);
        }
    }

    // Result.
    const bool waiting = state == State::working && result.isEmpty();
    const int area = resultAreaHeight();
    // Exactly one of the four result widgets is visible. Editing comes first, then reading, then
    // waiting, and the plain text takes what is left.
    m_resultEdit->setVisible(editingResult);
    m_resultRead->setVisible(!editingResult && readingResult);
    m_waiting->setVisible(!editingResult && !readingResult && waiting);
    m_resultText->setVisible(!editingResult && !readingResult && !waiting);
    // Gives the editor the height of its whole text, so that the surrounding area does the
    // scrolling. If that is more than the area, the scroll bar narrows the text and it wraps into
    // more lines, hence the second measurement. With an area of 300 and a height of 420, the text
    // is measured again at the inner width less the bar.
    const auto fit = [&](PlainTextEditor *editor, qreal size, int extra, int minimum, int maximum) {
        double h = std::ceil(measuredHeight(editor->text(), size, inner)) + extra;
        if (h > area) // the scroll bar takes its share of the width
            h = std::ceil(measuredHeight(
                    editor->text(), size,
                    inner - m_resultScroll->verticalScrollBar()->sizeHint().width())) +
                extra;
        editor->setFixedHeight(int(std::clamp(h, double(minimum), double(maximum))));
    };
    if (editingResult) {
        if (m_resultEdit->isHidden())
            m_resultEdit->resetFocusToken();
        m_resultEdit->setText(result);
        m_resultEdit->setEditable(!readingResult);
        fit(m_resultEdit, 15, 4, 24, 170);
        m_resultEdit->setFocusToken(m_focusToken);
    } else if (readingResult) {
        m_resultRead->setText(result);
        // The huge maximum means no limit in practice, while the edited result above stops at 170.
        fit(m_resultRead, 15, 6, 0, 100000);
    } else if (waiting) {
        // No source yet means the text itself is still being obtained; with a source, the wait is
        // for its translation.
        m_waitingText->setText(source.isEmpty() ? QStringLiteral("Lettura…")
                                                : QStringLiteral("Traduzione…"));
    } else {
        const qreal size = editingSource ? 12.5 : 15;
        m_resultText->setFontSize(size);
        // A failure shows what each engine said, so a setting gone wrong can be found.
        const QStringList notes = m_model.notes();
        m_resultText->setText(state == State::failed && !notes.isEmpty()
                                  ? result + u"\n\n" + notes.join(u'\n')
                                  : result);
        m_resultText->setDimmed(state == State::failed);
        m_resultText->setOpacity(editingSource ? 0.55 : m_hoverResult ? 1.0 : 0.96);
        // Only a finished translation can be opened for editing. After a failure the area holds a
        // message, so the click, tooltip and hand cursor are taken away again.
        const bool clickable = state == State::done;
        if (clickable)
            m_resultText->onClick = [this](int) { startEditing(Field::result); };
        else
            m_resultText->onClick = nullptr;
        m_resultText->setToolTip(clickable ? QStringLiteral("Clic per modificare la traduzione")
                                           : QString());
        m_resultText->viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        fit(m_resultText, size, 2, 0, 100000);
    }

    refreshHighlights();
    m_footer->refresh();

    const Frame target{width, sourceHeight, area};
    // Compared with what was last drawn, not with the last signal, because one refresh may cover
    // several changes.
    const bool stateChanged = m_renderedState != int(state);
    const bool editingChanged = m_renderedEditing != m_editing;
    // Only a change of state or editing is animated. Dragging an edge or a growing text changes
    // the sizes as well, but is applied at once so that it keeps up.
    const bool animate =
        m_rendered && isVisible() && (stateChanged || editingChanged) && !(target == m_shown);
    m_rendered = true;
    m_renderedState = int(state);
    m_renderedEditing = m_editing;
    if (animate) {
        // Stopping midway does not emit finished, so the view does not jump to the old target
        // first.
        m_resize->stop();
        if (editingChanged) {
            QEasingCurve spring;
            spring.setCustomType(editingSpring);
            m_resize->setEasingCurve(spring);
            m_resize->setDuration(editingResizeMs);
        } else {
            m_resize->setEasingCurve(QEasingCurve::OutCubic);
            m_resize->setDuration(stateResizeMs);
        }
        // Starts from what is on screen, which may be a point halfway through the animation just
        // stopped.
        m_from = m_shown;
        // A source area that comes in grows from its new size, not from nothing.
        if (m_from.source == 0)
            m_from.source = target.source;
        // Both ends have to be in place before start(), because the value handler reads them from
        // the first step on.
        m_to = target;
        m_resize->start();
    } else if (isResizing()) {
        m_to = target; // the running animation heads for the new sizes
    } else {
        applyFrame(target);
    }
}

// Marks the sentence and word being read in the editors of the text that is read, and clears the
// others. The idle source and the plain result are left out, since they are not shown while their
// text is being read. It must run after the texts are set, because the offset is counted in the
// editor's own text.
void PanelView::refreshHighlights()
{
    const auto sentence = m_speech.sentenceRange();
    const auto word = m_speech.wordRange();
    const auto apply = [&](PlainTextEditor *editor, bool on) {
        if (on)
            editor->setHighlights(shifted(sentence, editor->text()), shifted(word, editor->text()));
        else
            editor->setHighlights(std::nullopt, std::nullopt);
    };
    const bool readingSource = readingOwner(sourceOwner);
    const bool readingResult = readingOwner(resultOwner);
    apply(m_sourceEdit, readingSource);
    apply(m_sourceRead, readingSource);
    apply(m_resultEdit, readingResult);
    apply(m_resultRead, readingResult);
}

// The overlays are in no layout, so they are placed by hand after the slot or the view has moved.
// The split handle starts above its one-pixel slot to offer a larger area to grab. The order of
// raising puts the grip over the split handle.
void PanelView::placeOverlays()
{
    m_grip->setGeometry(0, 0, width(), WindowGrip::gripHeight);
    const QRect slot = m_splitSlot->geometry();
    m_split->setGeometry(slot.x(), slot.y() - SplitHandle::reach, slot.width(),
                         SplitHandle::grabHeight);
    m_split->raise();
    m_grip->raise();
    m_edges->place();
}

void PanelView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void PanelView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeOverlays();
    // Only the first showing plays the opening animation here; later ones get it from
    // onShowToken().
    if (!m_appeared) {
        m_appeared = true;
        m_popIn->play();
    }
}

// Only watches: the answer comes from the base class, so the widgets still receive their events.
bool PanelView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_splitSlot && (type == QEvent::Move || type == QEvent::Resize)) {
        placeOverlays();
    } else if (type == QEvent::Enter || type == QEvent::Leave) {
        const bool inside = type == QEvent::Enter;
        // Acts only when the pointer really came or went, and sets the opacity directly instead of
        // measuring everything in refresh().
        if (watched == m_sourceIdle->viewport() && m_hoverSource != inside) {
            m_hoverSource = inside;
            m_sourceIdle->setOpacity(inside ? 1.0 : 0.8);
        } else if (watched == m_resultText->viewport() && m_hoverResult != inside) {
            m_hoverResult = inside;
            // While the source is being edited, the result keeps the faded 0.55 from refresh().
            // The hover state is still recorded and takes effect once editing ends.
            if (m_editing != Field::source)
                m_resultText->setOpacity(inside ? 1.0 : 0.96);
        }
    }
    return QWidget::eventFilter(watched, event);
}
