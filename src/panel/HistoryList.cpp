/*
 * Lays out and paints the history rows and turns mouse positions back into entries. setEntries()
 * leads to relayout(), which adds up the row heights into m_tops; painting, hit testing and the
 * size hint all read their positions from there. Layout waits until the widget is visible and is
 * repeated when its width changes. The heights summed in rowHeight() must match the steps
 * paintEvent() takes down a row, or text would run into the next one.
 */
#include "panel/HistoryList.h"

#include "Reader/Voices.h"
#include "panel/Fonts.h"
#include "panel/RelativeDate.h"
#include "panel/SymbolIcon.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace {

// Enough of a source to know whether it fills two lines of the column.
constexpr int measuredPrefix = 400;

QColor textColor(const QPalette &palette, qreal alpha)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(float(alpha));
    return c;
}

constexpr qreal secondaryAlpha = 0.55;
constexpr qreal tertiaryAlpha = 0.35;

// Rounded up to whole pixels so that a fractional height does not cut the line. Measuring and
// painting both use it, which keeps them in step.
int lineHeight(const QFont &font)
{
    return int(std::ceil(QFontMetricsF(font).height()));
}

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// The source as shown: up to two wrapped lines, the second elided when more follows.
QStringList sourceLinesOf(const QString &source, const QFont &font, int width)
{
    // Each replacement below is one character for one, so a position in this text is also a
    // position in the source.
    QString text = source.left(measuredPrefix);
    // QTextLayout breaks a line at the line separator, not at a newline.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int secondStart = -1;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.isEmpty()) {
            lines.append(text.mid(line.textStart(), line.textLength()));
        } else {
            // Only the start of the second line matters; its text is cut from the source below.
            secondStart = line.textStart();
            break;
        }
    }
    layout.endLayout();
    if (secondStart >= 0) {
        // Taken from the source and not from the shortened text, so that what follows the prefix
        // still counts for the ellipsis. With secondStart at 45 this covers characters 45 to 444.
        const QString rest = oneLine(source.mid(secondStart).left(measuredPrefix))
                                 .replace(QChar::LineSeparator, QLatin1Char(' '));
        lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
    }
    for (QString &line : lines)
        line = line.replace(QChar::LineSeparator, QLatin1Char(' ')).trimmed();
    return lines;
}

} // namespace

HistoryList::HistoryList(QWidget *parent)
    : QWidget(parent)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("historyList"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // m_tops is never empty: last() and cend() - 1 are used even before the first layout.
    m_tops = {0};
}

void HistoryList::setEntries(const QList<HistoryEntry> &entries)
{
    m_entries = entries;
    // The index would point at another entry in the new list, so a press under way is dropped. The
    // measured heights stay, as they are kept by entry id and not by position.
    m_pressed = -1;
    relayout();
}

void HistoryList::setClock(Clock clock)
{
    m_clock = std::move(clock);
    update();
}

int HistoryList::textWidth() const
{
    // At a width of 216 this gives 216 - 12 - 14 - 8 = 182. The floor of 40 keeps the width
    // positive while the widget is still very narrow.
    return std::max(40, width() - 2 * insetH - iconWidth - iconGap);
}

int HistoryList::sourceLines(const HistoryEntry &entry) const
{
    // Two lines when the text breaks or does not fit on one; never more.
    const QString start = entry.source.left(measuredPrefix).trimmed();
    // A cheap estimate without a text layout: a line break, or a text wider than the column when
    // set on one line, makes two.
    if (start.contains(QLatin1Char('\n')))
        return 2;
    return QFontMetricsF(Fonts::style(Fonts::Style::callout)).horizontalAdvance(start) > textWidth()
               ? 2
               : 1;
}

int HistoryList::rowHeight(const HistoryEntry &entry)
{
    // Heights hold for one width only, so a new width empties the whole cache.
    if (m_measuredWidth != width()) {
        m_heights.clear();
        m_measuredWidth = width();
    }
    auto it = m_heights.constFind(entry.id);
    if (it != m_heights.constEnd())
        return *it;
    // With line heights of 16, 13 and 12, a two-line source with a result takes 5 + 32 + 2 + 13 +
    // 2 + 12 + 5 = 71; a one-line source without one takes 5 + 16 + 2 + 12 + 5 = 40.
    int h = insetV + sourceLines(entry) * lineHeight(Fonts::style(Fonts::Style::callout));
    if (entry.result)
        h += lineGap + lineHeight(Fonts::style(Fonts::Style::caption));
    h += lineGap + lineHeight(Fonts::style(Fonts::Style::caption2)) + insetV;
    m_heights.insert(entry.id, h);
    return h;
}

void HistoryList::relayout()
{
    // Heights depend on the width: measured once the list is on screen with its own.
    if (!isVisible()) {
        // showEvent() picks this up. Until then m_tops still describes the previous layout.
        m_pendingLayout = true;
        return;
    }
    m_pendingLayout = false;
    m_tops.clear();
    m_tops.reserve(m_entries.size() + 1);
    int y = 0;
    for (const HistoryEntry &entry : std::as_const(m_entries)) {
        m_tops.append(y);
        y += rowHeight(entry) + rowSpacing;
    }
    // The last row has no gap below it, so the spacing added after it is taken off again. Rows of
    // 40 and 71 give tops 0 and 42 and a total of 113.
    m_tops.append(m_entries.isEmpty() ? 0 : y - rowSpacing);
    setFixedHeight(m_tops.last());
    updateGeometry();
    update();
}

QSize HistoryList::sizeHint() const
{
    // The width is only nominal; the height is the real total of the last layout.
    return {200, m_tops.last()};
}

