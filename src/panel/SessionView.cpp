/*
 * Lays out and drives the session window's content: a history column, a source editor, a
 * translation area and a reading bar, with the mode switch and buttons floating on top. Clicks and
 * edits change the model, the speech controller or the stored settings, and do not touch the
 * display directly. The change signals of those three lead to refresh(), which derives the whole
 * display from their current state. Word and sentence progress takes a shorter path through
 * refreshHighlights(). Translation starts from edits by way of a debounce, or at once when the
 * mode switches to translating.
 */
#include "panel/SessionView.h"

#include "Reader/ReaderControls.h"

#include "Reader/SpeechController.h"
#include "panel/BusyIndicator.h"
#include "panel/EngineMenu.h"
#include "panel/Fonts.h"
#include "panel/HistoryStore.h"
#include "panel/HistoryView.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "panel/PlainTextEditor.h"
#include "panel/SegmentedControl.h"
#include "panel/SourceLanguageMenu.h"
#include "panel/SymbolIcon.h"
#include "panel/TargetMenu.h"
#include "platform/UserDefaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Identify which text the speech controller is reading. Both must keep the "session." prefix, by
// which refresh() recognises speech started here.
const QString sourceOwner = QStringLiteral("session.source");
const QString resultOwner = QStringLiteral("session.result");
// These keys are stored settings: renaming one loses the saved choice. SessionController reads
// "readerOnly" by the same literal.
const QString modeKey = QStringLiteral("sessionMode");
const QString historyKey = QStringLiteral("sessionHistory");
const QString readerOnlyKey = QStringLiteral("readerOnly");

constexpr int topBarTop = 6;
constexpr int topBarSide = 16;
constexpr int modeWidth = 230;
// Space left free above the sections for the floating top bar, which no layout accounts for.
constexpr int mainTop = 34;
constexpr int sectionSide = 20;
constexpr int sectionVertical = 14;
constexpr int textSize = 16;
constexpr int editorMinimum = 120;
constexpr int iconSide = 16;
constexpr qreal secondaryAlpha = 0.55;
constexpr qreal tertiaryAlpha = 0.35;

void tint(QWidget *widget, qreal alpha)
{
    QPalette p = widget->palette();
    // Taken from the application palette, not the widget's own, so repeated calls start from the
    // same colour and an alpha of 1.0 brings back full strength.
    QColor c = QPalette().color(QPalette::WindowText);
    c.setAlphaF(float(alpha));
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    widget->setPalette(p);
}

