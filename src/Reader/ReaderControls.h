#pragma once

#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;
class SpeechController;

// A row of reading controls for whatever the speech controller reads, whoever owns the
// reading: previous and next sentence, pause or resume, the speed (left out when compact) and
// stop, with the controller's status note. The session window puts it in its bottom bar.
class ReaderControls : public QWidget
{
    Q_OBJECT

public:
    ReaderControls(SpeechController &speech, bool compact, QWidget *parent = nullptr);

    bool isCompact() const { return m_compact; }

    // The speed a slider position stands for: the nearest 0.05, halves away from zero.
    static double roundedRate(double value);
    // A slider over 0.5...2.0 in thousandths, so any rate the controller holds can be shown.
    static QSlider *rateSlider(QWidget *parent);
    static constexpr int sliderScale = 1000;

private:
    void refresh();

    SpeechController &m_speech;
    bool m_compact;
    QToolButton *m_previous;
    QToolButton *m_playPause;
    QToolButton *m_next;
    QSlider *m_rate = nullptr;
    QLabel *m_rateText = nullptr;
    QToolButton *m_stop;
    QLabel *m_note;
};
