// The general page: output and project folders, scene folders, the finish sound.

#include "vns_configuration.h"

#include "vns_configurationcommon.h"

#include <QAudioFormat>
#include <QAudioOutput>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>

using namespace VNConfigurationCommon;

namespace {

// The finish sound is our own tone, stored as the raw samples it was made
// in: 22,050 Hz, one channel, signed 16-bit little-endian.
QAudioFormat SoundFormat()
{
  QAudioFormat format;
  format.setSampleRate(22050);
  format.setChannelCount(1);
  format.setSampleSize(16);
  format.setCodec(QStringLiteral("audio/pcm"));
  format.setByteOrder(QAudioFormat::LittleEndian);
  format.setSampleType(QAudioFormat::SignedInt);
  return format;
}

} // namespace

void VNConfiguration::SelectRenderOutputPath()
{
  auto* button = qobject_cast<QPushButton*>(sender());
  QLineEdit* target = nullptr;
  if (button && button == btnSavePath)
    target = lneSavePath;
  else if (button && button == btnProDir)
    target = lneProDir;
  if (!target)
    return;
  QString strFolder = ChooseFolder(tr("Select directory"));
  if (!strFolder.isEmpty() && QFileInfo(strFolder).isDir()) {
    // A root keeps its slash: "/" without it would be no folder at all.
    if (strFolder.endsWith(QLatin1Char('/')) && strFolder.size() > 1)
      strFolder.chop(1);
    target->setText(strFolder);
  }
  EnableApply();
}

void VNConfiguration::Finish(QString strFile)
{
  Q_UNUSED(strFile);
  if (!chkPlaySound || !chkPlaySound->isChecked())
    return;
  if (!m_pPlayer) {
    m_soundFile.close();
    m_soundFile.setFileName(QStringLiteral("%1/sound/kalimba.mp3").arg(ProgramFolder()));
    m_soundFile.open(QIODevice::ReadOnly);
    m_pPlayer = new QAudioOutput(SoundFormat());
    connect(m_pPlayer, SIGNAL(stateChanged(QAudio::State)), this, SLOT(handleStateChanged(QAudio::State)));
  }
  if (m_pPlayer->state() != QAudio::StoppedState && m_pPlayer->state() != QAudio::IdleState)
    return;
  if (!m_soundFile.isOpen() || !m_soundFile.seek(0)) {
    StopPlayer();
    return;
  }
  m_pPlayer->start(&m_soundFile);
  // Without an output device the player stops at once with an error: it
  // is freed here, as it would be when the sound ends.
  if (m_pPlayer && m_pPlayer->state() == QAudio::StoppedState && m_pPlayer->error() != QAudio::NoError)
    StopPlayer();
}

void VNConfiguration::handleStateChanged(QAudio::State newState)
{
  QAudioOutput* player = m_pPlayer;
  if (!player || (newState != QAudio::IdleState && player->error() == QAudio::NoError))
    return;
  // Not inside the player's own signal: the player goes once it has returned,
  // unless a new finish has started it again meanwhile.
  QTimer::singleShot(0, this, [this, player]() {
    if (m_pPlayer == player && (player->state() == QAudio::IdleState || player->state() == QAudio::StoppedState))
      StopPlayer();
  });
}

void VNConfiguration::StopPlayer()
{
  if (!m_pPlayer)
    return;
  QAudioOutput* player = m_pPlayer;
  m_pPlayer = nullptr;
  player->disconnect(this);
  player->stop();
  m_soundFile.close();
  delete player;
}

void VNConfiguration::DeleteProDir()
{
  lneProDir->clear();
  EnableApply();
}

// ---------------------------------------------------------------------------
// Scene folders (the list helpers serve the cameras page too)

void VNConfiguration::BindListModel(QListView* view, QStringListModel* model, const QStringList& list)
{
  model->setStringList(list);
  view->setModel(model);
}

QStringList VNConfiguration::GetModelList(QStringListModel* model)
{
  QStringList list = model ? model->stringList() : QStringList();
  list.removeAll(QString());
  return list;
}

void VNConfiguration::InsertListRow(QListView* view, QStringListModel* model)
{
  const int row = view->currentIndex().isValid() ? view->currentIndex().row() : 0;
  model->insertRows(row, 1);
  const QModelIndex index = model->index(row);
  view->setCurrentIndex(index);
  view->edit(index);
}

void VNConfiguration::RemoveListRow(QListView* view, QStringListModel* model)
{
  const QModelIndex index = view->currentIndex();
  if (index.isValid())
    model->removeRows(index.row(), 1);
}

void VNConfiguration::InitMonitorPathList(const QStringList& list)
{
  if (!m_pMonitorModel)
    m_pMonitorModel = new QStringListModel(m_pForm);
  BindListModel(lvwMonitorPath, m_pMonitorModel, list);
  lvwMonitorPath->setStyleSheet(QStringLiteral("font: 15px"));
  lvwMonitorPath->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QStringList VNConfiguration::GetMonitorPathList() const
{
  return GetModelList(m_pMonitorModel);
}

void VNConfiguration::UpdateMonitorPath()
{
  if (!m_pMonitorModel)
    return;
  QStringList list = GetMonitorPathList();
  const QString strFolder = ChooseFolder(Tr("Select Monitor path"));
  if (strFolder.isEmpty() || !QFileInfo(strFolder).isDir())
    return;
  if (list.size() >= 2 || list.contains(strFolder))
    return;
  list.append(strFolder);
  m_pMonitorModel->setStringList(list);
  EnableApply();
}

void VNConfiguration::DeleteMonitorPath()
{
  if (m_pMonitorModel)
    RemoveListRow(lvwMonitorPath, m_pMonitorModel);
  EnableApply();
}
