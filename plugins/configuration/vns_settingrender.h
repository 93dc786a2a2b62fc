#pragma once

#include "vns_global.h"

#include <QMap>
#include <QObject>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QPushButton;

// The question on the first drop of a scene whose default render software
// the account has not confirmed: one choice per application, and whether to
// ask again.
class VNSettingRender : public QObject
{
  Q_OBJECT

public:
  explicit VNSettingRender(QDialog* form);

  // Fills and shows the dialog; a flag that is true means no question for
  // that application. Both true: nothing is shown.
  void ShowDialog(const VNParameters& hs3dsMax, const VNParameters& hsMaya, bool bSet3dsmax, bool bSetMaya);
  // Sets every text in the current language.
  void RetranslateUi();

signals:
  void setDefaultRender(QVariantHash hsDefaultRender, QMap<int, bool> mapRemeber);

public slots:
  void HandleApply();
  void HandleDialogClose();
  void HandleRemeberResponse(bool bSelect);

private:
  QPointer<QDialog> m_form;
  QLabel* lblMessage = nullptr;
  QLabel* lbl3dsMax = nullptr;
  QLabel* lblMaya = nullptr;
  QLabel* lblTips = nullptr;
  QComboBox* cmb3dsMax = nullptr;
  QComboBox* cmbMaya = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnClose = nullptr;
  QCheckBox* chkRemeber = nullptr;
  VNParameters m_choice;
  QMap<int, bool> m_remember;
  int m_nMode = -1;
};
