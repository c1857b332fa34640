/*
 * Makes the shared building blocks of the settings tabs as plain Qt widgets, with no state kept
 * between calls.
 */
#include "settings/TabText.h"

#include "panel/Fonts.h"

#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Keeps the label's own text colour at 60% opacity, so it suits light and dark palettes. The
// colour is worked out once, from the palette the label has at the call.
void dim(QLabel *label)
{
    QPalette palette = label->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}
} // namespace

QGroupBox *TabText::section(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    // Bold titles only: a font set on the box would pass to every control inside it.
    box->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; }"));
    return box;
}

QVBoxLayout *TabText::scrollingColumn(QWidget *tab)
{
    auto *outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(tab);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    // The layout is installed before setWidget(): a scroll area does not show content whose layout
    // is added later. Being resizable, the content follows the width of the view.
    auto *sections = new QVBoxLayout(content);
    sections->setSpacing(14);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return sections;
}

QLabel *TabText::caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Fonts::style(Fonts::Style::caption));
    label->setWordWrap(true);
    // Plain text, so a message containing angle brackets is shown literally and not read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    dim(label);
    return label;
}

QLabel *TabText::result(QWidget *parent)
{
    QLabel *label = caption(QString(), parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
