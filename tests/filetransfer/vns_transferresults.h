#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// Records every result signal of a file-transfer service: per identifier,
// the outcomes in arrival order ("ok" or the error text), so that a test can
// ask for exactly one per file.
class VNTransferResults : public QObject
{
  Q_OBJECT

public:
  // Connects by signature, so it works on the service of a loaded plugin.
  explicit VNTransferResults(QObject* pService);

  // True once every identifier has at least one outcome (at most nMs).
  bool WaitFor(const QStringList& ids, int nMs);
  int Count(const QString& strId) const { return m_outcomes.value(strId).size(); }
  QString Outcome(const QString& strId) const { return m_outcomes.value(strId).value(0); }
  bool Succeeded(const QString& strId) const { return Outcome(strId) == QLatin1String("ok"); }
  QMap<QString, QStringList> All() const { return m_outcomes; }
  // Identifiers that ended more than once.
  QStringList Repeated() const;

signals:
  void outcome();

public slots:
  void HandleUploadFinish(QString strId);
  void HandleUploadError(QString strId, QString strMessage);
  void HandleFinish(QString strId);
  void HandleError(QString strId, QString strMessage);

private:
  QMap<QString, QStringList> m_outcomes;
};
