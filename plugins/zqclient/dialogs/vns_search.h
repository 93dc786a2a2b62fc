#pragma once

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QWidget;

// The job search panel: a frameless window on the form "com.vns.search" that
// turns its inputs into job-list conditions for the main window.
class VNSearch : public QObject
{
  Q_OBJECT

public:
  explicit VNSearch(QWidget* pForm);
  ~VNSearch() override;

  void InitUi();
  QWidget* Form() const { return m_pForm; }
  // The account signed out: its projects leave the box.
  void ForgetProjects();

signals:
  void search(QVariantMap& mapCondition);

public slots:
  void Update();
  void Show();
  void Close();
  void ClickSearch();
  void ClickReset();
  void UpdateTimeEditStatus();
  void ChangeSkin(QString strSkin);
  void ChangeLanguage();
  void TriggerProjectListResponse(int nRet, QVariantMap mapData);

private:
  void ClearInputs(void (*reset)(QComboBox*));
  void FillProjects();
  // Sets the range to its default; with bAll false only the times that still
  // hold the default they were given.
  void SetDefaultTimes(bool bAll);

  QPointer<QWidget> m_pForm;
  QVariantList m_lstProjects;
  QMap<int, QString> m_mapStatusTexts;
  QSettings* m_pSettings = nullptr;
  // The default each time edit was given last.
  QHash<QDateTimeEdit*, QDateTime> m_mapDefaultTimes;

  QLabel* lblJobID = nullptr;
  QLabel* lblJobName = nullptr;
  QLabel* lblJobType = nullptr;
  QLabel* lblJobStatus = nullptr;
  QLabel* lblProjectName = nullptr;
  QLabel* lblBusinessType = nullptr;
  QLabel* lblSearchTitle = nullptr;
  QCheckBox* checkBox_startTimeRange = nullptr;
  QCheckBox* checkBox_endTimeRange = nullptr;
  QLineEdit* lneJobId = nullptr;
  QLineEdit* lneJobName = nullptr;
  QComboBox* cmbJobType = nullptr;
  QComboBox* cmbJobStatus = nullptr;
  QComboBox* cmbProjectName = nullptr;
  QComboBox* cmbBusinessType = nullptr;
  QDateTimeEdit* dteStartTimeLower = nullptr;
  QDateTimeEdit* dteStartTimeUpper = nullptr;
  QDateTimeEdit* dteEndTimeLower = nullptr;
  QDateTimeEdit* dteEndTimeUpper = nullptr;
  QPushButton* btnCloseSearch = nullptr;
  QPushButton* btnSearchJob = nullptr;
  QPushButton* btnReset = nullptr;
};
