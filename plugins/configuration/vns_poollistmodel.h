#pragma once

#include <QAbstractListModel>
#include <QVariant>
#include <QVector>

// The items of one pool box: a name shown, the pool record as user data and
// the name as tool tip where the box gives it one. A reply of a thousand
// pools replaces the whole list in one step, where the box's own item model
// would build and later free a thousand items a role at a time.
class VNPoolListModel : public QAbstractListModel
{
  Q_OBJECT

public:
  struct Entry
  {
    QString strName;
    QVariant data;
    bool bToolTip = false;
  };

  explicit VNPoolListModel(QObject* parent = nullptr);

  void SetEntries(QVector<Entry> entries);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int nRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int nRole) override;
  bool insertRows(int nRow, int nCount, const QModelIndex& parent = QModelIndex()) override;
  bool removeRows(int nRow, int nCount, const QModelIndex& parent = QModelIndex()) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
  QVector<Entry> m_entries;
};
