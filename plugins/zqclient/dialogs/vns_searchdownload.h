#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QLabel;
class QLineEdit;

// Find in downloads: asks for a job number and hands it, trimmed, to the
// main window, which shows that job's download task. The window the user
// sees is the form "com.vns.searchdownload"; this dialog object only drives
// it and is never shown itself.
class VNSearchDownload : public QDialog
{
  Q_OBJECT

public:
  explicit VNSearchDownload(QWidget* pForm);

  void Show();
  // The form's texts in the current language; called again on each switch.
  void ChangeLanguage();

signals:
  void sigSearchDownloadTask(QString strJobNum);

public slots:
  void onSearchDownloadTask();

private:
  template <class T>
  T* Find(const char* name) const;

  QPointer<QWidget> m_pForm;
  QLabel* lblJobNum = nullptr;
  QLabel* lblTips = nullptr;
  QLineEdit* lneJobNum = nullptr;
  QAbstractButton* btnSearchDownload = nullptr;
  QAbstractButton* btnCancel = nullptr;
  QAbstractButton* btnClose = nullptr;
};
