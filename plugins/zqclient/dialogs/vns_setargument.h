#pragma once

#include "vns_kregexp.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QWidget;

// The render arguments of one held upload: frames (a range or a customised
// expression), frames per task, output format, image size, the cameras of a
// 3ds Max scene or the render layers of a Maya scene, and three pre-render
// frames. Opened modally from the upload list; the edited arguments go back
// to the render core through setArgument.
class VNSetArgument : public QObject
{
  Q_OBJECT

public:
  explicit VNSetArgument(QWidget* pForm);
  ~VNSetArgument() override;

  void InitUi();

  // Frame sets (entry f is 1 when frame f is in the set).
  QByteArray CustomizeFrameSet(QString strFrames);
  QByteArray RangeFrameSet();
  void PickPrerenderFrames(int* pMiddle, int* pFirst, int* pLast, QString strFrames);

signals:
  void setArgument(QString strId, QVariantMap mapData);

public slots:
  void ChangeSkin(QString strSkin);
  void ChangeLanguage();
  void TriggerSetArgument();
  void TriggerArgumentOk();
  void HandleCellChanged(int row, int column);
  bool IsAllUnchecked(QTableWidget* tableWidget);
  void HandleCustomizeFrameChanged();
  void HandleCellClicked(int nRow, int nCol);
  void SetEditerDisable(bool enable);
  void HandleDialogClose();
  void HandleRadioButtonChanged();
  void ShowDefaultOrCustomize(int nIndex, bool bShow);
  void SaveRowData(QTableWidget* tableWidget, int nCurrentRow);
  void HandleTabChanged(int nIndex);
  void HandleChkPreRenderStateChanged(bool bChecked);
  bool IsCustomizePrerenderFrameAvailable(int nFrame);
  void CheckCustomizePrerenderFrame();
  void HandleDefaultFrameRangeChanged();

public:
  bool IsRangeValid();
  void ArrangeWidgets();
  void ResetTables();
  void FillCameraTable(QTableWidget* tableWidget, const QVariantMap& mapCameras);
  void FillLayerTable(QTableWidget* tableWidget, const QVariantList& lstLayers);
  void FillCameraBox(const QVariantList& lstCameras, QComboBox* comboBox);
  void Load3dsmaxArgument(const QVariantMap& mapArgument);
  void ShowFirstRow(QTableWidget* tableWidget);
  void LoadRowC(const QVariantMap& mapData);
  void LoadRowG(const QVariantMap& mapData);
  void DefaultPrerenderFramesC(int* pFirst, int* pMiddle, int* pLast, int nCustomize, const QString& strFrames);
  void DefaultPrerenderFramesG(int* pFirst, int* pMiddle, int* pLast, int nCustomize, const QString& strFrames);
  void ResetPrerenderFramesC(const QString& strFrames, int nCustomize);
  void ResetPrerenderFramesG(const QString& strFrames, int nCustomize);
  void SetPrerenderFramesC(int nFirst, int nMiddle, int nLast);
  void SetPrerenderFramesG(int nFirst, int nMiddle, int nLast);

private:
  // The widgets of one page; the CPU page is kind 0, the GPU page kind 1.
  struct Page
  {
    QWidget* tab = nullptr;
    QWidget* wgtTable = nullptr;
    QLabel* lblTableTag = nullptr;
    // What the table lists, which depends on the scene: its source text.
    const char* tableTag = "";
    QTableWidget* twtTable = nullptr;
    QWidget* wgtFrameRange = nullptr;
    QRadioButton* rabFrameRange = nullptr;
    QSpinBox* spbStartFrame = nullptr;
    QSpinBox* spbEndFrame = nullptr;
    QRadioButton* rabCustomizeFrame = nullptr;
    QLineEdit* lneCustomizeFrame = nullptr;
    QWidget* wgtPrerender = nullptr;
    QLabel* lblFramesPerTask = nullptr;
    QSpinBox* spbFramesPerTask = nullptr;
    QLabel* lblOutputFmt = nullptr;
    QComboBox* cmbOutputFmt = nullptr;
    QWidget* wgtCameras = nullptr;
    QLabel* lblCameras = nullptr;
    QComboBox* cmbCameras = nullptr;
    QCheckBox* chkPrerender = nullptr;
    QWidget* wgtPreRenderFrames = nullptr;
    QSpinBox* spbFirstFrame = nullptr;
    QSpinBox* spbSecondFrame = nullptr;
    QSpinBox* spbThirdFrame = nullptr;
  };

  bool InitCpuTab();
  bool InitGpuTab();
  bool FindPage(Page& page, QWidget* tab, const QString& strSuffix);
  void InitConnections();
  template <class T>
  T* Find(QWidget* parent, const QString& strName);

  Page& PageOf(int nKind) { return m_pages[nKind == 1 ? 1 : 0]; }
  int KindOf(QTableWidget* table) const;
  int KindAt(int nIndex) const;
  void LoadRow(int nKind, const QVariantMap& mapData);
  void LoadLayer(int nKind, const QVariantMap& mapLayer);
  void DefaultPrerenderFrames(int nKind, int* pFirst, int* pMiddle, int* pLast, int nCustomize,
                              const QString& strFrames);
  void ResetPrerenderFrames(int nKind, const QString& strFrames, int nCustomize);
  void SetPrerenderFrames(int nKind, int nFirst, int nMiddle, int nLast);
  void ShowFormat(QComboBox* comboBox, const QString& strFormat);
  // Checks the expression in the customise field of the page on display,
  // when that page is in customise mode: the flag and the accepted parts then
  // follow what the field holds, not what an earlier check left.
  void CheckShownExpression();
  // The pre-render frames wanted lie, in order, among the frames to render:
  // on the page on display and in every layer row.
  bool PrerenderFramesAvailable();
  void ConnectCustomizeFields(bool bConnect);
  void Message(const QString& strText);
  void Log(const QString& strText);

  QPointer<QWidget> m_pForm;
  QDialog* m_pDialog = nullptr;
  QTabWidget* tabSetArgument = nullptr;
  QPushButton* btnClose = nullptr;
  QPushButton* btnOk = nullptr;
  QLabel* lblJobName = nullptr;
  QWidget* tabCPU = nullptr;
  QWidget* tabGPU = nullptr;
  Page m_pages[2];
  QWidget* wgtImageSizeC = nullptr;
  QLabel* lblImageSizeC = nullptr;
  QLineEdit* lneImageWidthC = nullptr;
  QLineEdit* lneImageHeightC = nullptr;
  QLabel* lblCardNumberG = nullptr;
  QSpinBox* spbCardNumberG = nullptr;

  bool m_bShowImageSize = true;
  QString m_strSceneType;
  QVariantMap m_mapLayers;
  QString m_strOutputFmt;
  QStringList m_lstFormats;
  VNKRegExp m_regExp;
  bool m_bCustomizeValid = false;
  QStringList m_lstCustomizeParts;
  QString m_strToolTip;
  QString m_strInvalidRange;
  int m_arrCurrentRow[2] = {0, 0};
  int m_nCurrentKind = -1;
  int m_nCardNumber = 1;
};
