#pragma once

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>

// Text drawn as a screen would show it (black on white, grey-scale antialiasing), for tests and
// benchmarks of the recogniser. Needs a QGuiApplication for the fonts.
struct RenderedText
{
    QImage image;
    QStringList lines;
    // Each line's ink box in pixels.
    QList<QRect> lineRects;

    // Breaks `text` into lines no wider than `width` pixels.
    static QStringList wrap(const QString &text, const QFont &font, int width)
    {
        const QFontMetrics metrics(font);
        QStringList lines;
        QString line;
        for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
                lines.append(line);
                line = word;
            } else {
                line = candidate;
            }
        }
        if (!line.isEmpty())
            lines.append(line);
        return lines;
    }

    // `lines` from `origin` down, each `lineHeight` × the font's height apart.
    static RenderedText draw(const QStringList &lines, const QFont &font, QSize size, QPoint origin,
                             double lineHeight = 1.5)
    {
        RenderedText out{QImage(size, QImage::Format_RGB32), lines, {}};
        out.image.fill(Qt::white);
        QPainter painter(&out.image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QFontMetrics metrics(font);
        int y = origin.y();
        for (const QString &line : lines) {
            painter.drawText(origin.x(), y + metrics.ascent(), line);
            out.lineRects.append(
                QRect(origin.x(), y, metrics.horizontalAdvance(line), metrics.height()));
            y += int(metrics.height() * lineHeight);
        }
        return out;
    }

    // How far from the start of `line` the middle of its word number `word` is, in pixels.
    static double wordMiddle(const QString &line, int word, const QFont &font)
    {
        const QFontMetrics metrics(font);
        const QString before = line.section(QLatin1Char(' '), 0, word - 1);
        return (word ? metrics.horizontalAdvance(before + QLatin1Char(' ')) : 0) +
               metrics.horizontalAdvance(line.section(QLatin1Char(' '), word, word)) / 2.0;
    }

    static QFont pixelFont(const QString &family, int pixelSize)
    {
        QFont font(family);
        font.setPixelSize(pixelSize);
        font.setHintingPreference(QFont::PreferFullHinting);
        return font;
    }
};
