#pragma once

#include <QWidget>

class AreaPreview;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QSlider;
class ValueStepper;

// The settings window's "Cattura" tab: where a trigger's text comes from when nothing can be
// selected, the terminals' copy-on-select and the screen reading around the pointer (mode,
// area, flash), with a preview of the area. Every control shows the value in force (the
// readers' default while its key is absent), writes its key only when the user changes it,
// and follows changes made elsewhere (the read-area menu).
class ReadingTab : public QWidget
{
    Q_OBJECT

public:
    explicit ReadingTab(QWidget *parent = nullptr);

    // The modes in the order of their rows, and the caption each one gets (any other value
    // gets the caption of "fromCursor").
    static const QStringList &modes();
    static QString modeCaption(const QString &mode);

private:
    QWidget *terminalSection();
    QWidget *screenSection();
    QWidget *previewSection();
    QSlider *areaSlider(const QString &key, int minimum, int maximum, QLabel **label);
    // Shows the stored value of `key` (or its default) without writing anything; every key
    // when empty.
    void refresh(const QString &key = QString());
    QString mode() const;

    // The mode shown while "ocrMode" is absent: the one in force when the tab was made.
    const QString m_modeDefault;
    QCheckBox *m_termClip = nullptr;
    QWidget *m_termSecsRow = nullptr;
    ValueStepper *m_termSecs = nullptr;
    QCheckBox *m_ocrOn = nullptr;
    QButtonGroup *m_modes = nullptr;
    QLabel *m_modeCaption = nullptr;
    QSlider *m_width = nullptr;
    QSlider *m_height = nullptr;
    QLabel *m_widthLabel = nullptr;
    QLabel *m_heightLabel = nullptr;
    QCheckBox *m_showArea = nullptr;
    AreaPreview *m_preview = nullptr;
};
