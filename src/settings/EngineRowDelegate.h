#pragma once

#include <QStyledItemDelegate>

// Draws a row of the engine order list: a drag handle (a lock on the fixed row), the name, a
// key mark for engines that need a key, and a switch at the right end that toggles the row's
// check state. The switch is never disabled on an engine row.
class EngineRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the switch sits in a row.
    static QRect switchRect(const QRect &row);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};
