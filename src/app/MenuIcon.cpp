#include "app/MenuIcon.h"

#include "panel/SymbolIcon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace {
QPixmap tinted(const QString &file, int size, const QColor &ink)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(file);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), ink);
    return pixmap;
}
} // namespace

QIcon MenuIcon::icon(bool readerOnly, const QColor &ink)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        if (readerOnly)
            icon.addPixmap(
                SymbolIcon::pixmap(QStringLiteral("speaker.wave.2"), QSize(size, size), ink));
        else
            icon.addPixmap(tinted(QStringLiteral(":/icons/menu-template.svg"), size, ink));
    }
    return icon;
}

QColor MenuIcon::paletteInk()
{
    return QGuiApplication::palette().color(QPalette::WindowText);
}
