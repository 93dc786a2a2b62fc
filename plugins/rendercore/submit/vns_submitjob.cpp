// The job-description builders of the submit worker: each takes one copy of
// the worker's values and one snapshot of the render core's settings (taken
// under the render core's lock, so a settings change on the GUI thread never
// shows half-written), and hands the work to VNJobParams.

#include "vns_jobparams.h"
#include "vns_inikey.h"
#include "vns_rendercore.h"
#include "vns_submit.h"
#include "vns_winpath.h"

#include <QMutexLocker>
#include <QSettings>

namespace {

VNRenderCoreSettings SettingsSnapshot()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  return pCore ? pCore->Settings() : VNRenderCoreSettings();
}

} // namespace

VNJobInput VNSubmit::JobValues() const
{
  VNJobInput input;
  input.strSceneFile = m_strSceneFile;
  input.strRemoteScene = m_strRemoteScene;
  input.strProjectPath = m_strProjectPath;
  input.strOutputPath = m_strOutputPath;
  input.strAnalyzer = m_strAnalyzer;
  input.strGroupId = m_strGroupId;
  input.strCustomizedId = m_strCustomizedId;
  input.setDrives = m_setDrives;
  input.mapAnalyzeResult = m_mapAnalyzeResult;
  QMutexLocker locker(&m_mutexState);
  input.bSetArgument = m_bSetArgument;
  input.nStartFrame = m_nStartFrame;
  input.nEndFrame = m_nEndFrame;
  input.nWidth = m_nWidth;
  input.nHeight = m_nHeight;
  input.strOutputFmt = m_strOutputFmt;
  input.bPrerender = m_bPrerender;
  input.nCustomize = m_nCustomize;
  input.strCustomizeFrames = m_strCustomizeFrames;
  input.mapCameras = m_mapCameras;
  input.nFramesSubTask = m_nFramesSubTask;
  input.nFirstFrame = m_nFirstFrame;
  input.nSecondFrame = m_nSecondFrame;
  input.nThirdFrame = m_nThirdFrame;
  return input;
}

QVariantMap VNSubmit::BuildMaxParameters()
{
  const VNJobResult result =
    VNJobParams::BuildMaxParameters(JobValues(), SettingsSnapshot(), [this](const QString& strLine) { Log(strLine); });
  m_setDrives.unite(result.setRoots);
  return result.mapJob;
}

QVariantMap VNSubmit::BuildMayaParameters(const QVariantList& lstLayers)
{
  const VNJobResult result = VNJobParams::BuildMayaParameters(lstLayers, JobValues(), SettingsSnapshot(),
                                                              [this](const QString& strLine) { Log(strLine); });
  m_setDrives.unite(result.setRoots);
  return result.mapJob;
}

QByteArray VNSubmit::BuildArnoldParameters()
{
  return VNJobParams::BuildArnoldParameters(JobValues(), SettingsSnapshot(),
                                            [this](const QString& strLine) { Log(strLine); });
}

QString VNSubmit::RemoteCachePath(QString strPath)
{
  return VNJobParams::RemoteCachePath(strPath, m_setDrives, [this](const QString& strLine) { Log(strLine); });
}

QList<QVariant> VNSubmit::GetCamera(const QList<QVariant>& cameras, QString strFlag)
{
  return VNJobParams::GetCamera(cameras, strFlag, JobValues(), SettingsSnapshot());
}

QString VNSubmit::FindRenderName(QString strName) const
{
  return VNJobParams::FindRenderName(m_lstRenders, strName);
}

QString VNSubmit::FindSoftwareName(QString strText) const
{
  const QString strKey = QStringLiteral("vns.rendering/") + m_strSceneType;
  return VNJobParams::FindSoftwareName(m_pSettings->value(VNIniKey(*m_pSettings, strKey)).toStringList(), strText);
}

QString VNSubmit::ReadMayaProduct(QString strScene) const
{
  // The scene is named the Windows way; the file is read where it lies here.
  const QString strLocal = VNWinPath::Local(strScene);
  if (strLocal.isEmpty())
    return QString();
  return VNJobParams::ReadMayaProduct(strLocal);
}