QToolButton *symbolButton(const char *name, const QString &symbol, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIconSize(QSize(iconSide, iconSide));
    button->setIcon(SymbolIcon::icon(symbol));
    // Remembers which symbol the icon shows, since an icon cannot be asked; setSymbol() compares
    // against it.
    button->setProperty("symbol", symbol);
    // A click leaves the keyboard focus in the editor.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void setSymbol(QToolButton *button, const QString &symbol)
{
    // refresh() runs on many signals, so an unchanged icon is not built again.
    if (button->property("symbol").toString() == symbol)
        return;
    button->setProperty("symbol", symbol);
    button->setIcon(SymbolIcon::icon(symbol));
}

// A thin line between the columns and the sections.
QWidget *divider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QWidget(parent);
    // A plain widget paints no background by itself; with this it is filled with the Window colour
    // set below, which makes the line.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(0.12f);
    p.setColor(QPalette::Window, c);
    line->setPalette(p);
    if (orientation == Qt::Vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

bool blank(const QString &text)
{
    // White space alone counts as no text, so a source of spaces and line breaks cannot be read,
    // copied or translated.
    return text.trimmed().isEmpty();
}

int graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at 0 and returns -1 past the end, so each step closes one visible
    // character. An "e" followed by a combining accent is two code units but counts as 1; empty
    // text gives 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

SessionView::SessionView(PanelModel &model, SpeechController &speech, HistoryStore &history,
                         Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_speech(speech)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("sessionView"));
    setAutoFillBackground(true);
    // Filled in before the history view gets its copy, so that the copy buttons can call it
    // untested. The other two actions are tested where they are used.
    if (!m_actions.copy)
        m_actions.copy = [](const QString &) {};
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_history = new HistoryView(
        history, {[this](const HistoryEntry &entry) { pick(entry); }, m_actions.copy}, this);
    row->addWidget(m_history);
    m_historyDivider = divider(Qt::Vertical, this);
    row->addWidget(m_historyDivider);

    m_main = new QWidget(this);
    m_main->setObjectName(QStringLiteral("sessionMain"));
    auto *column = new QVBoxLayout(m_main);
    column->setContentsMargins(0, mainTop, 0, 0);
    column->setSpacing(0);
    // The main part takes the spare width; the history column gets no stretch.
    row->addWidget(m_main, 1);

    // Source section.
    m_count = new QLabel(m_main);
    m_count->setObjectName(QStringLiteral("characterCount"));
    m_count->setFont(Fonts::style(Fonts::Style::caption));
    tint(m_count, tertiaryAlpha);
    m_swap = symbolButton("swap", QStringLiteral("arrow.up.arrow.down"), m_main);
    connect(m_swap, &QToolButton::clicked, this, [this] {
        // The text being read is about to change places, so reading stops before the swap.
        m_speech.stop();
        m_model.swapTexts();
    });
    m_sourceLanguage = new QLabel(m_main);
    m_sourceLanguage->setObjectName(QStringLiteral("sourceLanguage"));
    m_sourceLanguage->setFont(Fonts::style(Fonts::Style::caption));
    tint(m_sourceLanguage, secondaryAlpha);
    m_sourceMenu = new SourceLanguageMenu(model, m_main);
    m_speakSource = symbolButton("speakSource", QStringLiteral("speaker.wave.2"), m_main);
    m_speakSource->setToolTip(QStringLiteral("Ascolta il testo originale"));
    connect(m_speakSource, &QToolButton::clicked, this, [this] { speak(sourceOwner); });
    m_copySource = symbolButton("copySource", QStringLiteral("doc.on.doc"), m_main);
    m_copySource->setToolTip(QStringLiteral("Copia il testo originale"));
    connect(m_copySource, &QToolButton::clicked, this,
            [this] { m_actions.copy(m_model.source()); });
    m_sourceEdit = new PlainTextEditor(true, m_main);
    m_sourceEdit->setObjectName(QStringLiteral("sessionSource"));
    m_sourceEdit->setFontSize(textSize);
    m_sourceEdit->setMinimumHeight(editorMinimum);
    connect(m_sourceEdit, &PlainTextEditor::textEdited, this,
            [this](const QString &text) { m_model.setSource(text); });
    m_sourceEdit->onClick = [this](int index) {
        // The click index counts the editor's leading white space, which the spoken text lacks. In
        // "  Ciao" a click at 3 seeks to 1, and a click within the spaces seeks to 0.
        m_speech.seek(std::max(0, index - PanelView::leadingSpace(m_sourceEdit->text())));
    };
    column->addWidget(
        section("sourceSection", m_sourceTitle,
                {m_count, m_swap, m_sourceLanguage, m_sourceMenu, m_speakSource, m_copySource},
                m_sourceEdit),
        1);

    // Result section.
    m_resultDivider = divider(Qt::Horizontal, m_main);
    column->addWidget(m_resultDivider);
    m_engineMenu = new EngineMenu(model, m_main);
    m_targetMenu = new TargetMenu(model, m_main);
    m_speakResult = symbolButton("speakResult", QStringLiteral("speaker.wave.2"), m_main);
    m_speakResult->setToolTip(QStringLiteral("Ascolta la traduzione"));
    connect(m_speakResult, &QToolButton::clicked, this, [this] { speak(resultOwner); });
    m_copyResult = symbolButton("copyResult", QStringLiteral("doc.on.doc"), m_main);
    m_copyResult->setToolTip(QStringLiteral("Copia la traduzione"));
    connect(m_copyResult, &QToolButton::clicked, this,
            [this] { m_actions.copy(m_model.result()); });

    auto *resultContent = new QWidget(m_main);
    auto *resultColumn = new QVBoxLayout(resultContent);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(4);
    // The translation has two displays: this read-only editor while it is read aloud, for
    // highlights and click-to-seek, and the label in the scroll area otherwise. refresh() shows
    // one of them.
    m_resultRead = new PlainTextEditor(true, resultContent);
    m_resultRead->setObjectName(QStringLiteral("sessionResultReading"));
    m_resultRead->setFontSize(textSize);
    m_resultRead->setEditable(false);
    m_resultRead->onClick = [this](int index) {
        m_speech.seek(std::max(0, index - PanelView::leadingSpace(m_resultRead->text())));
    };
    resultColumn->addWidget(m_resultRead, 1);
    m_resultScroll = new QScrollArea(resultContent);
    m_resultScroll->setObjectName(QStringLiteral("sessionResultArea"));
    m_resultScroll->setFrameShape(QFrame::NoFrame);
    // The box follows the width of the viewport, so the label wraps its lines; this is why no
    // horizontal scroll bar is needed.
    m_resultScroll->setWidgetResizable(true);
    m_resultScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent yet; setWidget() below makes the scroll area its owner.
    auto *resultBox = new QWidget;
    resultBox->setAutoFillBackground(true);
    auto *resultBoxColumn = new QVBoxLayout(resultBox);
    resultBoxColumn->setContentsMargins(0, 2, 0, 0);
    resultBoxColumn->setSpacing(0);
    m_waiting = new QWidget(resultBox);
    auto *waitingRow = new QHBoxLayout(m_waiting);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(8);
    m_busy = new BusyIndicator(14, m_waiting);
    auto *waitingText = new QLabel(QStringLiteral("Traduzione…"), m_waiting);
    waitingText->setObjectName(QStringLiteral("sessionWaiting"));
    waitingText->setFont(Fonts::system(textSize));
    tint(waitingText, secondaryAlpha);
    waitingRow->addWidget(m_busy);
    waitingRow->addWidget(waitingText);
    waitingRow->addStretch();
    resultBoxColumn->addWidget(m_waiting);
    m_resultText = new QLabel(resultBox);
    m_resultText->setObjectName(QStringLiteral("sessionResult"));
    m_resultText->setFont(Fonts::system(textSize));
    m_resultText->setWordWrap(true);
    // Without this the label could take a translation containing tags for rich text and swallow
    // them.
    m_resultText->setTextFormat(Qt::PlainText);
    m_resultText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_resultText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resultBoxColumn->addWidget(m_resultText);
    m_placeholder = new QLabel(QStringLiteral("Scrivi o incolla qualcosa qui sopra."), resultBox);
    m_placeholder->setObjectName(QStringLiteral("sessionPlaceholder"));
    m_placeholder->setFont(Fonts::system(textSize));
    tint(m_placeholder, tertiaryAlpha);
    resultBoxColumn->addWidget(m_placeholder);
    // Takes up the free height so that short text stays at the top.
    resultBoxColumn->addStretch();
    m_resultScroll->setWidget(resultBox);
    resultColumn->addWidget(m_resultScroll, 1);
    m_note = new QLabel(resultContent);
    m_note->setObjectName(QStringLiteral("sessionNote"));
    m_note->setFont(Fonts::style(Fonts::Style::caption2));
    m_note->setWordWrap(true);
    tint(m_note, tertiaryAlpha);
    resultColumn->addWidget(m_note);
    m_resultSection =
        section("resultSection", m_resultTitle,
                {m_engineMenu, m_targetMenu, m_speakResult, m_copyResult}, resultContent);
    // Set once, after section() has created the label. The source title depends on the mode and is
    // set in refresh().
    m_resultTitle->setText(QStringLiteral("Traduzione").toUpper());
    column->addWidget(m_resultSection, 1);

    // Bottom bar.
    m_bottomBar = new QWidget(m_main);
    m_bottomBar->setObjectName(QStringLiteral("sessionBottomBar"));
    m_bottomBar->setAutoFillBackground(true);
    m_bottomBar->setBackgroundRole(QPalette::Button);
    auto *bar = new QHBoxLayout(m_bottomBar);
    bar->setContentsMargins(sectionSide, 8, sectionSide, 8);
    bar->setSpacing(12);
    m_read = new QPushButton(SymbolIcon::icon(QStringLiteral("play.fill")), QStringLiteral("Leggi"),
                             m_bottomBar);
    m_read->setObjectName(QStringLiteral("readButton"));
    connect(m_read, &QPushButton::clicked, this,
            [this] { m_speech.start(sourceOwner, m_model.source(), m_model.sourceLanguage(), 0); });
    bar->addWidget(m_read);
    bar->addWidget(new ReaderControls(m_speech, false, m_bottomBar), 1);
    column->addWidget(m_bottomBar);

    // Top bar, over the row.
    m_mode = new SegmentedControl(this);
    m_mode->setObjectName(QStringLiteral("sessionMode"));
    m_mode->addSegment(QStringLiteral("Traduzione"), SymbolIcon::icon(u"character.bubble"_qs));
    m_mode->addSegment(QStringLiteral("Lettura"), SymbolIcon::icon(u"speaker.wave.2"_qs));
    m_mode->setFixedWidth(modeWidth);
    // A click just stores the mode. The settings' changed signal, handled at the end of this
    // constructor, brings about the rest, in the same way as a change made elsewhere. Index 1 is
    // the second segment added above.
    connect(m_mode, &SegmentedControl::currentChanged, this,
            [](int index) { setStoredMode(index == 1 ? u"read"_qs : u"translate"_qs); });
    m_buttons = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    m_historyButton =
        symbolButton("historyButton", QStringLiteral("clock.arrow.circlepath"), m_buttons);
    connect(m_historyButton, &QToolButton::clicked, this, &SessionView::toggleHistory);
    buttons->addWidget(m_historyButton);
    m_collapse = symbolButton("collapseButton",
                              QStringLiteral("arrow.down.right.and.arrow.up.left"), m_buttons);
    m_collapse->setToolTip(QStringLiteral("Riduci: torna al pannello piccolo"));
    connect(m_collapse, &QToolButton::clicked, this, [this] {
        if (m_actions.collapse)
            m_actions.collapse();
    });
    buttons->addWidget(m_collapse);

    // These signals need nothing beyond a redraw. The list works because the member pointers share
    // one type; a signal with other parameters needs its own connect.
    for (auto signal : {&PanelModel::resultChanged, &PanelModel::stateChanged,
                        &PanelModel::notesChanged, &PanelModel::targetChanged,
                        &PanelModel::detectedSourceChanged, &PanelModel::sourceOverrideChanged})
        connect(&model, signal, this, &SessionView::refresh);
    connect(&model, &PanelModel::sourceChanged, this, [this] {
        // Runs before the redraw because it may clear a stale translation that would otherwise be
        // shown once more.
        onSourceChanged();
        refresh();
    });
    connect(&model, &PanelModel::showTokenChanged, this, &SessionView::onShowToken);
    for (auto signal : {&SpeechController::ownerIDChanged, &SpeechController::isPlayingChanged,
                        &SpeechController::isPausedChanged})
        connect(&speech, signal, this, &SessionView::refresh);
    // These follow the voice from word to word, so they update the highlights without redrawing
    // everything else.
    for (auto signal :
         {&SpeechController::sentenceRangeChanged, &SpeechController::wordRangeChanged})
        connect(&speech, signal, this, &SessionView::refreshHighlights);
    // Receives changes from any writer of the settings. A mode change first gets the chance to
    // start a translation, and the redraw then shows the resulting state.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == modeKey)
            onModeChanged();
        if (key == modeKey || key == historyKey || key == readerOnlyKey)
            refresh();
    });

    // Titles, visibility and texts have no values until this first call.
    refresh();
}