int HistoryList::rowAt(int y) const
{
    // The row whose top is the last at or above y, when y is not in the gap below it.
    auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, y);
    // The search leaves out the final total. With tops 0, 42 and 113, y = 41 finds row 0, but that
    // row covers only 0 to 39, so the result is -1; y = 42 finds row 1.
    const int index = int(it - m_tops.cbegin()) - 1;
    if (index < 0 || index >= m_entries.size())
        return -1;
    return rowRect(index).contains(QPoint(0, y)) ? index : -1;
}

QRect HistoryList::rowRect(int index) const
{
    if (index < 0 || index >= m_entries.size() || index + 1 >= m_tops.size())
        return {}; // not laid out yet
    // The next top includes the gap, which does not belong to the row; the last row ends at the
    // total.
    const int bottom =
        index + 1 < m_entries.size() ? m_tops[index + 1] - rowSpacing : m_tops.last();
    return QRect(0, m_tops[index], width(), bottom - m_tops[index]);
}

QString HistoryList::symbolOf(const HistoryEntry &entry)
{
    return entry.kind == HistoryEntry::Kind::reading ? QStringLiteral("speaker.wave.2")
                                                     : QStringLiteral("character.bubble");
}

QString HistoryList::metaLine(const HistoryEntry &entry, const QDateTime &now)
{
    QStringList parts{RelativeDate::format(entry.date, now)};
    // Without a source language the target is left out too, so the line never shows an arrow with
    // nothing before it.
    if (entry.sourceLang && !entry.sourceLang->isEmpty()) {
        QString languages = entry.sourceLang->toUpper();
        if (entry.targetLang)
            languages += QStringLiteral(" → ") + Voices::base(*entry.targetLang).toUpper();
        parts.append(languages);
    }
    return parts.join(QStringLiteral(" · "));
}

void HistoryList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The width may also have changed while the list was hidden, when relayout() does nothing but
    // note that it is due.
    if (m_pendingLayout || m_measuredWidth != width())
        relayout();
}

void HistoryList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A change of height alone is ignored: relayout() sets the height itself, and its own resize
    // should not start the work again.
    if (m_measuredWidth != width())
        relayout();
}

void HistoryList::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = event->rect();
    const QPalette pal = palette();
    const QFont callout = Fonts::style(Fonts::Style::callout);
    const QFont caption = Fonts::style(Fonts::Style::caption);
    const QFont caption2 = Fonts::style(Fonts::Style::caption2);
    const int calloutH = lineHeight(callout);
    const int captionH = lineHeight(caption);
    const int caption2H = lineHeight(caption2);
    const int tw = textWidth();
    const int textX = insetH + iconWidth + iconGap;
    // Read once, so that all rows of one paint measure their dates from the same moment.
    const QDateTime now = m_clock();
    const QColor secondary = textColor(pal, secondaryAlpha);
    const int iconSide = iconWidth - 1;

    // Starts at the last row whose top is at or above the damaged area and stops below it, so a
    // long list costs only the rows in view.
    auto first = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, area.top());
    int index = std::max(0, int(first - m_tops.cbegin()) - 1);
    for (; index < m_entries.size() && m_tops[index] <= area.bottom(); ++index) {
        const HistoryEntry &entry = m_entries[index];
        const QRect row = rowRect(index);
        if (index == m_pressed) {
            QPainterPath path;
            path.addRoundedRect(QRectF(row), radius, radius);
            painter.fillPath(path, textColor(pal, 0.08));
        }
        int y = row.top() + insetV;
        // The side is 13 in a column of 14, so the centring offset (14 - 13) / 2 comes to 0 in
        // whole pixels; the extra 2 lowers the icon towards the first text line.
        painter.drawPixmap(insetH + (iconWidth - iconSide) / 2, y + 2,
                           SymbolIcon::pixmap(symbolOf(entry), QSize(iconSide, iconSide), secondary,
                                              devicePixelRatioF()));

        painter.setFont(callout);
        painter.setPen(pal.color(QPalette::WindowText));
        const QStringList lines = sourceLinesOf(entry.source, callout, tw);
        for (const QString &line : lines) {
            painter.drawText(QRect(textX, y, tw, calloutH), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += calloutH;
        }
        // sourceLines() counts at least one line, so a source that yields none must still take up
        // that height.
        if (lines.isEmpty())
            y += calloutH;
        if (entry.result) {
            y += lineGap;
            painter.setFont(caption);
            painter.setPen(secondary);
            // Shortened before it is measured, so a very long translation does not slow down
            // painting.
            painter.drawText(QRect(textX, y, tw, captionH), Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(caption).elidedText(
                                 oneLine(entry.result->left(measuredPrefix)), Qt::ElideRight, tw));
            y += captionH;
        }
        y += lineGap;
        painter.setFont(caption2);
        painter.setPen(textColor(pal, tertiaryAlpha));
        painter.drawText(
            QRect(textX, y, tw, caption2H), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(caption2).elidedText(metaLine(entry, now), Qt::ElideRight, tw));
    }
}

void HistoryList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A press in the gap between rows stores -1, which marks no row and picks nothing on release.
    m_pressed = rowAt(event->position().toPoint().y());
    update();
}

void HistoryList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Cleared before the callback and whatever the outcome, so the highlight also goes when the
    // button is released elsewhere. Only a release on the row that was pressed counts as a pick.
    const int pressed = std::exchange(m_pressed, -1);
    update();
    if (pressed >= 0 && pressed == rowAt(event->position().toPoint().y()) && onPick)
        onPick(m_entries[pressed]); // may replace the entries
}

void HistoryList::contextMenuEvent(QContextMenuEvent *event)
{
    const int index = rowAt(event->pos().y());
    if (index >= 0 && onMenu)
        onMenu(m_entries[index], event->globalPos());
}
