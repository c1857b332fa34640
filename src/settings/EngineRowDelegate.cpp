/*
 * Paints an engine row by hand and turns clicks and keys into changes of its check state. paint()
 * lets the style draw the background, then adds the mark, name, key and switch from left to right.
 * editorEvent() reads the check state from the model and asks the model to store the opposite.
 * Both take the switch's place from switchRect(), so the area that reacts is the area that is
 * drawn.
 */
#include "settings/EngineRowDelegate.h"

#include "panel/Fonts.h"
#include "settings/EngineOrderModel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// In pixels: the gap at both ends of a row, and the side of the square at its left end, from which
// the key's size also derives.
constexpr int kMargin = 8;
constexpr int kMark = 14;

QColor faint(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.35f);
    return color;
}

void drawHandle(QPainter *p, const QRect &box, const QColor &color)
{
    p->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    const qreal x0 = box.left() + 2, x1 = box.right() - 1;
    for (int i = -1; i <= 1; ++i) {
        const qreal y = box.center().y() + 0.5 + i * 4;
        p->drawLine(QPointF(x0, y), QPointF(x1, y));
    }
}

void drawLock(QPainter *p, const QRect &box, const QColor &color)
{
    p->setPen(QPen(color, 1.5));
    p->setBrush(Qt::NoBrush);
    const QRectF body(box.left() + 2, box.center().y() - 1, box.width() - 4, 7);
    // Qt counts arc angles in sixteenths of a degree, so 180 * 16 draws the upper half of the
    // ellipse, ending 1 pixel above the body.
    p->drawArc(QRectF(body.left() + 2, body.top() - 6, body.width() - 4, 10), 0, 180 * 16);
    p->setBrush(color);
    p->drawRoundedRect(body, 1.5, 1.5);
}

void drawKey(QPainter *p, const QRect &box, const QColor &color)
{
    p->setPen(QPen(color, 1.3));
    p->setBrush(Qt::NoBrush);
    const QPointF c(box.left() + 4, box.center().y() + 0.5);
    p->drawEllipse(c, 3, 3);
    p->drawLine(QPointF(c.x() + 3, c.y()), QPointF(box.right(), c.y()));
    p->drawLine(QPointF(box.right() - 2, c.y()), QPointF(box.right() - 2, c.y() + 3));
}

void drawSwitch(QPainter *p, const QRect &rect, bool on, bool enabled, const QPalette &palette)
{
    QColor track = on ? palette.color(QPalette::Highlight) : palette.color(QPalette::Mid);
    if (!enabled)
        track.setAlphaF(0.35f);
    p->setPen(Qt::NoPen);
    p->setBrush(track);
    const qreal radius = rect.height() / 2.0;
    p->drawRoundedRect(QRectF(rect), radius, radius);
    const qreal knob = rect.height() - 4;
    // QRect::right() is left + width - 1. For a switch at 0 with width 32 and height 18 the knob
    // is 14 wide and starts at 2 when off and at 31 - 1 - 14 = 16 when on, which leaves 2 pixels
    // at either end.
    const qreal x = on ? rect.right() - 1 - knob : rect.left() + 2;
    p->setBrush(enabled ? QColor(Qt::white) : QColor(245, 245, 245));
    p->drawEllipse(QRectF(x, rect.top() + 2, knob, knob));
}
} // namespace

QRect EngineRowDelegate::switchRect(const QRect &row)
{
    const QSize size(32, 18);
    // The + 1 makes up for right() being the last pixel inside. In a row from 0 to 299 the switch
    // covers 260 to 291 and leaves 8 pixels free.
    return QRect(row.right() - kMargin - size.width() + 1, row.center().y() - size.height() / 2 + 1,
                 size.width(), size.height());
}

void EngineRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Only the background and the selection: the row draws its own parts.
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The view uses the same painter for other rows, so the pen, font and render hint must be
    // restored at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    const QRect row = option.rect;
    const bool movable = index.data(EngineOrderModel::MovableRole).toBool();
    QRect mark(row.left() + kMargin, row.center().y() - kMark / 2, kMark, kMark);
    if (movable)
        drawHandle(painter, mark, faint(palette));
    else
        drawLock(painter, mark, faint(palette));

    const QRect toggle = switchRect(row);
    const QString name = index.data(Qt::DisplayRole).toString();
    painter->setFont(option.font);
    const QFontMetrics metrics(option.font);
    const int textLeft = mark.right() + 8;
    const int keyRoom = index.data(EngineOrderModel::NeedsKeyRole).toBool() ? kMark + 6 : 0;
    // In a row 300 pixels wide the text starts at 29 and the switch at 260, so the name gets 260 -
    // 8 - 29 = 223 pixels, or 203 when a key mark follows.
    const int room = toggle.left() - 8 - textLeft - keyRoom;
    const QString shown = metrics.elidedText(name, Qt::ElideRight, room);
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // As wide as the elided name and no wider, because the key mark is placed from its right edge.
    const QRect textRect(textLeft, row.top(), metrics.horizontalAdvance(shown), row.height());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (keyRoom)
        drawKey(painter,
                QRect(textRect.right() + 6, row.center().y() - kMark / 2 + 1, kMark - 2, kMark - 2),
                faint(palette));

    const bool on = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    const bool enabled = index.flags() & Qt::ItemIsUserCheckable;
    drawSwitch(painter, toggle, on, enabled, palette);
    painter->restore();
}

QSize EngineRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 28);
}

bool EngineRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!(index.flags() & Qt::ItemIsUserCheckable))
        return false;
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The switch flips on release, and only if the pointer is still over it, so dragging off
        // cancels the click.
        toggle = mouse->button() == Qt::LeftButton &&
                 switchRect(option.rect).contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonPress ||
               event->type() == QEvent::MouseButtonDblClick) {
        // Keep a press on the switch from starting a drag or a selection change.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // True tells the view that the event is used up. Elsewhere in the row false lets it select
        // or start a drag.
        return switchRect(option.rect).contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
    }
    if (!toggle)
        return false;
    const bool on = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    // The result is passed on, so an event the model refuses counts as unhandled.
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