SessionView::~SessionView() = default;

// Builds one titled block with its header widgets at the right and its content below. The title
// label is handed back through the reference, so the caller's member is valid only after the call.
QWidget *SessionView::section(const QString &name, QLabel *&title, const QList<QWidget *> &trailing,
                              QWidget *content)
{
    auto *box = new QWidget(m_main);
    box->setObjectName(name);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(sectionSide, sectionVertical, sectionSide, sectionVertical);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    title = new QLabel(box);
    title->setObjectName(name + u"Title");
    QFont font = Fonts::style(Fonts::Style::caption);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    tint(title, secondaryAlpha);
    header->addWidget(title);
    header->addStretch(1);
    for (QWidget *widget : trailing)
        header->addWidget(widget);
    // Joining the column moves the header's widgets from m_main into this box, so hiding the box
    // hides them too.
    column->addLayout(header);
    column->addWidget(content, 1);
    return box;
}

// --- settings

bool SessionView::readerOnly()
{
    return UserDefaults::standard().boolValue(readerOnlyKey).value_or(false);
}

QString SessionView::storedMode()
{
    // An absent or unknown value counts as translating, so callers see one of two strings.
    return UserDefaults::standard().stringValue(modeKey) == u"read" ? u"read"_qs : u"translate"_qs;
}

