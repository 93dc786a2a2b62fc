#pragma once

#include "vns_global.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class QTableWidget;
class VNCommunicationInterface;
class QWidget;

// View 3 of the main window: one job's settings as label/value pairs, or its
// frames a page of 20 at a time, on the shared table "twtTaksDetails".
class VNTaskDetails : public QObject
{
  Q_OBJECT

public:
  VNTaskDetails(QWidget* pMainForm, QTableWidget* pTable);

  void InitUi();
  // The job's number and name as the job list shows them: the frame list
  // names its job with them.
  void SetShownJob(const QString& strNumber, const QString& strName);
  // Sign-out: no job, account or page of the last one stays, shown or asked
  // for; the view is empty until the next job is shown.
  void Forget();
  void ShowJobDetail(VNParameters parameters);
  void ShowFrameList(VNParameters parameters, int nPage);
  void GetFrames(int nPage);
  void SkipFrames(const QStringList& lstFrameIds);
  void ResetFrames(const QStringList& lstFrameIds);

  // The view in the window's language: the frame list's titles, states and
  // costs where they stand (the checks stay), the job's settings again.
  void ChangeLanguage();

  // True while the view switches to show a reply: no re-check then.
  bool IsSwitching() const { return m_bSwitching; }

  static QString FrameStatusText(int nStatus);
  // The text from the "/" that ends the first "studio_..." folder name.
  static QString ShortenedPath(const QString& strPath);

public slots:
  void HandleJobDetailRepsponse(int nRet, QVariantMap mapData);
  void HandleFramesDetailResponse(int nRet, QVariantMap mapData);
  void HandleSkipFramesResponse(int nRet, QVariantMap mapData);
  void HandleResetFramesResponse(int nRet, QVariantMap mapData);

private:
  void ConnectSignals();
  void FillJobDetail(const QVariantMap& mapJob);
  void InitFrameTable();
  void SetFrameTitles();
  // A frame's cost as the list shows it: its price and unit, or that it is
  // not settled yet.
  QString CostText(const QVariant& price, const QString& strUnit) const;
  void FillFrameTable(const QVariantList& lstFrames);
  void SetJobProperties();
  // text: the untranslated title, as marked for the translator.
  void SetTabText(const char* text);
  void SwitchToView();
  using FrameRequest = int (VNCommunicationInterface::*)(const QVariant&, const VNParameters&);
  void SendFrameIds(const QStringList& lstFrameIds, FrameRequest request);

  QWidget* m_pMainForm = nullptr;
  QPointer<QTableWidget> m_pTable;
  QString m_strUsername;
  QString m_strToken;
  QString m_strJobId;
  QString m_strJobType;
  QString m_strJobNumber;
  QString m_strJobName;
  QVariantMap m_mapExtraData;
  // The job whose settings the view shows; empty while it shows frames.
  QVariantMap m_mapShownJob;
  bool m_bFrames = false;
  int m_nTotalFrames = 0;
  int m_nCurrentPage = 0;
  bool m_bSwitching = false;
  QMap<QString, QString> m_mapCostUnits;
};
