#pragma once

#include "vns_global.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;

// The priority dialog on the form "com.vns.jobpriority": one job's type and
// name, and its render priority from 0 to 100 sent to the service.
class VNSetJobPriority : public QObject
{
  Q_OBJECT

public:
  explicit VNSetJobPriority(QWidget* pForm);

  void ShowDialog(VNParameters parameters);
  // Sets the dialog's texts in the current language.
  void ChangeLanguage();

signals:
  void RefreshJobList();

public slots:
  void HandleButtonOkResponse();
  void HandleDialogClose();
  void HandleSetJobPriorityResponse(int nRet, QVariantMap mapData);

private:
  QPointer<QWidget> m_pForm;
  QLabel* lblJobType = nullptr;
  QLabel* lblJobTypeV = nullptr;
  QLabel* lblJobName = nullptr;
  QLabel* lblJobNameV = nullptr;
  QLabel* lblJobPriority = nullptr;
  QSpinBox* spbJobPriority = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnClose = nullptr;
  VNParameters m_parameters;
  QString m_strJobId;
  QString m_strUsername;
  QString m_strToken;
};