void SessionView::setStoredMode(const QString &mode)
{
    UserDefaults::standard().setValue(modeKey, mode);
}

bool SessionView::showsHistory()
{
    // With nothing stored the history is shown, so the first toggle stores false.
    return UserDefaults::standard().boolValue(historyKey).value_or(true);
}

bool SessionView::reading() const
{
    // Reader-only mode wins over the stored mode without overwriting it, and the old choice
    // returns when it is switched off.
    return readerOnly() || storedMode() == u"read";
}

bool SessionView::owns(const QString &owner) const
{
    const auto current = m_speech.ownerID();
    // While nobody owns the speech this is false for both texts.
    return current && *current == owner;
}

// --- actions

void SessionView::toggleHistory()
{
    const bool shown = !showsHistory();
    // Stored before the callback, so code reached through historyToggled sees the new value in
    // showsHistory().
    UserDefaults::standard().setValue(historyKey, shown);
    if (m_actions.historyToggled)
        m_actions.historyToggled(shown);
}

void SessionView::pick(const HistoryEntry &entry)
{
    // Stops an edit still waiting in the debounce from acting on the entry about to be loaded, and
    // the voice from reading on in the old text.
    m_debounce.stop();
    m_speech.stop();
    // Loaded before the mode is stored, since that can trigger onModeChanged(), which must judge
    // the new text and not the old one.
    m_model.load(entry);
    // In reader-only mode the stored mode stays untouched, whatever the kind of entry.
    if (!readerOnly())
        setStoredMode(entry.kind == HistoryEntry::Kind::translation ? u"translate"_qs : u"read"_qs);
    focusSource();
}

