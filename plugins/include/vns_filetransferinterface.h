#pragma once

#include "vns_baseinterface.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

// The file-transfer service: one file per Upload or Download, each ending
// with exactly one success or error signal that carries the request's
// "identifier". The operations may be called from any thread and return at
// once; every signal is emitted on the GUI thread.
class VNFileTransferInterface : public QObject, public VNBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface)

public:
  using QObject::QObject;

public slots:
  virtual void Upload(QVariantMap mapUploadInfo) = 0;
  virtual void Download(QVariantMap mapDownloadInfo) = 0;
  virtual int Stop(QString strJobId, QString strType) = 0;

signals:
  void Finish(QString strTaskId);
  void Error(QString strTaskId, QString strErrMsg);
  void UploadFinish(QString strTaskId);
  void UploadError(QString strTaskId, QString strErrMsg);
  void DownloadProgress(QString strTaskId, qlonglong bytesReceived, qlonglong bytesTotal);
  void UploadProgress(QString strTaskId, qlonglong bytesSent, qlonglong bytesTotal);
  void TotalUploadSpeed(QString strId, double fSpeed);
};

Q_DECLARE_INTERFACE(VNFileTransferInterface, "com.vns.filetransfer")

// The error text of a transfer whose server took the request and then sent
// no answer within its limit. Each try of such a file holds a connection for
// the whole limit, so a submission gives the file up after its own tries
// instead of starting another pass.
inline QString VNNoAnswerText(qint64 nLimitMs)
{
  const QString strSeconds = QString::number(double(nLimitMs) / 1000, 'g', 10);
  return QStringLiteral("the server sent no answer within %1 s").arg(strSeconds);
}

inline bool VNIsNoAnswerText(const QString& strMessage)
{
  return strMessage.startsWith(QLatin1String("the server sent no answer within "));
}
