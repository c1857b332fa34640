#pragma once

#include <QString>

class QLabel;
class QToolButton;
class QWidget;

// The small pieces the reader's rows share: borderless symbol buttons that remember the symbol
// they show (property "symbol", read by tests) and the secondary text style.
class ReaderButtons
{
public:
    static constexpr int iconSide = 16;

    static QToolButton *symbolButton(const char *name, const QString &symbol, const QString &tip,
                                     QWidget *parent);
    static void setSymbol(QToolButton *button, const QString &symbol);
    static void makeSecondary(QLabel *label);
};
