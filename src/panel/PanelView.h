#pragma once

#include "Reader/TextRange.h"
#include "panel/EdgeDragStart.h"
#include "panel/SourceDebounce.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class BusyIndicator;
class GlassBackground;
class PanelFooter;
class PanelModel;
class PlainTextEditor;
class PopIn;
class QLabel;
class QScrollArea;
class QVariantAnimation;
class ResizeEdges;
class SourceLanguageMenu;
class SpeechController;
class SplitHandle;
class WindowGrip;

// The content of the floating translation panel: the source text (click to edit, translated
// again after a pause), a split handle, the translation (click to edit when done) and the
// footer. It sizes itself from its texts unless the user set a width or heights (kept in the
// user defaults "panelWidth", "panelResultHeight" and "panelSourceHeight" while the panel stays
// on screen), highlights the sentence and word being read and moves the reading to a clicked
// character. It renders its model and the speech controller; it holds no copy of their state.
class PanelView : public QWidget
{
    Q_OBJECT

public:
    enum class Field { source, result };

    struct Actions
    {
        std::function<void()> close;
        std::function<void()> openSession;
        // Makes the panel's window take typing.
        std::function<void()> beginEditing;
        // The panel's anchored top-left corner and how to move it (left-edge resizing); without
        // them the left edge resizes like the right one would, leaving the window in place.
        std::function<QPoint()> topLeft;
        std::function<void(QPoint)> moveTopLeft;
        // Writes the translation to the clipboard; the default uses the system clipboard.
        std::function<void(const QString &)> copy;
    };

    PanelView(PanelModel &model, SpeechController &speech, Actions actions,
              QWidget *parent = nullptr);
    ~PanelView() override;

    PanelModel &model() const { return m_model; }
    SpeechController &speech() const { return m_speech; }
    const Actions &actions() const { return m_actions; }

    // How long a source edit waits before it is translated.
    void setDebounceDelay(std::chrono::milliseconds delay) { m_debounce.setDelay(delay); }
    static constexpr std::chrono::milliseconds debounceDelay{450};
    bool debouncePending() const { return m_debounce.pending(); }

    std::optional<Field> editing() const { return m_editing; }
    void startEditing(Field field);
    void endEditing();

    // What the read-aloud button reads, and reading it (a second press pauses or resumes).
    bool readsSource() const;
    QString readable() const;
    void startSpeech(bool source);
    void startReading(bool source);

    // Sizes of the moment, from the texts and the user defaults.
    int contentWidth() const;
    int sourceAreaHeight() const;
    int autoSourceHeight() const;
    int resultAreaHeight() const;
    QSize sizeHint() const override;

    // The size rules, in logical pixels.
    struct WidthInput
    {
        double customWidth = 0;
        double widestText = 0; // widest line of either text at its size
        int targetLabelLength = 0;
        bool editing = false;
    };
    static double contentWidthFor(const WidthInput &in);
    enum class SourceMode { editing, reading, idle };
    static double autoSourceHeightFor(double measured, SourceMode mode);
    struct ResultInput
    {
        bool waiting = false; // working, nothing yet
        double customResultHeight = 0;
        bool editingResult = false;
        double measured = 0; // text height at the size shown
    };
    static double resultAreaHeightFor(const ResultInput &in);
    static double clampedWidth(double width) { return std::clamp(width, 260.0, 800.0); }
    static double clampedResultHeight(double h) { return std::clamp(h, 20.0, 700.0); }
    static double clampedSourceHeight(double h) { return std::clamp(h, 18.0, 260.0); }

    // The edge actions of the resize handles.
    void edgeBegin();
    void edgeDrag(qreal dx, qreal dy, bool left, bool right, bool bottom);
    void edgeEnd();
    void edgeReset();

    // Text measures with the editor's own layout: the height of a text wrapped at `width`, and
    // its widest line.
    static double measuredHeight(const QString &text, qreal fontSize, double width);
    static double widestLine(const QString &text, qreal fontSize);

    PopIn *popIn() const { return m_popIn; }
    // Size changes that come with a new state or the start or end of editing are animated
    // (ease-out, or a spring for editing) while the view is on screen; others apply at once.
    bool isResizing() const;
    // The speech controller's text drops leading white space: the offset of the shown text.
    static int leadingSpace(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The sizes on screen: content width, source area height and result area height.
    struct Frame
    {
        int width = 0, source = 0, result = 0;
        bool operator==(const Frame &) const = default;
    };

    void refresh();
    void applyFrame(const Frame &frame);
    void refreshHighlights();
    void onSourceChanged();
    void onShowToken();
    void placeOverlays();
    void splitDrag(qreal dy);
    bool readingOwner(QStringView owner) const;
    void seekShown(const QString &shown, int index);
    std::optional<TextRange> shifted(const std::optional<TextRange> &range,
                                     const QString &shown) const;

    static double stored(const char *key);
    static void store(const char *key, double value);

    PanelModel &m_model;
    SpeechController &m_speech;
    Actions m_actions;

    std::optional<Field> m_editing;
    int m_focusToken = 0;
    SourceDebounce m_debounce{m_model, debounceDelay};
    bool m_writingSource = false;
    std::optional<double> m_dragStartHeight;
    std::optional<EdgeDragStart> m_edgeStart;
    bool m_hoverSource = false;
    bool m_hoverResult = false;
    bool m_appeared = false;
    Frame m_shown;
    Frame m_from;
    Frame m_to;
    QVariantAnimation *m_resize;
    bool m_rendered = false;
    int m_renderedState = -1;
    std::optional<Field> m_renderedEditing;

    GlassBackground *m_glass;
    QWidget *m_sourceBox;
    QWidget *m_sourceEditBox;
    SourceLanguageMenu *m_sourceMenu;
    PlainTextEditor *m_sourceEdit;
    PlainTextEditor *m_sourceRead;
    PlainTextEditor *m_sourceIdle;
    QWidget *m_splitSlot;
    SplitHandle *m_split;
    QScrollArea *m_resultScroll;
    PlainTextEditor *m_resultEdit;
    PlainTextEditor *m_resultRead;
    PlainTextEditor *m_resultText;
    QWidget *m_waiting;
    BusyIndicator *m_busy;
    QLabel *m_waitingText;
    PanelFooter *m_footer;
    WindowGrip *m_grip;
    ResizeEdges *m_edges;
    PopIn *m_popIn;
};
