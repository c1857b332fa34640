/*
 * Provides the scrolling form and the small pieces it is filled with. The constructor prepares one
 * column, addSection() appends boxes to it and finish() closes it with a stretch; the static
 * helpers make rows, captions and display texts without touching the form.
 */
#include "settings/SettingsForm.h"

#include "panel/Fonts.h"

#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SettingsForm::SettingsForm(QWidget *parent)
    : QScrollArea(parent)
{
    // The content follows the viewport's width, so with no horizontal bar wrapped captions break
    // to fit.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("settingsFormContent"));
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(12, 12, 12, 12);
    m_sections->setSpacing(14);
    // setWidget() turns on the content's background filling, so the flag has to be cleared after
    // this call.
    setWidget(content);
    // The form lies on the tab page's own background.
    content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

QVBoxLayout *SettingsForm::addSection(const QString &title, QGroupBox **box)
{
    auto *group = new QGroupBox(title);
    auto *layout = new QVBoxLayout(group);
    layout->setSpacing(8);
    m_sections->addWidget(group);
    if (box)
        *box = group;
    return layout;
}

void SettingsForm::finish()
{
    // A section added after this would land below the stretch.
    m_sections->addStretch(1);
}

QWidget *SettingsForm::row(const QString &label, QWidget *control)
{
    // Made without a parent: the caller owns the row until it goes into a layout.
    auto *widget = new QWidget;
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *text = new QLabel(label);
    text->setBuddy(control);
    layout->addWidget(text);
    layout->addStretch(1);
    layout->addWidget(control);
    return widget;
}

QLabel *SettingsForm::caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(Fonts::style(Fonts::Style::caption));
    QColor secondary = label->palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    paint(label, secondary);
    return label;
}

void SettingsForm::paint(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QString SettingsForm::displayPath(const QString &path)
{
    const QString home = QDir::homePath();
    // The slash keeps sibling folders apart: with home "/home/user", "/home/user/a" becomes "~/a"
    // and "/home/user2/a" stays whole, as does the home folder itself.
    if (!home.isEmpty() && path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}
