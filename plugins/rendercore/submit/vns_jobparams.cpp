/*
 * Turns a job input, the scene's analysis values and the user's settings into the key/value maps
 * that describe a render job for 3ds Max, Maya or Arnold Standalone. The Max and Maya builders
 * fill the map inside a VNJobResult and gather in its setRoots the drives or hosts cut off the
 * paths they pass on, while the Arnold builder goes straight to JSON bytes. Maya takes two stages:
 * BuildMayaLayers makes one map per group of layers that render alike, and BuildMayaParameters
 * puts those maps under the scene-wide keys. Frame texts come from VNFrameSettings. Nothing is
 * remembered between calls, so the builders and lookups can be called in any order.
 */
#include "vns_jobparams.h"

#include "vns_splitter.h"
#include "vns_winpath.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QVector>

#include <cmath>

namespace {

// Compared exactly, case included. In BuildMayaLayers it decides both which frames-per-task
// setting a layer starts from and whether the layer's map gets a "gpuNum" of its own.
const QString REDSHIFT = QStringLiteral("redshift");

// The local scene's file name without its last suffix.
QString JobName(const QString& strScene)
{
  // "shot.v2.ma" gives "shot.v2": only the last dot counts. A name without a dot is kept whole.
  const QString strName = VNWinPath::FileName(strScene);
  const int nDot = strName.lastIndexOf(QLatin1Char('.'));
  return nDot < 0 ? strName : strName.left(nDot);
}

// An analysis value handed on as it is; a missing one counts as 0, as every
// missing value of a result does, rather than going out as null.
QVariant Passed(const QVariantMap& map, const QString& strKey)
{
  // The value keeps the type the analysis gave it, so a text stays a text, where the toInt and
  // toBool lookups of the builders would convert it.
  const QVariant value = map.value(strKey);
  return value.isValid() && !value.isNull() ? value : QVariant(0);
}

// Keeps counts taken from the settings usable as a divisor of work: 0 or a negative setting
// becomes 1. The frames per task typed in the arguments dialog do not pass through here and go out
// as they came.
int AtLeastOne(int nValue)
{
  return nValue > 0 ? nValue : 1;
}

// (a + b) / 2 truncated toward zero, without overflow near the int limits.
int Middle(int nA, int nB)
{
  // 1 and 10 give 5; -4 and 1 give -1, because -3 / 2 drops its fraction. The sum is taken in 64
  // bits, and the half of it fits an int again.
  return static_cast<int>((static_cast<qint64>(nA) + nB) / 2);
}

// A missing value or a text that is no number reads as 0.0. Infinity and NaN, for which JSON has
// no number, become 0.0 as well.
double Number(const QVariant& value)
{
  const double fValue = value.toDouble();
  return std::isfinite(fValue) ? fValue : 0.0;
}

// A timeout that is switched off goes out as 0 rather than as a left-out key, whatever number the
// settings still hold.
int TimeoutRemind(const VNRenderCoreSettings& settings)
{
  return settings.bEnableRenderTimeout ? settings.nRenderTimeout : 0;
}

// Both the switch and the membership in sltCameras are needed. When it holds, GetCamera answers
// with the customized id alone and the Maya builders send "renderDefaultCamera" as false, so the
// two have to go on asking the same question.
bool CameraOverride(const VNJobInput& input, const VNRenderCoreSettings& settings)
{
  return settings.bCustomizedType1 && settings.sltCameras.contains(input.strCustomizedId);
}

// Pre-render keys of a range (the general rule): the first frame, the
// second when it differs from the first, the third when it differs from
// both.
void InsertPreRenderFrames(QVariantMap& map, int nFirst, int nSecond, int nThird)
{
  // Frames 1, 5, 10 write three keys; 3, 3, 4 write the first and the third; 7, 7, 7 write the
  // first alone. Keys left out here are what SamePre later has to allow for when it compares
  // layers.
  map.insert(QStringLiteral("first_pre_frame"), nFirst);
  if (nSecond != nFirst)
    map.insert(QStringLiteral("second_pre_frame"), nSecond);
  if (nThird != nSecond && nThird != nFirst)
    map.insert(QStringLiteral("third_pre_frame"), nThird);
}

// Writes the frames in one of two forms, never both: the text, or the four single keys. FrameText
// never gives an empty text, so the single keys are for typed frames of which ParseFrameSettings
// kept no part, such as a text of commas only.
void InsertFrames(QVariantMap& map, const QString& strFrames, int nStart, int nEnd, int nStep, int nFramesPerTask)
{
  if (!strFrames.isEmpty()) {
    map.insert(QStringLiteral("frameSettings"), strFrames);
    return;
  }
  map.insert(QStringLiteral("startFrame"), nStart);
  map.insert(QStringLiteral("stopFrame"), nEnd);
  map.insert(QStringLiteral("byFrame"), nStep);
  map.insert(QStringLiteral("subTaskFrame"), nFramesPerTask);
}

// A Windows path's root ("//host" or the drive "C:") and the rest, both
// with "/" separators.
void SplitRoot(const QString& strWindows, QString& strRoot, QString& strRest)
{
  // "\\host\share\a" gives "//host" and "/share/a": the share stays with the rest, only the host
  // is the root. The search starts at 2 to step over the two leading backslashes; a bare "\\host"
  // is all root and leaves the rest empty.
  if (strWindows.startsWith(QLatin1String("\\\\"))) {
    const int nSlash = strWindows.indexOf(QLatin1Char('\\'), 2);
    strRoot = nSlash < 0 ? strWindows : strWindows.left(nSlash);
    strRest = nSlash < 0 ? QString() : strWindows.mid(nSlash);
  } else {
    // "D:\proj\shot" gives "D:" and "/proj/shot". The first two characters are taken unseen, so
    // the caller has to hand over a path in Windows form; an empty text gives two empty parts.
    strRoot = strWindows.left(2);
    strRest = strWindows.mid(2);
  }
  strRoot.replace(QLatin1Char('\\'), QLatin1Char('/'));
  strRest.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// What MergeLayer compares of a layer map, read from the map once.
struct MergeKey
{
  // The three flags tell a key that was left out from one that holds frame 0, since both read as 0
  // in the numbers below.
  bool bPrerender = false;
  bool bHasFirst = false;
  bool bHasSecond = false;
  bool bHasThird = false;
  int nFirst = 0;
  int nSecond = 0;
  int nThird = 0;
  int nWidth = 0;
  int nHeight = 0;
  // These three are the costly comparisons; Matches reaches them only after the numbers and the
  // pre-render frames agreed.
  QString strRenderer;
  QString strFrames;
  QVariantList lstCameras;
};

// Reads a finished layer map back instead of taking the builder's own variables, so the key
// mirrors what is really in the map, left-out pre-render keys included. A key the map lacks gives
// the type's empty value. Any new condition for merging needs a field here and a test in Matches.
MergeKey KeyOf(const QVariantMap& map)
{
  MergeKey key;
  key.bPrerender = map.value(QStringLiteral("prerender")).toBool();
  key.bHasFirst = map.contains(QStringLiteral("first_pre_frame"));
  key.bHasSecond = map.contains(QStringLiteral("second_pre_frame"));
  key.bHasThird = map.contains(QStringLiteral("third_pre_frame"));
  key.nFirst = map.value(QStringLiteral("first_pre_frame")).toInt();
  key.nSecond = map.value(QStringLiteral("second_pre_frame")).toInt();
  key.nThird = map.value(QStringLiteral("third_pre_frame")).toInt();
  key.nWidth = map.value(QStringLiteral("imgWidth")).toInt();
  key.nHeight = map.value(QStringLiteral("imgHeight")).toInt();
  key.strRenderer = map.value(QStringLiteral("renderType")).toString();
  key.strFrames = map.value(QStringLiteral("frameSettings")).toString();
  key.lstCameras = map.value(QStringLiteral("cameras")).toList();
  return key;
}

// The map's pre-render frames against a layer's, as far as the map has
// them: the first alone, the first with the second or with the third, or
// all three.
bool SamePre(const MergeKey& key, const QList<int>& lstFrames)
{
  // value() gives 0 for a position the list does not have, so a short list is compared as if
  // filled up with zeros.
  const int nFirst = lstFrames.value(0);
  const int nSecond = lstFrames.value(1);
  const int nThird = lstFrames.value(2);
  // InsertPreRenderFrames leaves out a frame that repeats an earlier one. A map that holds only
  // frame 7 is therefore compared on the first frame alone, and a map with first 3 and third 4 on
  // those two.
  if (key.bHasFirst && !key.bHasSecond && !key.bHasThird)
    return key.nFirst == nFirst;
  if (key.bHasFirst && key.bHasSecond && !key.bHasThird)
    return key.nFirst == nFirst && key.nSecond == nSecond;
  if (key.bHasFirst && !key.bHasSecond && key.bHasThird)
    return key.nFirst == nFirst && key.nThird == nThird;
  return key.nFirst == nFirst && key.nSecond == nSecond && key.nThird == nThird;
}

// Whether a layer folds into the map of key. All conditions must hold, so
// the cheap ones go first.
bool Matches(const MergeKey& key, const QString& strRenderer, const QString& strFrames, int nWidth, int nHeight,
             bool bPrerender, const QList<int>& lstPreRenderFrames, const QVariantList& lstCameras,
             bool bDefaultCamera)
{
  // Pre-render frames count only when pre-rendering is on for both sides. With bDefaultCamera,
  // which is the flag of the incoming layer and not of the map, the camera lists are not compared.
  // What is not listed here, such as padding or output prefix, does not keep layers apart: the map
  // goes on with the values of the layer that made it.
  return key.nWidth == nWidth && key.nHeight == nHeight && key.bPrerender == bPrerender &&
         (!bPrerender || SamePre(key, lstPreRenderFrames)) && key.strRenderer == strRenderer &&
         key.strFrames == strFrames && (bDefaultCamera || key.lstCameras == lstCameras);
}

// Joins the name with a comma: "a" and then "b" make "a,b", the form LayerGroups of the job
// matcher splits again. It expects a "layerId" to be there already, or the text would begin with a
// comma.
void AppendLayerId(QVariant& entry, const QString& strLayerName)
{
  // toMap hands out a copy, so the changed map has to be written back into the entry.
  QVariantMap map = entry.toMap();
  map.insert(QStringLiteral("layerId"), map.value(QStringLiteral("layerId")).toString() + QLatin1Char(',') + strLayerName);
  entry = map;
}

} // namespace

// ---------------------------------------------------------------- 3ds Max

QString VNJobParams::RemoteCachePath(const QString& strPath, QSet<QString>& setRoots, const LogSink& log)
{
  // The sink may be empty, and calling an empty std::function throws; each use is guarded for that
  // reason.
  if (log)
    log(QStringLiteral("xxxxxxxx: %1").arg(strPath));
  // An empty path means no cache file is named: the answer is empty and no root is recorded.
  if (strPath.isEmpty())
    return QString();
  // Refused before anything is cut or recorded: the caller gets an empty path and setRoots stays
  // as it was.
  if (VNWinPath::Escapes(strPath)) {
    if (log)
      log(QStringLiteral("cache path leads above its drive or share: %1").arg(strPath));
    return QString();
  }
  // "." and ".." are resolved and the separators made one kind before the
  // root is cut off; a relative path has no root to resolve against or cut
  // off, and keeps its name.
  const bool bRooted = VNWinPath::HasDrive(strPath) || VNWinPath::IsNetworkPath(strPath) ||
                       strPath.startsWith(QLatin1Char('/'));
  QString strRoot;
  QString strResult;
  if (bRooted) {
    SplitRoot(VNWinPath::Windows(strPath), strRoot, strResult);
    // The root is lost from the returned text, so it is handed back through the set.
    // "D:\maps\a.vrmap" returns "/maps/a.vrmap" and adds "D:"; a set lets several caches on one
    // drive count once.
    setRoots.insert(strRoot);
  } else {
    strResult = QString(strPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
  }
  if (log)
    log(QStringLiteral("xxxxxxxx: %1").arg(strResult));
  return strResult;
}

// Fills the map in three stretches: scene and render switches copied from the analysis, then step,
// cameras and frames, then the V-Ray keys, which other renderers never reach. The step has to be
// known before the frame text is made, so the time type is looked at before the frames.
VNJobResult VNJobParams::BuildMaxParameters(const VNJobInput& input, const VNRenderCoreSettings& settings,
                                            const LogSink& log)
{
  VNJobResult result;
  // A reference into result, so the early return for renderers other than V-Ray already carries
  // every key written up to there.
  QVariantMap& job = result.mapJob;
  const QVariantMap& analysis = input.mapAnalyzeResult;
  // A value the analysis lacks reads as false or 0, so these keys are present in every Max job.
  auto boolOf = [&analysis](const char* key) { return analysis.value(QLatin1String(key)).toBool(); };
  auto intOf = [&analysis](const char* key) { return analysis.value(QLatin1String(key)).toInt(); };

  job.insert(QStringLiteral("tag"), input.strGroupId);
  job.insert(QStringLiteral("guid"), input.strAnalyzer);
  job.insert(QStringLiteral("sceneFile"), input.strRemoteScene);
  job.insert(QStringLiteral("projectDirectory"), input.strProjectPath);
  job.insert(QStringLiteral("renderOutput"), input.strOutputPath);
  job.insert(QStringLiteral("doAnalysis"), true);
  job.insert(QStringLiteral("jobName"), JobName(input.strSceneFile));
  const QString strRenderer = analysis.value(QStringLiteral("renderer")).toString();
  job.insert(QStringLiteral("renderType"), strRenderer);
  job.insert(QStringLiteral("imgFormat"), input.strOutputFmt.isEmpty() ? QStringLiteral("jpg") : input.strOutputFmt);
  job.insert(QStringLiteral("atmospherics"), boolOf("rendAtmosphere"));
  job.insert(QStringLiteral("effects"), boolOf("renderEffects"));
  job.insert(QStringLiteral("displacement"), boolOf("renderDisplacements"));
  job.insert(QStringLiteral("videoColorCheck"), boolOf("rendColorCheck"));
  job.insert(QStringLiteral("renderToFields"), boolOf("rendFieldRender"));
  job.insert(QStringLiteral("renderHidden"), boolOf("rendHidden"));
  job.insert(QStringLiteral("areaLights"), boolOf("rendSimplifyAreaLights"));
  job.insert(QStringLiteral("forceTwoSided"), boolOf("rendForce2Side"));
  job.insert(QStringLiteral("superBlack"), boolOf("rendSuperBlack"));

  // The time type decides the step and the keys that describe the frames.
  int nStep = 1;
  const QVariant varNth = analysis.value(QStringLiteral("rendNThFrame"));
  // A missing value counts as 1 here, not as 0 the way Passed would have it: with a step of 0, a
  // frame typed as "7" would become a part that ParseFrameSettings drops.
  const int nNth = varNth.isValid() && !varNth.isNull() ? varNth.toInt() : 1;
  // Only types 2, 3 and 4 take over the step from the analysis; the others keep 1. Type 1 is the
  // one that may be cut into blocks, type 4 the one that also sends its list of picked frames as
  // text.
  switch (intOf("rendTimeType")) {
  case 1: {
    const bool bSplit = boolOf("splitRender");
    job.insert(QStringLiteral("splitRender"), bSplit);
    // The block and pixel sizes go out only with the split itself; without it "splitRender" is
    // still sent, as false.
    if (bSplit) {
      job.insert(QStringLiteral("splitBlock"), Passed(analysis, QStringLiteral("splitBlock")));
      job.insert(QStringLiteral("splitPixel"), Passed(analysis, QStringLiteral("splitPixel")));
    }
    break;
  }
  case 2:
  case 3:
    nStep = nNth;
    break;
  case 4:
    job.insert(QStringLiteral("rendPickupFrames"), analysis.value(QStringLiteral("rendPickupFrames")).toString());
    nStep = nNth;
    break;
  default:
    break;
  }

  QVariantList lstCameras;
  for (auto it = input.mapCameras.cbegin(); it != input.mapCameras.cend(); ++it) {
    QVariantMap camera = it.value().toMap();
    // An entry without a "selected" value counts as not selected.
    if (!camera.value(QStringLiteral("selected")).toBool())
      continue;
    // The name lives in the key of mapCameras, not necessarily in the entry, so it is added to the
    // copy that is sent. Max cameras go out as whole maps, where GetCamera gives Maya plain names.
    camera.insert(QStringLiteral("cameraName"), it.key());
    lstCameras.append(camera);
  }
  // With no camera selected the key is left out altogether instead of being sent as an empty list.
  if (!lstCameras.isEmpty())
    job.insert(QStringLiteral("cameras"), lstCameras);
  job.insert(QStringLiteral("imgWidth"), input.nWidth);
  job.insert(QStringLiteral("width"), input.nWidth);
  job.insert(QStringLiteral("imgHeight"), input.nHeight);
  job.insert(QStringLiteral("height"), input.nHeight);

  bool bPrerender = false;
  int nFramesPerTask = 1;
  QString strFrames;
  int nFirst = 0;
  int nSecond = 0;
  int nThird = 0;
  // Values from the arguments dialog replace the settings as a whole: pre-render switch, frames
  // per task and the three pre-render frames all come from the same side and are not mixed.
  if (input.bSetArgument) {
    bPrerender = input.bPrerender;
    nFramesPerTask = input.nFramesSubTask;
    if (input.nCustomize == 1) {
      strFrames = input.strCustomizeFrames;
      // Only the normalised text is wanted here; the marks are required by the call and dropped.
      // With a step of 1 and 5 frames per task, a typed "7" becomes "7-7x1a5".
      VNFrameSettings::Marks marks;
      VNFrameSettings::ParseFrameSettings(marks, nStep, nFramesPerTask, strFrames, log);
    } else {
      strFrames = VNFrameSettings::FrameText(input.nStartFrame, input.nEndFrame, nStep, nFramesPerTask);
    }
    nFirst = input.nFirstFrame;
    nSecond = input.nSecondFrame;
    nThird = input.nThirdFrame;
  } else {
    bPrerender = settings.bPrerender;
    nFramesPerTask = AtLeastOne(settings.nMaxCpuFramesTask);
    strFrames = VNFrameSettings::FrameText(input.nStartFrame, input.nEndFrame, nStep, nFramesPerTask);
    nFirst = input.nStartFrame;
    nThird = input.nEndFrame;
    // First and last must be set before. Frames 1 to 10 pre-render 1, 5 and 10.
    nSecond = Middle(nFirst, nThird);
  }

  if (bPrerender) {
    const bool bSingle =
      (input.nCustomize == 0 && nFirst >= 0 && nFirst == nThird && nSecond == nThird) ||
      (input.nCustomize == 1 && nFirst == nThird && nSecond == nThird);
    if (bSingle)
      job.insert(QStringLiteral("first_pre_frame"), nFirst);
    else
      InsertPreRenderFrames(job, nFirst, nSecond, nThird);
  }
  // For typed frames that left no part, the range of the input goes out as single keys instead.
  InsertFrames(job, strFrames, input.nStartFrame, input.nEndFrame, nStep, nFramesPerTask);
  job.insert(QStringLiteral("prerender"), bPrerender);
  job.insert(QStringLiteral("gammaCorrection"), boolOf("isGammaEnable"));
  job.insert(QStringLiteral("timeoutRemind"), TimeoutRemind(settings));

  // Looked for anywhere in the name and in any case, so a longer renderer name that holds it
  // passes too. Everything below is sent for V-Ray alone.
  if (!strRenderer.contains(QLatin1String("v_ray"), Qt::CaseInsensitive))
    return result;
  const bool bGi = boolOf("gi_on");
  job.insert(QStringLiteral("giOn"), bGi);
  // With global illumination off, "giOn" goes out as false and none of the engine keys are
  // written.
  if (bGi) {
    // The service spells the two multiplier keys this way.
    job.insert(QStringLiteral("primaryMultiplipe"), Number(analysis.value(QStringLiteral("gi_primary_multiplier"))));
    job.insert(QStringLiteral("secondaryMultiplipe"),
               Number(analysis.value(QStringLiteral("gi_secondary_multiplier"))));
    // The two engine numbers choose which groups of keys follow. Primary 0 with secondary 3 writes
    // the irradiance and the light cache keys; 2 for both writes the brute force keys once.
    const int nPrimary = intOf("gi_primary_type");
    const int nSecondary = intOf("gi_secondary_type");
    job.insert(QStringLiteral("primaryEngine"), nPrimary);
    job.insert(QStringLiteral("secondaryEngine"), nSecondary);
    // The irradiance map is asked for as primary engine only; the three groups below follow either
    // engine.
    if (nPrimary == 0) {
      job.insert(QStringLiteral("irradianceMode"), intOf("adv_irradmap_mode"));
      // Besides giving the path without its root, the call adds that root to result.setRoots. The
      // three cache paths of this block share that set.
      job.insert(QStringLiteral("irradianceParam"),
                 RemoteCachePath(analysis.value(QStringLiteral("adv_irradmap_loadFileName")).toString(),
                                 result.setRoots, log));
    }
    if (nPrimary == 1 || nSecondary == 1) {
      job.insert(QStringLiteral("photonMapMode"), intOf("photonMap_mode"));
      job.insert(QStringLiteral("photonMapParam"),
                 RemoteCachePath(analysis.value(QStringLiteral("photonMap_loadFileName")).toString(),
                                 result.setRoots, log));
    }
    if (nPrimary == 2 || nSecondary == 2) {
      job.insert(QStringLiteral("bruteBounces"), Passed(analysis, QStringLiteral("bruteBounces")));
      job.insert(QStringLiteral("bruteSubdivs"), Passed(analysis, QStringLiteral("bruteSubdivs")));
    }
    if (nPrimary == 3 || nSecondary == 3) {
      job.insert(QStringLiteral("lightMode"), intOf("lightcache_mode"));
      job.insert(QStringLiteral("lightSubdivs"), Passed(analysis, QStringLiteral("lightcache_subdivs")));
      job.insert(QStringLiteral("lightParam"),
                 RemoteCachePath(analysis.value(QStringLiteral("lightcache_loadFileName")).toString(),
                                 result.setRoots, log));
    }
  }
  job.insert(QStringLiteral("imageSampleType"), intOf("imageSampler_type"));
  job.insert(QStringLiteral("maxSubdivs"), intOf("adaptiveSubdivision_maxRate"));
  job.insert(QStringLiteral("minSubdivs"), intOf("adaptiveSubdivision_minRate"));
  job.insert(QStringLiteral("dontRenderImage"), boolOf("options_dontRenderImage"));
  job.insert(QStringLiteral("reflectionRefraction"), boolOf("options_reflectionRefraction"));
  // These two are passed with the type the analysis gave them, unlike the intOf and boolOf values
  // above.
  job.insert(QStringLiteral("frameBuffer"), Passed(analysis, QStringLiteral("frameBuffer")));
  job.insert(QStringLiteral("renderChannels"), Passed(analysis, QStringLiteral("renderChannels")));
  return result;
}

// ---------------------------------------------------------------- Maya

QVariantList VNJobParams::GetCamera(const QVariantList& cameras, const QString& strFlag, const VNJobInput& input,
                                    const VNRenderCoreSettings& settings)
{
  qDebug() << "customized type 1:" << settings.bCustomizedType1 << "cameras:" << settings.sltCameras;
  // The override wins over the list: the customized id is returned even when it is not among the
  // cameras given, and strFlag is not looked at.
  if (CameraOverride(input, settings))
    return QVariantList{input.strCustomizedId};
  QVariantList names;
  for (const QVariant& entry : cameras) {
    const QVariantMap camera = entry.toMap();
    // A camera that lacks the flag is left out. The order of the list is kept, which matters
    // because Matches compares camera lists element by element.
    if (camera.value(strFlag).toBool())
      names.append(camera.value(QStringLiteral("cameraName")).toString());
  }
  return names;
}

// Gives the comparison that Matches uses for a single layer map; it reads the whole map into a key
// for each call.
void VNJobParams::SamePreRenderFrames(const QVariantMap& mapLayer, const QList<int>& lstPreRenderFrames, bool& bSame)
{
  bSame = SamePre(KeyOf(mapLayer), lstPreRenderFrames);
}

// Folds one layer into the first map of lstResult that it matches, by adding its name there. When
// none matches, lstResult is unchanged and bMerged false, and it is for the caller to append a
// map. BuildMayaLayers runs the same search over stored keys, through the same Matches and
// AppendLayerId; a change to the rule belongs in those two so that both ways agree.
void VNJobParams::MergeLayer(const QString& strLayerName, QVariantList& lstResult, bool& bMerged,
                             const QString& strRenderer, const QString& strFrames, int nWidth, int nHeight,
                             bool bPrerender, const QList<int>& lstPreRenderFrames, const QVariantList& lstCameras,
                             bool bDefaultCamera)
{
  bMerged = false;
  // Taken by reference because AppendLayerId replaces the entry inside the list.
  for (QVariant& entry : lstResult) {
    if (Matches(KeyOf(entry.toMap()), strRenderer, strFrames, nWidth, nHeight, bPrerender, lstPreRenderFrames,
                lstCameras, bDefaultCamera)) {
      AppendLayerId(entry, strLayerName);
      bMerged = true;
      return;
    }
  }
}

// For each layer, first works out frames, size and cameras from the dialog's or the analysis's
// values, then looks for an earlier map that renders the same and adds the layer's name to it, and
// only failing that builds a map of its own. The result can therefore be shorter than the list,
// and the first layer of a group sets the values for all of it.
QVariantList VNJobParams::BuildMayaLayers(const QVariantList& lstLayers, const VNJobInput& input,
                                          const VNRenderCoreSettings& settings, const LogSink& log)
{
  const bool bOverride = CameraOverride(input, settings);
  // At least two blocks, since one block would be no split; this also keeps the last block number,
  // nBlocks - 1, above 0.
  const int nBlocks = qMax(2, settings.nBlocks);
  QVariantList lstResult;
  // Runs parallel to lstResult: entry i is the key of map i. The two lists must grow together, or
  // a layer would be folded into the wrong map.
  QVector<MergeKey> lstKeys;
  for (const QVariant& entry : lstLayers) {
    if (entry.type() != QVariant::Map) {
      if (log)
        log(QStringLiteral("layer list entry is no layer and is left out: %1").arg(entry.toString()));
      continue;
    }
    const QVariantMap layer = entry.toMap();
    // The selection counts only when the dialog was used; otherwise every layer in the list is
    // rendered.
    if (input.bSetArgument && !layer.value(QStringLiteral("selected")).toBool())
      continue;

    QString strFrames;
    QVariantList lstCameras;
    bool bDefaultCamera = true;
    bool bPrerender = false;
    int nStart = -1;
    int nEnd = -1;
    int nWidth = 0;
    int nHeight = 0;
    int nFirst = 0;
    int nSecond = 0;
    int nThird = 0;

    const QString strName = layer.value(QStringLiteral("layerName")).toString();
    const QString strRenderer = layer.value(QStringLiteral("renderer")).toString();
    const int nStep = layer.value(QStringLiteral("byFrameStep")).toInt();
    const int nCustomize = layer.value(QStringLiteral("customize")).toInt();
    // A starting value from the settings. A range set in the dialog replaces it below with the
    // layer's own "framesSubTask", while typed frames keep it for the parts that name no number of
    // their own.
    int nFramesPerTask =
      AtLeastOne(strRenderer == REDSHIFT ? settings.nMayaGpuFramesTask : settings.nMayaCpuFramesTask);

    if (input.bSetArgument) {
      if (nCustomize == 1) {
        strFrames = layer.value(QStringLiteral("customizeFrames")).toString();
        VNFrameSettings::Marks marks;
        // Parts with four fields keep their own step and frames per task; shorter ones are filled
        // up with nStep and nFramesPerTask.
        VNFrameSettings::ParseFrameSettings(marks, nStep, nFramesPerTask, strFrames, log);
      } else {
        nStart = layer.value(QStringLiteral("startFrame")).toInt();
        nEnd = layer.value(QStringLiteral("endFrame")).toInt();
        nFramesPerTask = layer.value(QStringLiteral("framesSubTask")).toInt();
        strFrames = VNFrameSettings::FrameText(nStart, nEnd, nStep, nFramesPerTask);
      }
      // "firstFrame" stands for all three: when it is there, the other two are read as well, and
      // one that is missing counts as frame 0.
      if (layer.contains(QStringLiteral("firstFrame"))) {
        nFirst = layer.value(QStringLiteral("firstFrame")).toInt();
        nSecond = layer.value(QStringLiteral("secondFrame")).toInt();
        nThird = layer.value(QStringLiteral("thirdFrame")).toInt();
      } else {
        nFirst = nStart;
        nSecond = Middle(nStart, nEnd);
        nThird = nEnd;
      }
      nWidth = layer.value(QStringLiteral("width")).toInt();
      nHeight = layer.value(QStringLiteral("height")).toInt();
      bPrerender = layer.value(QStringLiteral("prerender")).toBool();
      const QVariantList lstSelect = layer.value(QStringLiteral("cameraSelect")).toList();
      // Only the first entry is looked at. An empty selection is not "All": value(0) then reads as
      // an empty text, and the layer goes on with no cameras and bDefaultCamera false.
      if (lstSelect.value(0).toString() != QLatin1String("All")) {
        bDefaultCamera = false;
        lstCameras = lstSelect;
      } else {
        // "All" stands for the cameras marked as renderable, the same choice as without the
        // dialog.
        lstCameras = GetCamera(layer.value(QStringLiteral("cameras")).toList(), QStringLiteral("renderable"), input,
                               settings);
      }
    } else {
      lstCameras = GetCamera(layer.value(QStringLiteral("cameras")).toList(), QStringLiteral("renderable"), input,
                             settings);
      nStart = layer.value(QStringLiteral("startFrame")).toInt();
      nEnd = layer.value(QStringLiteral("endFrame")).toInt();
      strFrames = VNFrameSettings::FrameText(nStart, nEnd, nStep, nFramesPerTask);
      nHeight = layer.value(QStringLiteral("height")).toInt();
      nWidth = layer.value(QStringLiteral("width")).toInt();
      bPrerender = settings.bPrerender;
      nFirst = nStart;
      nThird = nEnd;
      nSecond = Middle(nStart, nEnd);
    }

    // MergeLayer over keys read once per map: 200 layers make up to 19,900
    // comparisons.
    const QList<int> lstPreRenderFrames{nFirst, nSecond, nThird};
    bool bMerged = false;
    // Stops at the first match, so a layer joins one map at most.
    for (int i = 0; i < lstKeys.size() && !bMerged; ++i) {
      if (Matches(lstKeys.at(i), strRenderer, strFrames, nWidth, nHeight, bPrerender, lstPreRenderFrames, lstCameras,
                  bDefaultCamera)) {
        // The stored key stays valid after this, because "layerId" is not among the values a
        // MergeKey holds.
        AppendLayerId(lstResult[i], strName);
        bMerged = true;
      }
    }
    if (bMerged)
      continue;

    QVariantMap map;
    InsertFrames(map, strFrames, nStart, nEnd, nStep, nFramesPerTask);
    // One frame only: a range from 7 to 7, or typed frames whose three pre-render frames are the
    // same. Such a layer can be spread over machines by cutting the picture into regions instead
    // of by frames.
    const bool bSingle = (nCustomize == 0 && nStart >= 0 && nStart == nEnd) ||
                         (nCustomize == 1 && nFirst == nThird && nSecond == nThird);
    if (bSingle) {
      // Regions are asked for only when they would be sent.
      QVariantList lstRegions;
      // The regions decide how the pre-render keys are meant, so they are worked out before those
      // are written.
      if (settings.bRegionalRender) {
        VNSplitter splitter;
        lstRegions = splitter.CrossSplit(nWidth, nHeight, nBlocks, settings.nOverlap);
        if (lstRegions.isEmpty() && log)
          log(QStringLiteral("layer %1: %2 x %3 in %4 blocks with overlap %5 gives no regions")
                .arg(strName)
                .arg(nWidth)
                .arg(nHeight)
                .arg(nBlocks)
                .arg(settings.nOverlap));
      }
      if (!lstRegions.isEmpty()) {
        map.insert(QStringLiteral("blocks"), nBlocks);
        // The region list goes out as JSON text inside one value, not as a nested list.
        map.insert(QStringLiteral("region"),
                   QString::fromUtf8(QJsonDocument::fromVariant(lstRegions).toJson()));
        if (bPrerender) {
          // With regions these keys hold block numbers, not frames: the first, the middle and the
          // last block. Four blocks give 0, 1 and 3; two give 0, 0 and 1. All three are written
          // even when two are the same, other than in InsertPreRenderFrames.
          map.insert(QStringLiteral("first_pre_frame"), 0);
          map.insert(QStringLiteral("second_pre_frame"), (nBlocks - 1) / 2);
          map.insert(QStringLiteral("third_pre_frame"), nBlocks - 1);
        }
      } else if (bPrerender) {
        // One frame has nothing for a second or third key to add.
        map.insert(QStringLiteral("first_pre_frame"), nFirst);
      }
      map.insert(QStringLiteral("isRegion"), settings.bRegionalRender);
    } else if (bPrerender) {
      InsertPreRenderFrames(map, nFirst, nSecond, nThird);
    }
    map.insert(QStringLiteral("prerender"), bPrerender);
    map.insert(QStringLiteral("imgWidth"), nWidth);
    map.insert(QStringLiteral("imgHeight"), nHeight);
    map.insert(QStringLiteral("renderType"), strRenderer);
    map.insert(QStringLiteral("layerId"), strName);
    map.insert(QStringLiteral("selected"), true);
    map.insert(QStringLiteral("cameras"), lstCameras);
    // A camera override takes the default camera away even from a layer set to "All", since
    // GetCamera then answered with the customized id.
    map.insert(QStringLiteral("renderDefaultCamera"), bOverride ? false : bDefaultCamera);
    map.insert(QStringLiteral("paddingFrame"), layer.value(QStringLiteral("paddingFrame")).toInt());
    map.insert(QStringLiteral("imgOutput"), layer.value(QStringLiteral("outputFilePrefix")).toString());
    // Other renderers get no "gpuNum" in the layer; the job itself carries one from the settings.
    if (strRenderer == REDSHIFT)
      map.insert(QStringLiteral("gpuNum"), layer.value(QStringLiteral("cardNumber")).toInt());
    map.insert(QStringLiteral("timeoutRemind"), TimeoutRemind(settings));
    // Read only now that the map is complete: taken earlier, the key would hold empty values for
    // what was still to be inserted, and later layers would be compared against those.
    lstKeys.append(KeyOf(map));
    lstResult.append(map);
  }
  return lstResult;
}

// Sends the scene as a whole at the top level, with range, size, cameras and pre-render frames
// from the input and the settings, and the single layers below it under "layers".
VNJobResult VNJobParams::BuildMayaParameters(const QVariantList& lstLayers, const VNJobInput& input,
                                             const VNRenderCoreSettings& settings, const LogSink& log)
{
  VNJobResult result;
  QVariantMap& job = result.mapJob;
  const QVariantMap& analysis = input.mapAnalyzeResult;

  // The project folder as the service sees it: its drive or host root goes
  // to "driver", the rest to "projectDirectory".
  const QString strProject = settings.strProjectDir.isEmpty()
                               ? analysis.value(QStringLiteral("projectPath")).toString()
                               : settings.strProjectDir;
  // Brought into Windows form first, as SplitRoot looks for backslashes to tell a host from a
  // drive. A project folder "D:\proj\shot" ends as "D:" in the drives and "/proj/shot" as the
  // directory.
  const QString strWindows = VNWinPath::Windows(strProject);
  QString strRoot;
  QString strDirectory;
  SplitRoot(strWindows, strRoot, strDirectory);
  // A copy, so the project's root is added to this job's drives while the input stays as it was.
  QSet<QString> setDrives = input.setDrives;
  // Without a project folder there may be no root, and an empty entry must not get among the
  // drives.
  if (!strRoot.isEmpty()) {
    result.setRoots.insert(strRoot);
    setDrives.insert(strRoot);
  }
  QStringList lstDrives = setDrives.values();
  // A QSet has no order of its own; sorting makes the same drives give the same list each time.
  lstDrives.sort();

  job.insert(QStringLiteral("guid"), input.strAnalyzer);
  job.insert(QStringLiteral("sceneFile"), input.strRemoteScene);
  job.insert(QStringLiteral("driver"), lstDrives);
  job.insert(QStringLiteral("projectDirectory"), strDirectory);
  job.insert(QStringLiteral("renderOutput"), input.strOutputPath);
  job.insert(QStringLiteral("doAnalysis"), true);
  job.insert(QStringLiteral("tag"), input.strGroupId);
  job.insert(QStringLiteral("jobName"), JobName(input.strSceneFile));
  job.insert(QStringLiteral("renderType"), analysis.value(QStringLiteral("renderer")).toString());
  job.insert(QStringLiteral("paddingFrame"), Passed(analysis, QStringLiteral("framePadding")));
  job.insert(QStringLiteral("byFrame"), analysis.value(QStringLiteral("byFrameStep")).toInt());
  job.insert(QStringLiteral("imgWidth"), input.nWidth);
  job.insert(QStringLiteral("width"), input.nWidth);
  job.insert(QStringLiteral("imgHeight"), input.nHeight);
  job.insert(QStringLiteral("height"), input.nHeight);
  // Left out when no format is chosen, where the Max builder falls back to "jpg".
  if (!input.strOutputFmt.isEmpty())
    job.insert(QStringLiteral("imgFormat"), input.strOutputFmt);
  // The three keys are written whether or not pre-rendering is on, and also when they are equal;
  // "prerender" tells which case it is.
  job.insert(QStringLiteral("first_pre_frame"), input.nStartFrame);
  job.insert(QStringLiteral("second_pre_frame"), Middle(input.nStartFrame, input.nEndFrame));
  job.insert(QStringLiteral("third_pre_frame"), input.nEndFrame);
  job.insert(QStringLiteral("subTaskFrame"), 1);
  job.insert(QStringLiteral("prerender"), settings.bPrerender);
  job.insert(QStringLiteral("startFrame"), input.nStartFrame);
  job.insert(QStringLiteral("stopFrame"), input.nEndFrame);
  job.insert(QStringLiteral("cameras"), GetCamera(analysis.value(QStringLiteral("cameras")).toList(),
                                                  QStringLiteral("renderable"), input, settings));
  job.insert(QStringLiteral("timeoutRemind"), TimeoutRemind(settings));

  const QVariantList lstResult = BuildMayaLayers(lstLayers, input, settings, log);
  // False with no "layers" key when the list gave no map, so the job then rests on the scene-wide
  // values alone.
  job.insert(QStringLiteral("renderSplitLayer"), !lstResult.isEmpty());
  if (!lstResult.isEmpty())
    job.insert(QStringLiteral("layers"), lstResult);

  // The layers of Redshift carry their own card number; this is the count for the job, at least 1.
  job.insert(QStringLiteral("gpuNum"), AtLeastOne(settings.nGraphics));
  job.insert(QStringLiteral("renderDefaultCamera"), !CameraOverride(input, settings));
  job.insert(QStringLiteral("sendMail"), false);
  job.insert(QStringLiteral("jobBusinessType"), 0);
  job.insert(QStringLiteral("priority"), 50);
  job.insert(QStringLiteral("autoSetLayer"), true);
  return result;
}

// ---------------------------------------------------------------- Arnold

QByteArray VNJobParams::BuildArnoldParameters(const VNJobInput& input, const VNRenderCoreSettings& settings,
                                              const LogSink& log)
{
  const int nStart = input.nStartFrame;
  const int nEnd = input.nEndFrame;
  // The CPU setting for Maya serves here as well, in the same way as the Maya CPU pool is used for
  // "nodePool" below.
  const int nFramesPerTask = AtLeastOne(settings.nMayaCpuFramesTask);
  QVariantMap job;
  job.insert(QStringLiteral("sceneFile"), input.strRemoteScene);
  job.insert(QStringLiteral("nodePool"), settings.strMayaCpuPoolId);
  job.insert(QStringLiteral("jobName"), JobName(input.strSceneFile));
  job.insert(QStringLiteral("guid"), QStringLiteral("Arnold Standalone"));
  job.insert(QStringLiteral("startFrame"), nStart);
  job.insert(QStringLiteral("stopFrame"), nEnd);
  job.insert(QStringLiteral("byFrame"), 1);
  job.insert(QStringLiteral("tag"), input.strGroupId);
  job.insert(QStringLiteral("projectDirectory"), input.strProjectPath);
  job.insert(QStringLiteral("renderOutput"), input.strOutputPath);

  // Set before the parse below on purpose: whatever it does not find keeps the value it came in
  // with, and with negative frames these values are used as they stand.
  int nFirst = nStart;
  int nMiddle = Middle(nStart, nEnd);
  int nLast = nEnd;
  // Zero is allowed: only a minus sign would be mistaken for the "-" between start and end.
  if (nStart >= 0 && nEnd >= 0) {
    QString strFrames = VNFrameSettings::FrameText(nStart, nEnd, 1, nFramesPerTask);
    // Mind the order of the arguments: first, middle, last here, while FindPreRenderFrames takes
    // first, last, middle. All are int references, so a swap would compile.
    VNFrameSettings::ParsePreRenderFrames(nFirst, nMiddle, nLast, 1, nFramesPerTask, strFrames, log);
    job.insert(QStringLiteral("frameSettings"), strFrames);
  } else {
    // The frame text's "-" separates its fields, so a negative frame cannot
    // be written in it: the range goes as single keys and the pre-render
    // frames are its own ends and middle.
    if (log)
      log(QStringLiteral("frames %1 to %2 go as single keys").arg(nStart).arg(nEnd));
    // Takes the place of the last field of the frame text, which is not sent in this case.
    job.insert(QStringLiteral("subTaskFrame"), nFramesPerTask);
  }
  // Equal neighbours are written once: a job of frame 7 alone gets just "first_pre_frame". With
  // pre-rendering off none of the keys are sent.
  if (settings.bPrerender) {
    job.insert(QStringLiteral("first_pre_frame"), nFirst);
    if (nMiddle != nFirst)
      job.insert(QStringLiteral("second_pre_frame"), nMiddle);
    if (nLast != nMiddle)
      job.insert(QStringLiteral("third_pre_frame"), nLast);
  }
  job.insert(QStringLiteral("prerender"), settings.bPrerender);
  return QJsonDocument::fromVariant(job).toJson();
}

// ---------------------------------------------------------------- lookups

QString VNJobParams::FindRenderName(const QStringList& lstRenders, const QString& strName)
{
  // An entry reads "value&text": the text after the first "&" is compared whole, in any case, and
  // the part before it is the answer. With "vray&V-Ray" in the list, "v-ray" finds "vray". Entries
  // without "&" are passed over, and "file" is the answer when nothing fits.
  for (const QString& strEntry : lstRenders) {
    const int nAmp = strEntry.indexOf(QLatin1Char('&'));
    if (nAmp < 0)
      continue;
    if (strEntry.mid(nAmp + 1).compare(strName, Qt::CaseInsensitive) == 0)
      return strEntry.left(nAmp);
  }
  return QStringLiteral("file");
}

QString VNJobParams::FindSoftwareName(const QStringList& lstSoftware, const QString& strText)
{
  // Looser than FindRenderName: the text need only occur somewhere after the "&", though its case
  // must fit. The first such entry wins, so the order of the list matters for a short text, and an
  // empty text takes the first entry that has an "&".
  for (const QString& strEntry : lstSoftware) {
    const int nAmp = strEntry.indexOf(QLatin1Char('&'));
    if (nAmp >= 0 && strEntry.mid(nAmp + 1).contains(strText))
      return strEntry.left(nAmp);
  }
  if (lstSoftware.isEmpty())
    return QString();
  // With no match the last entry is used, its part before the "&" or, lacking one, the whole
  // entry. The empty list was dealt with above, as constLast needs at least one entry.
  const QString& strLast = lstSoftware.constLast();
  const int nAmp = strLast.indexOf(QLatin1Char('&'));
  return nAmp < 0 ? strLast : strLast.left(nAmp);
}

// Looks for the word "product" in the scene file and returns the nine bytes that follow it after a
// short gap. Reading block by block keeps memory small for large scenes. The answer is empty when
// the file cannot be opened or read at the place, or the word is not found.
QString VNJobParams::ReadMayaProduct(const QString& strScene)
{
  QFile file(strScene);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  static const QByteArray WORD("product");
  // In a text scene the word stands in quotes: after product in "product" "Maya 2020" come a
  // quote, a space and a quote, so 3 characters are skipped and the 9 of Maya 2020 read. In other
  // scenes one byte lies between the word and its value.
  const qint64 nSkip = strScene.endsWith(QLatin1String("ma")) ? 3 : 1;
  // A word across a border of the 1024-byte blocks is missed by the first
  // pass; the second pass's borders lie elsewhere.
  for (const qint64 nBlock : {qint64(1024), qint64(1008)}) {
    // Each pass begins at the start again; the one before it left the file at its end.
    if (!file.seek(0))
      return QString();
    qint64 nOffset = 0;
    while (true) {
      const QByteArray block = file.read(nBlock);
      if (block.isEmpty())
        break;
      const int nHit = block.indexOf(WORD);
      if (nHit >= 0) {
        // The hit is counted within the block, so the offset of the block is added. A word at byte
        // 1020 crosses the border at 1024; the second pass finds it at 12 in the block that starts
        // at 1008, and reads on in a text scene from 1008 + 12 + 7 + 3 = 1030.
        if (!file.seek(nOffset + nHit + WORD.size() + nSkip))
          return QString();
        return QString::fromUtf8(file.read(9));
      }
      // Adds what was really read, as a read may return less than a full block.
      nOffset += block.size();
    }
  }
  return QString();
}
