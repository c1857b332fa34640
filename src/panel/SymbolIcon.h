#pragma once

#include <QIcon>
#include <QString>

class SpeechController;

// Our own symbol images, looked up by the symbol names the views use ("speaker.wave.2",
// "doc.on.doc", ...). They are drawn in one colour and tinted at paint time with the
// application palette's text colour, so they read on light and dark themes alike.
class SymbolIcon
{
public:
    // A null icon for a name we do not draw.
    static QIcon icon(const QString &name);
    static bool exists(const QString &name);
    // The image at `size` logical pixels, tinted with `color`.
    static QPixmap pixmap(const QString &name, const QSize &size, const QColor &color,
                          qreal devicePixelRatio = 1.0);

    // The symbol of a speaker button: pause or play while one of `owners` holds the speech
    // controller (playing or not), the speaker otherwise.
    static QString speakerIcon(const SpeechController &speech, const QStringList &owners);
};
