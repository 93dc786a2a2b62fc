#include "vns_transferresults.h"

#include <QTest>

VNTransferResults::VNTransferResults(QObject* pService)
{
  connect(pService, SIGNAL(UploadFinish(QString)), this, SLOT(HandleUploadFinish(QString)));
  connect(pService, SIGNAL(UploadError(QString, QString)), this, SLOT(HandleUploadError(QString, QString)));
  connect(pService, SIGNAL(Finish(QString)), this, SLOT(HandleFinish(QString)));
  connect(pService, SIGNAL(Error(QString, QString)), this, SLOT(HandleError(QString, QString)));
}

bool VNTransferResults::WaitFor(const QStringList& ids, int nMs)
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

QStringList VNTransferResults::Repeated() const
{
  QStringList ids;
  for (auto it = m_outcomes.constBegin(); it != m_outcomes.constEnd(); ++it) {
    if (it.value().size() > 1)
      ids << it.key();
  }
  return ids;
}

void VNTransferResults::HandleUploadFinish(QString strId)
{
  m_outcomes[strId] << QStringLiteral("ok");
}

void VNTransferResults::HandleUploadError(QString strId, QString strMessage)
{
  m_outcomes[strId] << strMessage;
}

void VNTransferResults::HandleFinish(QString strId)
{
  m_outcomes[strId] << QStringLiteral("ok");
}

void VNTransferResults::HandleError(QString strId, QString strMessage)
{
  m_outcomes[strId] << strMessage;
}
