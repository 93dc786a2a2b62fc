#pragma once

#include <QList>
#include <QMap>
#include <QObject>

class QLabel;
class QPushButton;
class QStackedWidget;
class QWidget;

// The first-run welcome window: four full-size pictures stepped through with
// "Next" or the page buttons, left with the close button or "Finished".
// It lays the form out relative to the primary screen.
class VNWelcomPage : public QObject
{
  Q_OBJECT

public:
  explicit VNWelcomPage(QWidget* form);

  void ShowWelcome();
  // Sets the texts in the current language.
  void RetranslateUi();

  int PageWidth() const { return m_nPageWidth; }
  int PageHeight() const { return m_nPageHeight; }

signals:
  void ShowMainWindow();

public slots:
  void HandleWidgetCloseResponse();
  void HandleButtonPageResponse();
  void HandLeButtonNextResponse();
  void HandleIndexChanged(int nIndex);

private:
  void ShowPicture(int nIndex);

  QWidget* m_form = nullptr;
  QWidget* m_wgtPages[4] = {};
  QList<QLabel*> m_pictures;
  bool m_pictureShown[4] = {};
  QPushButton* m_btnPages[4] = {};
  QPushButton* m_btnClose = nullptr;
  QPushButton* m_btnNext = nullptr;
  QStackedWidget* m_stackedWidget = nullptr;
  QMap<int, QPushButton*> m_buttonByPage;
  QMap<QPushButton*, int> m_pageByButton;
  QString m_strSelectedStyle;
  QString m_strNormalStyle;
  int m_nCurrentPage = 0;
  int m_nPageWidth = 0;
  int m_nPageHeight = 0;
};
