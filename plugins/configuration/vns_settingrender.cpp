/*
 * Asks for the default render software on a form whose widgets are looked up by name, and reports
 * the answer through setDefaultRender. ShowDialog fills the boxes and records in m_nMode which
 * applications are being asked about; HandleApply later uses that mode to decide which boxes
 * count. HandleRemeberResponse arranges the buttons and the form's height for both states of the
 * check box. A form that lacks a widget leaves m_form null, and ShowDialog and RetranslateUi then
 * return at once.
 */
#include "vns_settingrender.h"

#include "vns_formtexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace {

const int FORM_WIDTH = 490;
const int FORM_HEIGHT = 241;
const int FORM_HEIGHT_TIPS = 294;

QString Tr(const char* text)
{
  return QCoreApplication::translate("QObject", text);
}

// The shown choices side by side on one line, each combo box right after its
// label, at the form's own widths (which fit their texts).
void PlaceChoices(std::initializer_list<QWidget*> widgets)
{
  // Widgets must come in label, box order, since the gap alternates: 6 after a label, 10 after a
  // box. With a label 50 wide and a box 120 wide, they start at 20 and 76, and the next label at
  // 206.
  int nLeft = 20;
  bool bLabel = true;
  for (QWidget* widget : widgets) {
    widget->move(nLeft, 100);
    nLeft += widget->width() + (bLabel ? 6 : 10);
    bLabel = !bLabel;
  }
}

} // namespace

VNSettingRender::VNSettingRender(QDialog* form) : m_form(form)
{
  lblMessage = form->findChild<QLabel*>(QStringLiteral("lblMessage"));
  lbl3dsMax = form->findChild<QLabel*>(QStringLiteral("lbl3dsMax"));
  lblMaya = form->findChild<QLabel*>(QStringLiteral("lblMaya"));
  lblTips = form->findChild<QLabel*>(QStringLiteral("lblTips"));
  cmb3dsMax = form->findChild<QComboBox*>(QStringLiteral("cmb3dsMax"));
  cmbMaya = form->findChild<QComboBox*>(QStringLiteral("cmbMaya"));
  btnOK = form->findChild<QPushButton*>(QStringLiteral("btnOK"));
  btnCancel = form->findChild<QPushButton*>(QStringLiteral("btnCancel"));
  btnClose = form->findChild<QPushButton*>(QStringLiteral("btnClose"));
  chkRemeber = form->findChild<QCheckBox*>(QStringLiteral("chkRemeber"));
  if (!lblMessage || !lbl3dsMax || !lblMaya || !lblTips || !cmb3dsMax || !cmbMaya || !btnOK || !btnCancel ||
      !btnClose || !chkRemeber) {
    // This comes before the connections, so an incomplete form never triggers the slots below.
    qCritical().noquote() << QStringLiteral("[com.vns.configuration] Form com.vns.defaultrender is incomplete");
    m_form = nullptr;
    return;
  }

  connect(btnClose, SIGNAL(clicked(bool)), this, SLOT(HandleDialogClose()));
  connect(btnOK, SIGNAL(clicked(bool)), this, SLOT(HandleApply()));
  connect(btnCancel, SIGNAL(clicked(bool)), this, SLOT(HandleDialogClose()));
  connect(chkRemeber, SIGNAL(clicked(bool)), this, SLOT(HandleRemeberResponse(bool)));

  lblTips->setWordWrap(true);
  lblTips->hide();
  chkRemeber->setChecked(false);
  RetranslateUi();
}

void VNSettingRender::RetranslateUi()
{
  if (!m_form)
    return;
  VNRetranslateForm(m_form, "VNDefaultRenderForm", {{"VNDefaultRenderForm", QT_TRANSLATE_NOOP("VNDefaultRenderForm", "Default render")}});
  lblMessage->setText(Tr("Please select your default render first!"));
  lbl3dsMax->setText(Tr("3ds Max"));
  lblMaya->setText(Tr("Maya"));
  btnCancel->setText(Tr("Cancel"));
  btnOK->setText(Tr("Ok"));
  lblTips->setText(Tr("Tips: Please change the software version in Version setting if you want change the default "
                      "software version."));
  chkRemeber->setText(Tr("Remember this option,don't prompt again."));
}

