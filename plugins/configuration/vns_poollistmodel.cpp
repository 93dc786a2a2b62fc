/*
 * Serves the rows of a pool box from one vector of entries, which data() reads by role. Each
 * change is framed by the begin/end calls or followed by the dataChanged signal that attached
 * views need to stay in step. Row edits check their index or range first, so a bad request returns
 * false and leaves the list as it was.
 */
#include "vns_poollistmodel.h"

VNPoolListModel::VNPoolListModel(QObject* parent) : QAbstractListModel(parent) {}

void VNPoolListModel::SetEntries(QVector<Entry> entries)
{
  beginResetModel();
  // The old entries move into the by-value parameter and are freed on return.
  m_entries.swap(entries);
  endResetModel();
}

int VNPoolListModel::rowCount(const QModelIndex& parent) const
{
  // The list is flat: a valid parent is itself an item and has no children.
  return parent.isValid() ? 0 : m_entries.size();
}

QVariant VNPoolListModel::data(const QModelIndex& index, int nRole) const
{
  if (!index.isValid() || index.row() >= m_entries.size())
    return QVariant();
  const Entry& entry = m_entries.at(index.row());
  switch (nRole) {
  case Qt::DisplayRole:
  case Qt::EditRole:
    return entry.strName;
  case Qt::UserRole:
    return entry.data;
  case Qt::ToolTipRole:
    return entry.bToolTip ? QVariant(entry.strName) : QVariant();
  default:
    return QVariant();
  }
}

bool VNPoolListModel::setData(const QModelIndex& index, const QVariant& value, int nRole)
{
  if (!index.isValid() || index.row() >= m_entries.size())
    return false;
  Entry& entry = m_entries[index.row()];
  if (nRole == Qt::DisplayRole || nRole == Qt::EditRole)
    entry.strName = value.toString();
  else if (nRole == Qt::UserRole)
    entry.data = value;
  else if (nRole == Qt::ToolTipRole)
    entry.bToolTip = value.isValid();
  else
    return false;
  emit dataChanged(index, index, {nRole});
  return true;
}

bool VNPoolListModel::insertRows(int nRow, int nCount, const QModelIndex& parent)
{
  // A row equal to the size is allowed and appends.
  if (parent.isValid() || nRow < 0 || nRow > m_entries.size() || nCount < 1)
    return false;
  // The last row is inclusive: two rows inserted at 3 are announced as 3 to 4.
  beginInsertRows(parent, nRow, nRow + nCount - 1);
  m_entries.insert(nRow, nCount, Entry());
  endInsertRows();
  return true;
}

bool VNPoolListModel::removeRows(int nRow, int nCount, const QModelIndex& parent)
{
  if (parent.isValid() || nRow < 0 || nCount < 1 || nRow + nCount > m_entries.size())
    return false;
  beginRemoveRows(parent, nRow, nRow + nCount - 1);
  m_entries.remove(nRow, nCount);
  endRemoveRows();
  return true;
}

Qt::ItemFlags VNPoolListModel::flags(const QModelIndex& index) const
{
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
