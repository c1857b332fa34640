#pragma once

#include <QAbstractListModel>
#include <QStringList>

// The rows of the engine order list: the user's order of the catalogue engines, each with its
// switch (Linux has no on-device system translation, so no row stands for one). A move stores
// the whole order under "engineOrder", a switch its engine's enabled key; nothing is written
// otherwise.
class EngineOrderModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, NeedsKeyRole, MovableRole };

    explicit EngineOrderModel(QObject *parent = nullptr);

    // The engine ids in the order shown.
    QStringList order() const { return m_order; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override;
    // Moves rows as a list's move action does: the rows leave, and land before the row that
    // was at `destination` (or at the end).
    bool moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                  const QModelIndex &destinationParent, int destination) override;

private:
    QStringList m_order;
};
