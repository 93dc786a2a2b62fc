/*
 * Shows one job's type, name and priority in a prepared form and sends the priority the user sets.
 * The constructor looks the widgets up by object name and wires up the buttons and the service's
 * reply. ShowDialog has to run before Ok, because besides filling the form it stores the job id
 * and login data that the request carries. Ok sends the request and closes the form at once; the
 * outcome arrives later in HandleSetJobPriorityResponse, which asks for a fresh job list or shows
 * an error.
 */
#include "vns_setjobpriority.h"

#include "vns_communicationinterface.h"
#include "../vns_zqclient_p.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace {

QString Tr(const char* text)
{
  return QCoreApplication::translate("QObject", text);
}

template <class T>
T* FindIn(QWidget* form, const char* name)
{
  // Null when there is no form, or no child of that type and name in it, so the pointers are
  // tested before use.
  return form ? form->findChild<T*>(QLatin1String(name)) : nullptr;
}

} // namespace

VNSetJobPriority::VNSetJobPriority(QWidget* pForm) : m_pForm(pForm)
{
  lblJobType = FindIn<QLabel>(pForm, "lblJobType");
  lblJobTypeV = FindIn<QLabel>(pForm, "lblJobTypeV");
  lblJobName = FindIn<QLabel>(pForm, "lblJobName");
  lblJobNameV = FindIn<QLabel>(pForm, "lblJobNameV");
  lblJobPriority = FindIn<QLabel>(pForm, "lblJobPriority");
  spbJobPriority = FindIn<QSpinBox>(pForm, "spbJobPriority");
  btnOk = FindIn<QPushButton>(pForm, "btnOk");
  btnClose = FindIn<QPushButton>(pForm, "btnClose");
  if (btnClose)
    connect(btnClose, SIGNAL(clicked(bool)), this, SLOT(HandleDialogClose()));
  if (btnOk)
    connect(btnOk, SIGNAL(clicked(bool)), this, SLOT(HandleButtonOkResponse()));
  VNZqClientPrivate* window = VNZqClientPrivate::GetInstance();
  if (window && window->Services().pCommunication)
    connect(window->Services().pCommunication, SIGNAL(SetPriorityResponse(int, QVariantMap)), this,
            SLOT(HandleSetJobPriorityResponse(int, QVariantMap)));
  ChangeLanguage();
}

void VNSetJobPriority::ChangeLanguage()
{
  if (m_pForm)
    m_pForm->setWindowTitle(Tr("Job Priority"));
  // The strings are only marked here and translated in the loop. The context in the macro must
  // match the one Tr looks up, or the text stays untranslated.
  const QList<QPair<QWidget*, const char*>> texts{{lblJobType, QT_TRANSLATE_NOOP("QObject", "Job Type")},
                                                  {lblJobName, QT_TRANSLATE_NOOP("QObject", "Job Name")},
                                                  {lblJobPriority, QT_TRANSLATE_NOOP("QObject", "Job Priority")},
                                                  {btnOk, QT_TRANSLATE_NOOP("QObject", "Ok")},
                                                  {btnClose, QT_TRANSLATE_NOOP("QObject", "Close")}};
  for (const auto& text : texts) {
    // A cast of a null pointer gives null, so a widget the form lacks falls through both branches.
    if (auto* label = qobject_cast<QLabel*>(text.first))
      label->setText(Tr(text.second));
    else if (auto* button = qobject_cast<QPushButton*>(text.first))
      button->setText(Tr(text.second));
  }
}

void VNSetJobPriority::ShowDialog(VNParameters parameters)
{
  m_parameters = parameters;
  m_strJobId = parameters.value(QStringLiteral("id")).toString();
  m_strUsername = parameters.value(QStringLiteral("username")).toString();
  m_strToken = parameters.value(QStringLiteral("token")).toString();
  if (lblJobTypeV)
    lblJobTypeV->setText(parameters.value(QStringLiteral("jobtype")).toString());
  if (lblJobNameV)
    lblJobNameV->setText(parameters.value(QStringLiteral("jobname")).toString());
  if (spbJobPriority) {
    // The range has to come before the value: a new spin box runs from 0 to 99 and clamps, so a
    // priority of 100 would show as 99. A missing priority reads as 0.
    spbJobPriority->setRange(0, 100);
    spbJobPriority->setValue(parameters.value(QStringLiteral("jobpriority")).toInt());
  }
  if (m_pForm)
    m_pForm->show();
}

void VNSetJobPriority::HandleButtonOkResponse()
{
  VNZqClientPrivate* window = VNZqClientPrivate::GetInstance();
  if (window && window->Services().pCommunication) {
    const VNParameters request{{QStringLiteral("id"), m_strJobId},
                               {QStringLiteral("priority"), spbJobPriority ? spbJobPriority->value() : 0},
                               {QStringLiteral("username"), m_strUsername},
                               {QStringLiteral("token"), m_strToken}};
    window->Services().pCommunication->SetJobPriority(window->Services().nCommunicationInstance, request);
  }
  if (m_pForm)
    m_pForm->close();
}

void VNSetJobPriority::HandleDialogClose()
{
  if (m_pForm)
    m_pForm->close();
}

void VNSetJobPriority::HandleSetJobPriorityResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(mapData);
  // Any code but 200 counts as a failure. The message is handed over as a function, so its text is
  // translated when the window calls it.
  if (nRet == 200)
    emit RefreshJobList();
  else if (VNZqClientPrivate* window = VNZqClientPrivate::GetInstance())
    window->ShowMessage([] { return Tr("Set job priority fail, please try again!"); });
}
