// The two panels around the job list: the search panel (a window of its own)
// and the navigation panel at the left of the main form.
#include "vns_zqclient_p.h"

#include "vns_communicationinterface.h"
#include "vns_group.h"
#include "vns_search.h"

#include <QAbstractButton>
#include <QDialog>

// Made before the form's widgets are looked up, as the search form needs
// nothing of them.
void VNZqClientPrivate::CreateSearchPanel()
{
  // Without its form no panel is made, and a second call keeps the one that exists.
  if (!m_pSearchForm || m_pSearch)
    return;
  m_pSearch = new VNSearch(m_pSearchForm);
  // As parent, the window deletes the panel along with itself.
  m_pSearch->setParent(this);
  m_pSearch->InitUi();
}

void VNZqClientPrivate::CreateNavigationPanel()
{
  if (m_pGroup || !m_pMainForm)
    return;
  // The cast gives null when the input form is gone or is no QDialog.
  m_pGroup = new VNGroup(m_pMainForm, m_pMainForm->findChild<QWidget*>(QStringLiteral("wgtGroup")),
                         qobject_cast<QDialog*>(m_pInputDialogForm.data()));
  m_pGroup->setParent(this);
  m_pGroup->InitUi();
  // Runs only if CreateSearchPanel came first.
  if (m_pSearch)
    m_pSearch->Update();
}

void VNZqClientPrivate::WireJobPanels()
{
  // Both panels must exist by now: one created later would stay unconnected.
  if (m_pSearch) {
    Connect(btnSearch, SIGNAL(clicked()), m_pSearch, SLOT(Show()));
    // The map goes by non-const reference, so the slot works on the sender's own map; a queued
    // connection could not carry it.
    Connect(m_pSearch, SIGNAL(search(QVariantMap&)), this, SLOT(SearchJob(QVariantMap&)));
    Connect(m_services.pCommunication, SIGNAL(ProjectListResponse(int, QVariantMap)), m_pSearch,
            SLOT(TriggerProjectListResponse(int, QVariantMap)));
  }
  if (m_pGroup) {
    Connect(m_pGroup, SIGNAL(condition(QVariantMap)), this, SLOT(Condition(QVariantMap)));
    Connect(m_pGroup, SIGNAL(downloadStatus(int)), this, SLOT(DownloadStaus(int)));
    Connect(m_pGroup, SIGNAL(downloadListStatus(int)), this, SLOT(DownloadListStaus(int)));
    Connect(this, SIGNAL(login(QString, QString, QString, QString)), m_pGroup,
            SLOT(Login(QString, QString, QString, QString)));
  }
}

void VNZqClientPrivate::ChangeJobPanelsSkin(const QString& strSkin)
{
  // A panel whose form was missing stays null, so each is tested on its own.
  if (m_pSearch)
    m_pSearch->ChangeSkin(strSkin);
  if (m_pGroup)
    m_pGroup->ChangeSkin(strSkin);
}

void VNZqClientPrivate::RetranslateJobPanels()
{
  if (m_pGroup)
    m_pGroup->ChangeLanguage();
  if (m_pSearch)
    m_pSearch->ChangeLanguage();
}

void VNZqClientPrivate::CloseSearchPanel()
{
  if (m_pSearch)
    m_pSearch->Close();
}

void VNZqClientPrivate::TakeGroupCondition()
{
  // On a page other than index 3 the conditions stay as they are.
  if (!m_pGroup || m_pGroup->CurrentIndex() != 3)
    return;
  const QVariantMap mapGroup = m_pGroup->GetCondition();
  // A missing "job_tag" reads as empty too. Picking tag "a" nests the panel's whole map under
  // "group"; clearing it removes that entry, so the old filter does not linger.
  if (mapGroup.value(QStringLiteral("job_tag")).toString().isEmpty())
    m_mapCondition.remove(QStringLiteral("group"));
  else
    m_mapCondition.insert(QStringLiteral("group"), mapGroup);
}
