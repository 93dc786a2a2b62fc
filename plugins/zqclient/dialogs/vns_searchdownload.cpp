/*
 * Wires a form that asks for a job number to this object, which checks the input, emits it as a
 * signal and closes the form. The constructor looks the controls up once, and the other methods
 * test the pointers, so a form that lacks some still works with the rest.
 */
#include "vns_searchdownload.h"

#include <QAbstractButton>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>

VNSearchDownload::VNSearchDownload(QWidget* pForm) : QDialog(nullptr), m_pForm(pForm)
{
  lblJobNum = Find<QLabel>("lblJobNum");
  lblTips = Find<QLabel>("lblTips");
  lneJobNum = Find<QLineEdit>("lneJobNum");
  btnSearchDownload = Find<QAbstractButton>("btnSearchDownload");
  btnCancel = Find<QAbstractButton>("btnCancel");
  btnClose = Find<QAbstractButton>("btnClose");

  if (m_pForm) {
    if (btnCancel)
      connect(btnCancel, SIGNAL(clicked()), m_pForm, SLOT(close()));
    if (btnClose)
      connect(btnClose, SIGNAL(clicked()), m_pForm, SLOT(close()));
  }
  if (btnSearchDownload)
    connect(btnSearchDownload, SIGNAL(clicked()), this, SLOT(onSearchDownloadTask()));

  ChangeLanguage();
}

void VNSearchDownload::ChangeLanguage()
{
  if (lblJobNum)
    lblJobNum->setText(QObject::tr("Job Id"));
  if (lblTips)
    lblTips->setText(QObject::tr("Please input the task job number which you search for: "));
  if (btnSearchDownload)
    btnSearchDownload->setText(QObject::tr("Search"));
  if (btnCancel)
    btnCancel->setText(QObject::tr("Cancel"));
}

// Leaves a warning in the log for a missing control and returns null, which the callers test for.
template <class T>
T* VNSearchDownload::Find(const char* name) const
{
  T* widget = m_pForm ? m_pForm->findChild<T*>(QLatin1String(name)) : nullptr;
  if (!widget)
    qWarning().noquote() << QStringLiteral("[com.vns.zqclient] The find-in-downloads form has no %1")
                                .arg(QLatin1String(name));
  return widget;
}

void VNSearchDownload::Show()
{
  if (m_pForm)
    m_pForm->show();
}

void VNSearchDownload::onSearchDownloadTask()
{
  const QString strJobNum = lneJobNum ? lneJobNum->text().trimmed() : QString();
  // Without a number nothing is emitted and the form stays open, with the cursor in the field and
  // a tooltip that says what is needed.
  if (strJobNum.isEmpty()) {
    if (lneJobNum) {
      lneJobNum->setFocus();
      lneJobNum->setToolTip(QStringLiteral("Please input job number!"));
    }
    return;
  }
  emit sigSearchDownloadTask(strJobNum);
  if (m_pForm)
    m_pForm->close();
}