void VNSettingRender::ShowDialog(const VNParameters& hs3dsMax, const VNParameters& hsMaya, bool bSet3dsmax,
                                 bool bSetMaya)
{
  if (!m_form)
    return;
  // The form is reused, so items from an earlier question have to go first.
  cmb3dsMax->clear();
  cmbMaya->clear();
  for (auto it = hs3dsMax.constBegin(); it != hs3dsMax.constEnd(); ++it)
    cmb3dsMax->addItem(it.key(), it.value());
  for (auto it = hsMaya.constBegin(); it != hsMaya.constEnd(); ++it)
    cmbMaya->addItem(it.key(), it.value());

  // The boxes are already refilled here, but m_nMode keeps its earlier value.
  if (bSet3dsmax && bSetMaya)
    return;
  if (!bSet3dsmax && bSetMaya) {
    lbl3dsMax->show();
    cmb3dsMax->show();
    lblMaya->hide();
    cmbMaya->hide();
    PlaceChoices({lbl3dsMax, cmb3dsMax});
    // Mode 0 asks for 3ds Max only, 1 for Maya only and 2 for both.
    m_nMode = 0;
  } else if (bSet3dsmax && !bSetMaya) {
    lblMaya->show();
    cmbMaya->show();
    lbl3dsMax->hide();
    cmb3dsMax->hide();
    PlaceChoices({lblMaya, cmbMaya});
    m_nMode = 1;
  } else {
    for (QWidget* widget : std::initializer_list<QWidget*>{lbl3dsMax, cmb3dsMax, lblMaya, cmbMaya})
      widget->show();
    PlaceChoices({lbl3dsMax, cmb3dsMax, lblMaya, cmbMaya});
    m_nMode = 2;
  }
  // setChecked() does not emit clicked(), so the layout for the unticked state has to be applied
  // by a direct call.
  chkRemeber->setChecked(false);
  HandleRemeberResponse(false);
  m_form->show();
}

void VNSettingRender::HandleRemeberResponse(bool bSelect)
{
  // Ticking the box moves the buttons down by 50 and makes the form 53 taller, which leaves room
  // for the tips.
  const int nButtonTop = bSelect ? 250 : 200;
  lblTips->setVisible(bSelect);
  btnOK->move(FORM_WIDTH - 190, nButtonTop);
  btnCancel->move(FORM_WIDTH - 100, nButtonTop);
  // The form's size is fixed; each state fixes its own.
  m_form->setFixedSize(FORM_WIDTH, bSelect ? FORM_HEIGHT_TIPS : FORM_HEIGHT);
}

void VNSettingRender::HandleApply()
{
  const QString str3dsMax = cmb3dsMax->currentText();
  const QVariant var3dsMax = cmb3dsMax->currentData();
  const QString strMaya = cmbMaya->currentText();
  const QVariant varMaya = cmbMaya->currentData();
  // Both maps outlive one question, so they are emptied to keep an earlier answer out of this one.
  m_choice.clear();
  if (m_nMode == 0 || m_nMode == 2)
    m_choice.insert(str3dsMax, var3dsMax);
  if (m_nMode == 1 || m_nMode == 2)
    m_choice.insert(strMaya, varMaya);
  m_remember.clear();
  // The mode is the key and the tick its value: a Maya-only question with the box ticked gives {1:
  // true}.
  m_remember.insert(m_nMode, chkRemeber->checkState() != Qt::Unchecked);
  emit setDefaultRender(m_choice, m_remember);
  m_form->close();
}

void VNSettingRender::HandleDialogClose()
{
  // The QPointer turns null once the dialog is destroyed, so a late call does nothing.
  if (m_form)
    m_form->close();
}
