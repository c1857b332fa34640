#pragma once

#include <QString>

class QGroupBox;
class QLabel;
class QVBoxLayout;
class QWidget;

// The shared look of the settings tabs: grouped sections, captions in the caption font and the
// secondary colour, and short result texts beside a button.
class TabText
{
public:
    static QGroupBox *section(const QString &title, QWidget *parent);
    // A scroll area filling `tab` that scrolls only up and down; the tab's sections go into the
    // returned column.
    static QVBoxLayout *scrollingColumn(QWidget *tab);
    // A wrapped caption under a control.
    static QLabel *caption(const QString &text, QWidget *parent);
    // The result of a check beside its button: caption font, secondary colour, selectable so a
    // long message can be copied.
    static QLabel *result(QWidget *parent);
};