void SessionView::speak(const QString &owner)
{
    // One button does both jobs: for the text already being read it pauses or resumes, for the
    // other it starts at the beginning in that text's own language.
    if (m_speech.isReading(owner)) {
        m_speech.pauseResume();
        return;
    }
    if (owner == sourceOwner)
        m_speech.start(sourceOwner, m_model.source(), m_model.sourceLanguage(), 0);
    else
        m_speech.start(resultOwner, m_model.result(), m_model.target().code, 0);
}

void SessionView::onSourceChanged()
{
    const QString text = m_model.source();
    // The text is the one last sent for translation, so there is nothing new to translate or
    // clear.
    if (text == m_model.lastStarted())
        return;
    if (reading()) {
        // The old translation no longer fits the text. Clearing it and going back to idle makes
        // onModeChanged() translate when the user leaves reading: "ciao" changed to "ciao a tutti"
        // while reading is translated on the switch.
        if (!m_model.result().isEmpty()) {
            m_model.setResult(QString());
            m_model.setState(PanelModel::State::idle);
        }
        return;
    }
    m_debounce.edited(text);
}

void SessionView::onModeChanged()
{
    if (storedMode() != u"translate")
        return;
    const QString source = m_model.source();
    if (blank(source))
        return;
    // Switching back and forth without an edit keeps the finished translation. Any other state, a
    // failed one included, starts again.
    if (m_model.state() == PanelModel::State::done && m_model.lastStarted() == source)
        return;
    // This start does not wait, so a pending edit is dropped first and cannot start a second one
    // for the same text.
    m_debounce.stop();
    m_model.start(source);
}

