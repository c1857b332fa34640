#pragma once

#include <QFont>

// The one place where the views get their fonts. Sizes written in the design are logical
// pixels of the application font's family; the named text styles follow the application font
// (the desktop's choice) and scale from it.
class Fonts
{
public:
    enum class Style { body, callout, caption, caption2, footnote, title };

    // The application font's family at `pixels` logical pixels (fractions kept).
    static QFont system(qreal pixels);
    static QFont style(Style style);
};
