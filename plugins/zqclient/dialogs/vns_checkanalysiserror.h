#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantHash>

class QDialog;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;
class QWidget;

// What the analysis of a scene found wrong: the files it needs that are not
// there and, for Maya scenes, the wrong render layers. The user adds the
// files and rechecks them, then lets the held upload go on; the render core
// learns which of the files exist now.
class VNCheckAnalysisError : public QObject
{
  Q_OBJECT

public:
  explicit VNCheckAnalysisError(QWidget* pForm);

  // 3ds Max and monitor-folder (.ass) scenes: the missing files only.
  Q_INVOKABLE void ShowMaxAnalyzeErrorDialog(QMap<QString, QVariant> mapAnalysisResult, QString strId);
  Q_INVOKABLE void ShowMayaAnalyzeErrorDialog(QMap<QString, QVariant> mapAnalysisResult, QString strId);
  Q_INVOKABLE void RecheckLackedFiles(QStringList lstFiles);
  // Sets the dialog's texts in the current language, the shown message too.
  void ChangeLanguage();

  // Path to 1 (there now) or 0 (still missing), by the last rechecks.
  Q_INVOKABLE QVariantHash LackedFileStates() const { return m_hsLackedFileStates; }

protected slots:
  void HandleDialogClose();
  void HandleRecheckResponse();
  void HandleResubmitResponse();
  void HandleListWidgetChanged(QListWidgetItem* item);
  void HandleTabChanged(int nIndex);

private:
  void FindWidgets();
  void ConnectSignals();
  void SetTexts();
  void SetTabTitles();
  static QString ShownPath(const QString& strListed);
  void FillList(QListWidget* list, const QStringList& texts);
  void ShowLackedFiles(const QStringList& lstFiles, const QString& strMessage);
  void ShowLayerErrorState();

  QPointer<QDialog> m_pForm;
  QPushButton* btnClose = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnRecheck = nullptr;
  QPushButton* btnSubmit = nullptr;
  QLabel* lblMessage = nullptr;
  QLabel* lblTips = nullptr;
  QListWidget* lwtLackedFiles = nullptr;
  QListWidget* lwtLayerError = nullptr;
  QTabWidget* tbwContainer = nullptr;
  QWidget* tabLackedFiles = nullptr;
  QWidget* tabLayerError = nullptr;
  QString m_strId;
  QVariantHash m_hsLackedFileStates;
  QStringList m_lstStillLacked;
  QString m_strLackedMessage;
  QString m_strLayerMessage;
  QString m_strNoneLacked;
};