// No pop-in here: under a graphics effect the scroll areas of this window stay black on an X
// display, and the window manager animates an ordinary window's mapping anyway.
void SessionView::onShowToken()
{
    focusSource();
}

void SessionView::focusSource()
{
    // Raised each time so that a repeated request differs from the one before.
    ++m_focusToken;
    m_sourceEdit->setFocusToken(m_focusToken);
}

// --- rendering

void SessionView::refresh()
{
    using State = PanelModel::State;
    // Works from current values alone and keeps no memory of what changed, so it can be called at
    // any time and in any number.
    const bool readerOnlyMode = readerOnly();
    const bool isReading = reading();
    const QString source = m_model.source();
    const QString result = m_model.result();
    const State state = m_model.state();
    const bool readingSource = owns(sourceOwner);
    const bool readingResult = owns(resultOwner);
    const auto owner = m_speech.ownerID();

    // Top bar and history.
    const bool history = showsHistory();
    m_history->setVisible(history);
    m_historyDivider->setVisible(history);
    m_historyButton->setToolTip(history ? QStringLiteral("Nascondi la cronologia")
                                        : QStringLiteral("Mostra la cronologia"));
    m_mode->setVisible(!readerOnlyMode);
    // setCurrent() emits nothing, so showing the stored mode does not store it again and cause
    // another refresh.
    m_mode->setCurrent(storedMode() == u"read" ? 1 : 0);
    m_collapse->setVisible(!readerOnlyMode);

    // Source section.
    m_sourceTitle->setText(
        (isReading ? QStringLiteral("Testo da leggere") : QStringLiteral("Testo originale"))
            .toUpper());
    m_count->setText(QString::number(graphemes(source)) + QStringLiteral(" caratteri"));
    const bool canSwap = m_model.canSwap();
    m_swap->setEnabled(canSwap);
    m_swap->setToolTip(canSwap
                           ? QStringLiteral("Inverti: la traduzione diventa il testo originale e "
                                            "viceversa")
                           : QStringLiteral("Inverti (serve una traduzione completata)"));
    m_sourceLanguage->setVisible(isReading);
    m_sourceMenu->setVisible(!isReading);
    if (isReading)
        m_sourceLanguage->setText(m_model.label(m_model.sourceLanguage()));
    setSymbol(m_speakSource, SymbolIcon::speakerIcon(m_speech, {sourceOwner}));
    m_speakSource->setEnabled(!blank(source));
    m_copySource->setEnabled(!blank(source));
    m_sourceEdit->setText(source);
    // Locked while it is read aloud, because an edit would shift the text under the spoken ranges.
    m_sourceEdit->setEditable(!readingSource);

    // Result section.
    m_resultDivider->setVisible(!isReading);
    m_resultSection->setVisible(!isReading);
    setSymbol(m_speakResult, SymbolIcon::speakerIcon(m_speech, {resultOwner}));
    m_speakResult->setEnabled(!result.isEmpty());
    m_copyResult->setEnabled(!blank(result));
    m_resultRead->setVisible(readingResult);
    m_resultScroll->setVisible(!readingResult);
    if (readingResult) {
        m_resultRead->setText(result);
    } else {
        // Exactly one of the three widgets below is visible. Working with no result yet shows the
        // waiting row; as soon as part of a result is there, the label replaces it. Otherwise the
        // source decides between label and placeholder.
        const bool waiting = state == State::working && result.isEmpty();
        const bool hasSource = !blank(source);
        m_waiting->setVisible(waiting);
        m_resultText->setVisible(!waiting && hasSource);
        m_placeholder->setVisible(!waiting && !hasSource);
        m_resultText->setText(result);
        // The full alpha is set explicitly because the label keeps the dimmed colour of an earlier
        // failure.
        tint(m_resultText, state == State::failed ? secondaryAlpha : 1.0);
    }
    const QStringList notes = m_model.notes();
    const bool showNote = state == State::failed && !notes.isEmpty();
    m_note->setVisible(showNote);
    // The latest note is the one shown, and only after a failure; otherwise the label is emptied
    // as well as hidden.
    m_note->setText(showNote ? notes.last() : QString());

    // Bottom bar.
    const bool sessionSpeech = owner && owner->startsWith(u"session.");
    m_bottomBar->setVisible(isReading || sessionSpeech);
    // Once the source is being read, the controls beside it take over.
    m_read->setVisible(isReading && !readingSource);
    m_read->setEnabled(!blank(source));

    // Must stay last: the offset is measured in the editors' texts, which are set above.
    refreshHighlights();
}

