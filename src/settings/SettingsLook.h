#pragma once

#include "panel/Fonts.h"

#include <QColor>
#include <QLabel>
#include <QPalette>

// The few looks the settings share: captions in the secondary colour, green success texts,
// orange and red error texts. Colours follow the palette where it has one.
class SettingsLook
{
public:
    enum class Tone { secondary, success, warning, error };

    // A wrapped caption in the caption font and the secondary colour.
    static QLabel *caption(const QString &text, QWidget *parent = nullptr)
    {
        auto *label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(Fonts::style(Fonts::Style::caption));
        setTone(label, Tone::secondary);
        return label;
    }

    static void setTone(QLabel *label, Tone tone)
    {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText,
                         color(tone, label->parentWidget() ? label->parentWidget()->palette()
                                                           : label->palette()));
        label->setPalette(palette);
        label->setProperty("tone", int(tone));
    }

    static QColor color(Tone tone, const QPalette &palette)
    {
        switch (tone) {
        case Tone::success:
            return QColor(0x2e, 0x9d, 0x48);
        case Tone::warning:
            return QColor(0xe0, 0x7a, 0x10);
        case Tone::error:
            return QColor(0xd9, 0x30, 0x25);
        case Tone::secondary:
            break;
        }
        QColor dim = palette.color(QPalette::Active, QPalette::WindowText);
        dim.setAlphaF(0.6);
        return dim;
    }
};
