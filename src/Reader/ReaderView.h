#pragma once

#include "Reader/TextRange.h"
#include "panel/EdgeDragStart.h"

#include <QPoint>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>

class GlassBackground;
class OCRRangeMenu;
class PlainTextEditor;
class PopIn;
class QHBoxLayout;
class QLabel;
class QSlider;
class QToolButton;
class ReaderModel;
class ResizeEdges;
class SpeechController;
class WindowDragHandle;
class WindowGrip;

// The content of the reader window: the text, with the sentence and word being read
// highlighted while the reader holds the reading and a click moving the reading to the
// clicked word; a footer of reading controls; a grip on top and resize edges on the left,
// right and bottom. Its width and text height follow the user defaults "reader.width" and
// "reader.textHeight" (set by the edges, removed by the window at each fresh open). It renders
// its model and the speech controller and holds no copy of their state.
class ReaderView : public QWidget
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void()> close;
        std::function<void()> expand;
        // The read-area menu's re-read.
        std::function<void()> rereadOCR;
        // The panel's anchored top-left corner and the left-edge resize; without them the left
        // edge resizes like the right one, leaving the window in place.
        std::function<QPoint()> topLeft;
        std::function<void(int x)> setTopLeftX;
    };

    ReaderView(ReaderModel &model, SpeechController &speech, Actions actions,
               QWidget *parent = nullptr);
    ~ReaderView() override;

    ReaderModel &model() const { return m_model; }
    // The reader window holds the reading.
    bool mine() const;

    // Sizes of the moment, from the text and the user defaults.
    int viewWidth() const;
    int textHeight() const;
    QSize sizeHint() const override;

    static constexpr double defaultWidth = 460;
    static double clampedWidth(double width) { return std::clamp(width, 340.0, 800.0); }
    static double clampedCustomHeight(double h) { return std::clamp(h, 28.0, 700.0); }
    // The automatic text height for a text `measured` high: a little room, 28 to 300.
    static double autoTextHeightFor(double measured);

    // The edge actions of the resize handles.
    void edgeBegin();
    void edgeDrag(qreal dx, qreal dy, bool left, bool right, bool bottom);
    void edgeEnd();
    void edgeReset();

    PopIn *popIn() const { return m_popIn; }
    PlainTextEditor *textView() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshHighlights();
    void placeOverlays();
    int footerSpacingFor(int inner) const;
    void clicked(int index);
    std::optional<TextRange> shifted(const std::optional<TextRange> &range) const;
    void startReading(int from);

    ReaderModel &m_model;
    SpeechController &m_speech;
    Actions m_actions;

    std::optional<EdgeDragStart> m_edgeStart;

    GlassBackground *m_glass;
    PlainTextEditor *m_text;
    QWidget *m_footer;
    QHBoxLayout *m_footerRow;
    QToolButton *m_previous;
    QToolButton *m_playPause;
    QToolButton *m_next;
    QSlider *m_rate;
    QLabel *m_rateText;
    QLabel *m_note;
    WindowDragHandle *m_drag;
    OCRRangeMenu *m_ocr;
    QToolButton *m_expand;
    QToolButton *m_restart;
    QToolButton *m_stop;
    QToolButton *m_close;
    WindowGrip *m_grip;
    ResizeEdges *m_edges;
    PopIn *m_popIn;
};
