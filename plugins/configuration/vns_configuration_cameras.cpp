// The cameras page.

#include "vns_configuration.h"

#include <QListView>
#include <QPushButton>
#include <QStringListModel>

void VNConfiguration::InitCameraList(const QStringList& list)
{
  if (!m_pCameraModel)
    m_pCameraModel = new QStringListModel(m_pForm);
  BindListModel(lvwCameras, m_pCameraModel, list);
  lvwCameras->setStyleSheet(QStringLiteral("font: 20px"));
  lvwCameras->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
  // The list may be initialised more than once; without the unique connection a second run would
  // make one click insert two rows.
  connect(btnInsertCamera, SIGNAL(clicked(bool)), this, SLOT(InsertCamera()), Qt::UniqueConnection);
  connect(btnDeleteCamera, SIGNAL(clicked(bool)), this, SLOT(DeleteCamera()), Qt::UniqueConnection);
}

QStringList VNConfiguration::GetCameraList() const
{
  return GetModelList(m_pCameraModel);
}

void VNConfiguration::SaveCameraList()
{
  // Before the list has been initialised there is nothing to save, and writing an empty one would
  // wipe the stored cameras.
  if (!m_pCameraModel)
    return;
  const QStringList cameras = GetCameraList();
  // The list without its blank rows goes back into the model, so the view shows just what is
  // stored.
  m_pCameraModel->setStringList(cameras);
  Write(m_nUsersHandle, AccountKey(QStringLiteral("cam")), cameras);
}

void VNConfiguration::InsertCamera()
{
  if (m_pCameraModel)
    InsertListRow(lvwCameras, m_pCameraModel);
}

void VNConfiguration::DeleteCamera()
{
  if (m_pCameraModel)
    RemoveListRow(lvwCameras, m_pCameraModel);
}
