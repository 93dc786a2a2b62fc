#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

// Records what a transfer path (driven without the service) reports: per
// identifier the outcomes in arrival order ("ok" or the error text) and the
// progress values. The path may live on another thread; the records are
// kept on the test's thread.
class VNPathResults
{
public:
  template <class Path>
  explicit VNPathResults(Path* pPath)
  {
    const auto outcome = [this](const QString& strId, const QVariantMap& mapInfo) {
      m_outcomes[strId] << (mapInfo.value(QStringLiteral("errorCode")).toInt() == 0
                              ? QStringLiteral("ok")
                              : mapInfo.value(QStringLiteral("errorMessage")).toString());
    };
    const auto progress = [this](const QString& strId, qint64 nDone, qint64 nTotal) {
      m_progress[strId] << nDone;
      m_totals[strId] = nTotal;
    };
    QObject::connect(pPath, &Path::UploadFinish, &m_context, outcome);
    QObject::connect(pPath, &Path::DownloadFinish, &m_context, outcome);
    QObject::connect(pPath, &Path::UploadProgress, &m_context, progress);
    QObject::connect(pPath, &Path::DownloadProgress, &m_context, progress);
  }

  bool WaitFor(const QStringList& ids, int nMs)
  {
    return QTest::qWaitFor(
      [this, &ids] {
        for (const QString& strId : ids) {
          if (!m_outcomes.contains(strId))
            return false;
        }
        return true;
      },
      nMs);
  }
  QStringList Outcomes(const QString& strId) const { return m_outcomes.value(strId); }
  QString Outcome(const QString& strId) const { return m_outcomes.value(strId).value(0); }
  QMap<QString, QStringList> All() const { return m_outcomes; }
  QList<qint64> Progress(const QString& strId) const { return m_progress.value(strId); }
  qint64 Total(const QString& strId) const { return m_totals.value(strId, -1); }

private:
  QObject m_context;
  QMap<QString, QStringList> m_outcomes;
  QMap<QString, QList<qint64>> m_progress;
  QMap<QString, qint64> m_totals;
};
