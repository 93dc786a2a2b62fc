#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// The base of transfer workers: takes an item with work() and reports its
// result with finished().
class KWorkerBase : public QObject
{
  Q_OBJECT

public:
  explicit KWorkerBase(QObject* parent = nullptr);

  virtual QString GetJobId();

signals:
  void finished(const QString& strId, const QVariantMap& mapData);

public slots:
  virtual void work(QVariantMap mapData) = 0;
};
