/*
 * Presents the engine order as a flat list and writes the user's changes back to the store. The
 * order is read once, at construction, and from then on only moveRows() changes it. The other row
 * data is looked up on each data() call, so a switch changed through setData() is not cached here.
 */
#include "settings/EngineOrderModel.h"

#include "engines/EngineCatalog.h"
#include "engines/Engines.h"
#include "engines/Settings.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QSize>

EngineOrderModel::EngineOrderModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Rows are identified by their id: a repeated id, only possible in an order written by
    // other means, is shown once.
    for (const QString &id : Settings::engineOrder())
        if (!m_order.contains(id))
            m_order.append(id);
}

int EngineOrderModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

QVariant EngineOrderModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_order.size())
        return {};
    const EngineInfo info = EngineCatalog::byID().value(m_order[index.row()]);
    switch (role) {
    case Qt::DisplayRole:
        return info.name;
    case Qt::ToolTipRole:
        return info.note;
    case Qt::CheckStateRole:
        return Engines::enabled(info) ? Qt::Checked : Qt::Unchecked;
    case IdRole:
        return info.id;
    case NeedsKeyRole:
        return info.needsKey;
    case MovableRole:
        return true;
    case Qt::SizeHintRole:
        // The height must agree with the delegate's sizeHint() and with the list height that
        // EnginesTab computes from it.
        return QSize(0, 28);
    default:
        return {};
    }
}

bool EngineOrderModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= m_order.size())
        return false;
    const EngineInfo info = EngineCatalog::byID().value(m_order[index.row()]);
    UserDefaults::standard().setValue(info.enabledKey(),
                                      value.value<Qt::CheckState>() == Qt::Checked);
    // The view asks data() again, so the switch shows what Engines::enabled() now answers.
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags EngineOrderModel::flags(const QModelIndex &index) const
{
    // Only the space between rows takes drops. The rows lack the drop flag, so one engine cannot
    // be dropped onto another.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
           Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

Qt::DropActions EngineOrderModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

bool EngineOrderModel::moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                                const QModelIndex &destinationParent, int destination)
{
    const int n = int(m_order.size());
    if (sourceParent.isValid() || destinationParent.isValid() || count < 1 || sourceRow < 0 ||
        sourceRow + count > n)
        return false;
    destination = std::clamp(destination, 0, n);
    // With rows 1 and 2 moving, destinations 1, 2 and 3 all leave the order as it is.
    if (destination >= sourceRow && destination <= sourceRow + count)
        return false; // lands where it is
    if (!beginMoveRows(sourceParent, sourceRow, sourceRow + count - 1, destinationParent,
                       destination))
        return false;
    const QStringList moved = m_order.mid(sourceRow, count);
    m_order.remove(sourceRow, count);
    // The destination counts rows before the removal. In A B C D, moving A to 3 leaves B C D and
    // inserts at 3 - 1 = 2, giving B C A D: A lands before D.
    const int at = destination > sourceRow ? destination - count : destination;
    for (int i = 0; i < count; ++i)
        m_order.insert(at + i, moved[i]);
    endMoveRows();
    // Stored after endMoveRows(), so code that reacts to the write finds the model in its final
    // state.
    UserDefaults::standard().setValue(QStringLiteral("engineOrder"),
                                      QJsonArray::fromStringList(m_order));
    return true;
}
