/*
 * Builds flat symbol buttons that take no focus when clicked and dims label text; the symbol kept
 * as a property lets setSymbol skip loading an icon that is already shown.
 */
#include "Reader/ReaderButtons.h"

#include "panel/SymbolIcon.h"

#include <QLabel>
#include <QToolButton>

QToolButton *ReaderButtons::symbolButton(const char *name, const QString &symbol,
                                         const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIconSize(QSize(iconSide, iconSide));
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);
    setSymbol(button, symbol);
    return button;
}

void ReaderButtons::setSymbol(QToolButton *button, const QString &symbol)
{
    if (button->property("symbol").toString() == symbol)
        return;
    button->setIcon(SymbolIcon::icon(symbol));
    button->setProperty("symbol", symbol);
}

void ReaderButtons::makeSecondary(QLabel *label)
{
    QPalette palette = label->palette();
    QColor dim = palette.color(QPalette::WindowText);
    // Sets the alpha outright instead of scaling it, so a second call on the same label dims it no
    // further.
    dim.setAlphaF(0.55f);
    palette.setColor(QPalette::WindowText, dim);
    label->setPalette(palette);
}
