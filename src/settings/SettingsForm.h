#pragma once

#include <QColor>
#include <QScrollArea>

class QGroupBox;
class QLabel;
class QVBoxLayout;

// The grouped form every settings tab is made of: titled sections stacked in a scroll area,
// rows of a label and a control, and captions in the caption font and the secondary colour.
class SettingsForm : public QScrollArea
{
    Q_OBJECT

public:
    explicit SettingsForm(QWidget *parent = nullptr);

    // A titled section at the end of the form; its rows go into the returned layout.
    QVBoxLayout *addSection(const QString &title, QGroupBox **box = nullptr);
    // Ends the form: what is left of the height stays empty below the last section.
    void finish();

    // A row with `label` on the left and `control` on the right.
    static QWidget *row(const QString &label, QWidget *control);
    static QLabel *caption(const QString &text);
    // Error and warning texts of the settings.
    static QColor orange() { return QColor(0xd9, 0x6c, 0x00); }
    static QColor green() { return QColor(0x1e, 0x8e, 0x3e); }
    static void paint(QLabel *label, const QColor &color);
    // A path for the user: the home folder written as "~".
    static QString displayPath(const QString &path);

private:
    QVBoxLayout *m_sections;
};
