/*
 * Paints the paragraphs once, in the constructor, and answers each capture with a copy cut from
 * that one image, so repeated reads of an area see identical pixels.
 */
#pragma once

#include "platform/ScreenCapture.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

// A 1280x800 screen of prose paragraphs for screen reads, cropped to the area each capture asks
// for.
class ProseScreen : public ScreenCapture
{
public:
    explicit ProseScreen(const QStringList &paragraphs)
        : m_image(1280, 800, QImage::Format_RGB32)
    {
        m_image.fill(Qt::white);
        QPainter painter(&m_image);
        painter.setPen(QColor(0x202020));
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
        int y = 20;
        for (const QString &paragraph : paragraphs) {
            QRect used;
            painter.drawText(QRect(40, y, 1200, 760 - y), Qt::TextWordWrap, paragraph, &used);
            // drawText reports the rectangle it filled, so a paragraph whose last row is 91 puts
            // the next one at 109.
            y = used.bottom() + 18;
            // From 741 on, fewer than 20 pixels remain above the 760 limit.
            if (y > 740)
                break;
        }
    }
    bool permissionGranted() override { return true; }
    void requestPermission() override {}
    QList<QRect> screens() const override { return {m_image.rect()}; }
    Result capture(const QRect &rect) override { return {m_image.copy(rect), {}}; }

private:
    QImage m_image;
};