void SessionView::refreshHighlights()
{
    const auto sentence = m_speech.sentenceRange();
    const auto word = m_speech.wordRange();
    const auto apply = [&](PlainTextEditor *editor, bool on) {
        // An editor whose text is not being read loses its marks, so none remain when reading ends
        // or moves to the other text.
        if (!on) {
            editor->setHighlights(std::nullopt, std::nullopt);
            return;
        }
        // The speech controller's text drops leading white space.
        const int offset = PanelView::leadingSpace(editor->text());
        // Turns positions in the spoken text into editor positions. In "  Ciao mondo" the word at
        // 5 with length 5 is marked at 7 with length 5; a missing range stays missing.
        const auto shift = [offset](const std::optional<TextRange> &range) {
            return range ? std::optional<TextRange>(
                               TextRange{range->location + offset, range->length})
                         : std::nullopt;
        };
        editor->setHighlights(shift(sentence), shift(word));
    };
    apply(m_sourceEdit, owns(sourceOwner));
    apply(m_resultRead, owns(resultOwner));
}

void SessionView::placeTopBar()
{
    const int height = m_mode->sizeHint().height();
    // Centred on the whole view, history column included: a width of 1020 puts it at (1020 - 230)
    // / 2 = 395.
    m_mode->setGeometry((width() - modeWidth) / 2, topBarTop, modeWidth, height);
    const QSize buttons = m_buttons->sizeHint();
    m_buttons->setGeometry(width() - topBarSide - buttons.width(),
                           topBarTop + (height - buttons.height()) / 2, buttons.width(),
                           buttons.height());
    // Neither sits in the row's layout, so both are raised to stay above the columns and receive
    // their clicks.
    m_mode->raise();
    m_buttons->raise();
}

void SessionView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeTopBar();
}

void SessionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeTopBar();
    // Focuses the source on the first appearance; later requests come through onShowToken() and
    // pick(), so merely being shown again does not move the focus.
    if (!m_appeared) {
        m_appeared = true;
        focusSource();
    }
}
