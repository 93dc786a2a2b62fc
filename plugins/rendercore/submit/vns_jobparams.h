#pragma once

#include "vns_framesettings.h"
#include "vns_rendercoresettings.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// What the job builders read of a submit worker, copied in one go so that
// they run without the worker, its thread or any service.
struct VNJobInput
{
  QString strSceneFile;      // the local scene path
  QString strRemoteScene;    // the scene's path on the service
  QString strProjectPath;    // the remote scene folder
  QString strOutputPath;     // the remote output folder
  QString strAnalyzer;       // the default analyzer
  QString strGroupId;
  QString strCustomizedId;   // customized type 1: the text between the path's first two "-"
  QSet<QString> setDrives;   // the worker's root set so far
  bool bSetArgument = false; // the user's arguments win over the analysis
  // The submit arguments.
  int nStartFrame = 0;
  int nEndFrame = 0;
  int nWidth = 0;
  int nHeight = 0;
  QString strOutputFmt;
  bool bPrerender = false;
  int nCustomize = 0;
  QString strCustomizeFrames;
  QVariantMap mapCameras; // 3ds Max: camera name -> {"width", "height", "selected"}
  int nFramesSubTask = 1;
  int nFirstFrame = -1000;
  int nSecondFrame = -1000;
  int nThirdFrame = -1000;
  QVariantMap mapAnalyzeResult;
};

// A built job description and the roots its paths added to the worker's
// root set.
struct VNJobResult
{
  QVariantMap mapJob;
  QSet<QString> setRoots;
};

// The job descriptions of a submission ("job" of the submit request) for
// 3ds Max scenes, Maya scenes (one per layer list) and Arnold scene files.
// They read a copy of the worker's values and one snapshot of the render
// core's settings; their log lines go to the sink the caller gives.
class VNJobParams
{
public:
  using LogSink = VNFrameSettings::LogSink;

  static VNJobResult BuildMaxParameters(const VNJobInput& input, const VNRenderCoreSettings& settings,
                                        const LogSink& log = LogSink());
  static VNJobResult BuildMayaParameters(const QVariantList& lstLayers, const VNJobInput& input,
                                         const VNRenderCoreSettings& settings, const LogSink& log = LogSink());
  // The JSON text, indented as QJsonDocument writes it, with the pool.
  static QByteArray BuildArnoldParameters(const VNJobInput& input, const VNRenderCoreSettings& settings,
                                          const LogSink& log = LogSink());

  // One map per distinct combination of layer settings.
  static QVariantList BuildMayaLayers(const QVariantList& lstLayers, const VNJobInput& input,
                                      const VNRenderCoreSettings& settings, const LogSink& log = LogSink());
  // Folds a layer into the first equal map of lstResult; bMerged tells
  // whether one took it.
  static void MergeLayer(const QString& strLayerName, QVariantList& lstResult, bool& bMerged,
                         const QString& strRenderer, const QString& strFrames, int nWidth, int nHeight,
                         bool bPrerender, const QList<int>& lstPreRenderFrames, const QVariantList& lstCameras,
                         bool bDefaultCamera);
  static void SamePreRenderFrames(const QVariantMap& mapLayer, const QList<int>& lstPreRenderFrames, bool& bSame);
  // The camera names to render: the customized id alone when customized
  // type 1 lists it among the account's cameras, else the names of the
  // entries whose strFlag is true.
  static QVariantList GetCamera(const QVariantList& cameras, const QString& strFlag, const VNJobInput& input,
                                const VNRenderCoreSettings& settings);
  // A local cache-file path as the service sees it; its drive or host root
  // joins setRoots, and a path without one keeps its name. Empty for a path
  // that climbs above its root.
  static QString RemoteCachePath(const QString& strPath, QSet<QString>& setRoots, const LogSink& log = LogSink());

  // The first element "A&B" of lstRenders whose B is strName (any case): A;
  // "file" when none is.
  static QString FindRenderName(const QStringList& lstRenders, const QString& strName);
  // The first element "A&B" of lstSoftware whose B contains strText: A; else
  // A of the last element; empty for an empty list.
  static QString FindSoftwareName(const QStringList& lstSoftware, const QString& strText);
  // The nine bytes of Maya's product text after "product" in a scene file.
  static QString ReadMayaProduct(const QString& strScene);
};
