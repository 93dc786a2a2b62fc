#pragma once

#include "vns_global.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class QDialog;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;

// Parent jobs: jobs of the job list wait (stopped) until every
// job chosen in this dialog has finished, then they are resumed. The
// relations live in the users file under "..parent" (children joined with
// "&" as key, one "<parent id>&<job type>" entry per parent as value), so
// they outlive the run; the parents are polled one relation a tick.
class VNSetParent : public QObject
{
  Q_OBJECT

public:
  VNSetParent(QWidget* pForm, QTableWidget* jobTable, QMap<int, QString> mapProgressStyle,
              QMap<int, QString> mapJobStatus);

  void InitUi();
  // Opens the dialog for the jobs of these rows of the job list, when all
  // of them wait or run; otherwise says why it does not open.
  void SetJobParent(const QList<int>& lstRows);
  // The poll's interval (1000 ms unless VNS_ZQCLIENT_PARENTPOLL_MS says otherwise).
  static int PollInterval();

signals:
  void getJobList(int nPage, QVariantMap mapCondition, int nFlage);
  void stopJobs(VNParameters parameters);
  void getJobInfo(VNParameters parameters);
  void recoverJobs(VNParameters parameters);

public slots:
  void ChangeSkin(QString strSkin);
  void ChangeLanguage();
  void TriggerSetParentOk();
  void ShowParenList(QVariantList lstJobs);
  QStringList GetCheckedItem();
  void GetJobInfo();
  void GetSettings(QString strServer, QString strToken, QString strUsername, QString strUserId);
  void TriggerJobInfoResponse(int nRet, QVariantMap mapData);

private:
  // The relation keys this account may act on: its own and those without an owner.
  QStringList OwnKeys() const;
  QStringList Parents(const QString& strKey) const;
  void SetStatusText(int nRow);
  void SetCostText(int nRow);

  QPointer<QDialog> m_pForm;
  QTableWidget* twtJobList = nullptr;
  QPushButton* btnCloseSetParent = nullptr;
  QPushButton* btnOkSetParent = nullptr;
  QLabel* lblSetParentFor = nullptr;
  QPointer<QTableWidget> m_pJobTable;
  QString m_strToken;
  QStringList m_lstPendingKeys;
  QTimer* m_pJobInfoTimer = nullptr;
  QMap<int, QString> m_mapProgressStyle;
  QMap<int, QString> m_mapJobStatus;
  QStringList m_lstFinishedParents;
  QString m_strUserId;
  QString m_strGroup;
  // Beside each relation: the account and server that made it.
  QString m_strOwnerGroup;
  QString m_strServer;
};
