/*
 * Draws an SVG from the program's resources at eight sizes and gathers the pixmaps into one icon;
 * the caller's flag picks which drawing is used.
 */
#include "app/MenuIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {
QIcon rendered(const QString &file)
{
    QIcon icon;
    QSvgRenderer renderer(file);
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        // A new pixmap holds undefined pixels, so without this fill the parts the drawing leaves
        // open could show garbage.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
} // namespace

QIcon MenuIcon::icon(bool readerOnly)
{
    return readerOnly ? rendered(QStringLiteral(":/icons/velmoranth-reader.svg"))
                      : applicationIcon();
}

QIcon MenuIcon::applicationIcon()
{
    return rendered(QStringLiteral(":/icons/hicolor/scalable/apps/velmoranth.svg"));
}
