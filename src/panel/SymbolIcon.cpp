/*
 * Draws named SVG symbols from the compiled-in resources in a single tint. icon() wraps a name in
 * an engine that keeps just the name, so each request for an image goes back to SymbolIcon::pixmap
 * with the current application palette. That function does the actual rendering, and callers
 * wanting their own colour can use it directly.
 */
#include "panel/SymbolIcon.h"

#include "Reader/SpeechController.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

// Q_INIT_RESOURCE cannot be used inside a namespace, hence this global function. Calling it
// repeatedly is harmless, so pathOf does so before each lookup.
static void initSymbolResources()
{
    Q_INIT_RESOURCE(symbols);
}

namespace {

QString pathOf(const QString &name)
{
    initSymbolResources();
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

// Renders the symbol anew for every size and mode, in the palette of the moment.
class SymbolEngine final : public QIconEngine
{
public:
    explicit SymbolEngine(QString name)
        : m_name(std::move(name))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, SymbolIcon::pixmap(m_name, rect.size(), colorFor(mode), dpr));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        return SymbolIcon::pixmap(m_name, size, colorFor(mode));
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // The size arrives in device pixels, while SymbolIcon::pixmap expects logical ones and
        // multiplies by the ratio again: 36 at scale 2 is passed as 18 and rendered at 36.
        return SymbolIcon::pixmap(m_name, size / scale, colorFor(mode), scale);
    }

    QIconEngine *clone() const override { return new SymbolEngine(m_name); }
    QString key() const override { return QStringLiteral("velmoranth.symbol"); }
    QString iconName() override { return m_name; }

private:
    // Disabled gives 0.3 opacity, Normal and Selected 0.85, and Active keeps the palette colour
    // unchanged.
    static QColor colorFor(QIcon::Mode mode)
    {
        const QPalette palette = QGuiApplication::palette();
        QColor color = palette.color(QPalette::Active, QPalette::WindowText);
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.3f);
        else if (mode != QIcon::Active)
            color.setAlphaF(0.85f);
        return color;
    }

    QString m_name;
};

} // namespace

bool SymbolIcon::exists(const QString &name)
{
    return QFile::exists(pathOf(name));
}

QIcon SymbolIcon::icon(const QString &name)
{
    // Checking first gives unknown names a null icon instead of one that paints nothing.
    if (!exists(name))
        return {};
    return QIcon(new SymbolEngine(name));
}

QPixmap SymbolIcon::pixmap(const QString &name, const QSize &size, const QColor &color,
                           qreal devicePixelRatio)
{
    const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(pathOf(name));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Keep the drawing square and centred in whatever box it is given.
        const int side = std::min(pixels.width(), pixels.height());
        // A 20 by 10 box at ratio 2 has 40 by 20 pixels, so the side is 20 and the drawing starts
        // at x = 10.
        renderer.render(&painter, QRectF((pixels.width() - side) / 2.0,
                                         (pixels.height() - side) / 2.0, side, side));
        // SourceIn replaces the drawing's colours but keeps its coverage, so the transparent
        // surroundings stay clear of the fill.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

QString SymbolIcon::speakerIcon(const SpeechController &speech, const QStringList &owners)
{
    const auto owner = speech.ownerID();
    if (owner && owners.contains(*owner))
        return speech.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    return QStringLiteral("speaker.wave.2");
}
