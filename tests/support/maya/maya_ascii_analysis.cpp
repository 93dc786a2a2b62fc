/*
 * Describes a Maya ASCII scene as JSON by reading its text, without running Maya. The constructor
 * does all the work: it rejects what is not an ASCII scene, then Read splits the text into
 * statements, has CollectFiles gather textures and references, and goes through the statements
 * again for render settings, layers and cameras. File names are resolved to local paths to check
 * that they exist and turned into Windows paths for the output. Result hands out either the
 * finished object or the error that stopped the constructor.
 */
#include "maya_ascii_analysis.h"

#include "vns_winpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QSet>

namespace {

// Maya's numbered image formats, the ones a scene names most.
QString ImageFormat(int nCode, const QString& strKey)
{
  // A listed code wins over the key: 8 with the key "exr" still gives "jpg". Code 51 uses the key,
  // and so does any code not in the table; without a key both end up as "iff".
  static const QHash<int, QString> formats{{3, "tif"}, {7, "iff"}, {8, "jpg"}, {19, "tga"},
                                           {20, "bmp"}, {32, "png"}, {40, "exr"}};
  if (nCode == 51 && !strKey.isEmpty())
    return strKey;
  return formats.value(nCode, strKey.isEmpty() ? QStringLiteral("iff") : strKey);
}

// Everything else counts as yes, an empty value included, so a layer or camera is hidden only when
// the scene says so outright.
bool IsNo(const QString& strValue)
{
  return strValue == QLatin1String("no") || strValue == QLatin1String("off") || strValue == QLatin1String("false") ||
         strValue == QLatin1String("0");
}

// The value of a setAttr statement: its last word ("-type" "string" "x" gives x).
struct SetAttr
{
  QString strName;
  QString strValue;
};

// Skips the command word, takes the first word with a leading dot as the name and lets each later
// plain word overwrite the value. For setAttr ".ftn" -type "string" "a.png" this gives "ftn" and
// "a.png". Once the name is set, a word such as ".5" is read as a value.
SetAttr ReadSetAttr(const QStringList& words)
{
  SetAttr attr;
  for (int i = 1; i < words.size(); ++i) {
    const QString& word = words.at(i);
    if (word.startsWith(QLatin1Char('.')) && attr.strName.isEmpty()) {
      attr.strName = word.mid(1);
      continue;
    }
    // A flag's argument must not be taken for the attribute's value: in setAttr -k off ".rnd", the
    // "off" would otherwise make a camera look not renderable.
    if (word == QLatin1String("-type") || word == QLatin1String("-s") || word == QLatin1String("-l") ||
        word == QLatin1String("-av") || word == QLatin1String("-k") || word == QLatin1String("-cb")) {
      // Flags with a value, except the flag-only ones that Maya writes bare.
      if (word == QLatin1String("-type") || word == QLatin1String("-s"))
        ++i;
      else if (i + 1 < words.size() && (words.at(i + 1) == QLatin1String("on") || words.at(i + 1) == QLatin1String("off")))
        ++i;
      continue;
    }
    attr.strValue = word;
  }
  return attr;
}

// Gives the word after the first occurrence of the flag, or an empty string when the flag is
// absent or is the last word.
QString FlagValue(const QStringList& words, const QString& strFlag)
{
  const int n = words.indexOf(strFlag);
  return n >= 0 && n + 1 < words.size() ? words.at(n + 1) : QString();
}

// Scenes referenced from referenced scenes are followed this deep.
const int MAX_REFERENCE_DEPTH = 8;

} // namespace

MayaAsciiAnalysis::MayaAsciiAnalysis(const QString& strScene, const QString& strProject, const QString& strDriveTable)
    : m_strScene(QFileInfo(strScene).absoluteFilePath())
    , m_strProject(strProject)
{
  // Set before anything else, since Resolve and WindowsPath both go through this drive table. It
  // is set on VNWinPath itself, not kept for this object alone.
  VNWinPath::SetTableFile(strDriveTable);
  // Decided by the extension alone, before the file is opened, so even a .mb path that does not
  // exist gets this error.
  if (m_strScene.endsWith(QLatin1String(".mb"), Qt::CaseInsensitive)) {
    m_strError = QStringLiteral("needs Maya to analyse binary scenes");
    return;
  }
  QFile file(m_strScene);
  if (!file.open(QIODevice::ReadOnly)) {
    m_strError = QStringLiteral("cannot read the scene");
    return;
  }
  const QByteArray text = file.readAll();
  // A binary scene under another name: IFF chunks, not text.
  if (text.startsWith("FOR4") || text.startsWith("FOR8")) {
    m_strError = QStringLiteral("needs Maya to analyse binary scenes");
    return;
  }
  // The marker has to be the very first bytes of the file; the same test decides below whether a
  // referenced file is read.
  if (!text.startsWith("//Maya ASCII")) {
    m_strError = QStringLiteral("not a Maya ASCII scene");
    return;
  }
  Read(text);
}

// Splits the text into statements of words, with quotes removed and escapes resolved. For example,
// setAttr ".ifp" -type "string" "a;b c"; becomes one statement of five words, the last being "a;b
// c". Statements are never empty, so callers may use first() unchecked. Text after the last
// semicolon is dropped.
QList<QStringList> MayaAsciiAnalysis::Statements(const QByteArray& text)
{
  QList<QStringList> statements;
  QStringList words;
  QString word;
  bool bInWord = false;
  const QString source = QString::fromUtf8(text);
  const int nSize = source.size();
  for (int i = 0; i < nSize; ++i) {
    const QChar c = source.at(i);
    if (c == QLatin1Char('"')) {
      QString quoted;
      // Steps over the opening quote and stops on the closing one, which the outer loop then
      // passes. Spaces, semicolons and slashes in between are plain text here.
      for (++i; i < nSize && source.at(i) != QLatin1Char('"'); ++i) {
        if (source.at(i) == QLatin1Char('\\') && i + 1 < nSize) {
          ++i;
          const QChar e = source.at(i);
          // Any escaped character other than n and t stands for itself, which covers quotes and
          // backslashes: "C:\\tex" in the file is read as C:\tex.
          quoted += e == QLatin1Char('n') ? QChar('\n') : e == QLatin1Char('t') ? QChar('\t') : e;
        } else {
          quoted += source.at(i);
        }
      }
      // Appended even when empty, so that setting an attribute to "" still has a value word.
      words.append(quoted);
      continue;
    }
    // Two slashes start a comment only where a statement could begin. After the first word they
    // belong to an argument.
    if (c == QLatin1Char('/') && !bInWord && words.isEmpty() && i + 1 < nSize && source.at(i + 1) == QLatin1Char('/')) {
      while (i < nSize && source.at(i) != QLatin1Char('\n'))
        ++i;
      continue;
    }
    // A line break is just another space, so a statement may run over several lines until its
    // semicolon.
    if (c == QLatin1Char(';') || c.isSpace()) {
      if (bInWord)
        words.append(word);
      word.clear();
      bInWord = false;
      if (c == QLatin1Char(';') && !words.isEmpty()) {
        statements.append(words);
        words.clear();
      }
      continue;
    }
    word += c;
    bInWord = true;
  }
  return statements;
}

// Tries the drive table, then an absolute path, then the project folder, then the folder of the
// main scene, also for names found in referenced scenes. A relative name found nowhere is placed
// in the scene folder, so the caller still gets a path it can report as missing.
QString MayaAsciiAnalysis::Resolve(const QString& strName) const
{
  if (strName.isEmpty())
    return QString();
  // A Windows path names a file through the drive table.
  if (VNWinPath::HasDrive(strName) || VNWinPath::IsNetworkPath(strName)) {
    const QString strLocal = VNWinPath::Local(strName);
    return strLocal.isEmpty() ? strName : strLocal;
  }
  if (QDir::isAbsolutePath(strName))
    return QDir::cleanPath(strName);
  const QString strSceneFolder = QFileInfo(m_strScene).absolutePath();
  for (const QString& strBase : {m_strProject, strSceneFolder}) {
    if (strBase.isEmpty())
      continue;
    const QString strPath = QDir::cleanPath(strBase + QLatin1Char('/') + strName);
    if (QFileInfo::exists(strPath))
      return strPath;
  }
  return QDir::cleanPath(strSceneFolder + QLatin1Char('/') + strName);
}

QString MayaAsciiAnalysis::WindowsPath(const QString& strFile) const
{
  // Only paths with a leading slash are converted; a drive path that Resolve could not map is
  // already in Windows form.
  QString strWindows = strFile.startsWith(QLatin1Char('/')) ? VNWinPath::Windows(strFile) : strFile;
  // The client doubles every separator before it reads the JSON: forward
  // slashes pass that unharmed.
  return strWindows.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Follows the statements in order, because a setAttr does not name its node: it applies to the one
// last created or selected. The node's type decides which attributes are looked at, and an
// attribute set twice keeps its last value.
void MayaAsciiAnalysis::Read(const QByteArray& text)
{
  QString strVersion;
  QString strNode;     // the node setAttr statements apply to
  QString strNodeType; // its type
  QString strParent;
  // Render globals, with Maya's defaults.
  QString strRenderer = QStringLiteral("mayaSoftware");
  int nStart = 1, nEnd = 10, nStep = 1, nPadding = 1, nFormat = 7, nWidth = 640, nHeight = 480;
  QString strFormatKey, strPrefix;
  QStringList layerNames;
  QSet<QString> hiddenLayers;
  QStringList cameraNames;
  QSet<QString> cameraHidden;
  QStringList textures, references;
  const QList<QStringList> statements = Statements(text);
  CollectFiles(statements, m_strScene, textures, references, 0);

  for (const QStringList& words : statements) {
    const QString& command = words.first();
    if (command == QLatin1String("requires") && words.value(1) == QLatin1String("maya")) {
      // Becomes the end of the application name: requires maya "2022" gives "maya2022".
      strVersion = words.value(2);
    } else if (command == QLatin1String("createNode")) {
      strNodeType = words.value(1);
      strNode = FlagValue(words, QStringLiteral("-n"));
      strParent = FlagValue(words, QStringLiteral("-p"));
      if (strNodeType == QLatin1String("renderLayer") && !layerNames.contains(strNode))
        layerNames.append(strNode);
      else if (strNodeType == QLatin1String("camera"))
        cameraNames.append(strParent.isEmpty() ? strNode : strParent);
    } else if (command == QLatin1String("select")) {
      // For select -ne :defaultRenderGlobals the name without its colon also serves as the type,
      // which is how the settings of the default nodes are recognised below.
      strNode = words.last();
      if (strNode.startsWith(QLatin1Char(':')))
        strNode = strNode.mid(1);
      strNodeType = strNode;
      strParent.clear();
    } else if (command == QLatin1String("setAttr")) {
      const SetAttr attr = ReadSetAttr(words);
      if (strNodeType == QLatin1String("defaultRenderGlobals")) {
        if (attr.strName == QLatin1String("ren"))
          strRenderer = attr.strValue;
        else if (attr.strName == QLatin1String("fs"))
          nStart = qRound(attr.strValue.toDouble());
        else if (attr.strName == QLatin1String("ef"))
          nEnd = qRound(attr.strValue.toDouble());
        else if (attr.strName == QLatin1String("bfs"))
          nStep = qMax(1, qRound(attr.strValue.toDouble()));
        else if (attr.strName == QLatin1String("pad"))
          nPadding = attr.strValue.toInt();
        else if (attr.strName == QLatin1String("outf"))
          nFormat = attr.strValue.toInt();
        else if (attr.strName == QLatin1String("imfkey"))
          strFormatKey = attr.strValue;
        else if (attr.strName == QLatin1String("ifp"))
          strPrefix = attr.strValue;
      } else if (strNodeType == QLatin1String("defaultResolution")) {
        if (attr.strName == QLatin1String("w"))
          nWidth = attr.strValue.toInt();
        else if (attr.strName == QLatin1String("h"))
          nHeight = attr.strValue.toInt();
      } else if (strNodeType == QLatin1String("renderLayer") && attr.strName == QLatin1String("rndr")) {
        if (IsNo(attr.strValue))
          hiddenLayers.insert(strNode);
      } else if (strNodeType == QLatin1String("camera") && attr.strName == QLatin1String("rnd")) {
        if (IsNo(attr.strValue))
          cameraHidden.insert(strParent.isEmpty() ? strNode : strParent);
      }
    }
  }

  const QString strFormat = ImageFormat(nFormat, strFormatKey);
  QJsonArray cameras;
  for (const QString& strCamera : qAsConst(cameraNames))
    cameras.append(QJsonObject{{"cameraName", strCamera}, {"renderable", !cameraHidden.contains(strCamera)}});
  // A scene that creates no render layer still gets one entry, so the list of layers is never
  // empty.
  if (layerNames.isEmpty())
    layerNames.append(QStringLiteral("defaultRenderLayer"));
  // Every layer renders with the globals: layer overrides are Maya's to apply.
  const QJsonObject globals{{"renderer", strRenderer},  {"imageFormat", strFormat}, {"startFrame", nStart},
                            {"endFrame", nEnd},         {"byFrameStep", nStep},     {"framePadding", nPadding},
                            {"width", nWidth},          {"height", nHeight},        {"cameras", cameras}};
  QJsonArray layers;
  for (const QString& strLayer : qAsConst(layerNames)) {
    QJsonObject layer = globals;
    layer.insert("layerName", strLayer);
    layer.insert("renderable", !hiddenLayers.contains(strLayer));
    layer.insert("outputFilePrefix", strPrefix);
    layers.append(layer);
  }

  QJsonArray textureList, referenceList, missing;
  for (const QString& strFile : qAsConst(textures)) {
    textureList.append(QJsonObject{{"filePath", WindowsPath(strFile)}});
    // The check uses the local path, while the report carries the Windows form. Missing textures
    // and references share one list and also stay in their own.
    if (!QFileInfo(strFile).isFile())
      missing.append(QJsonObject{{"filePath", WindowsPath(strFile)}});
  }
  for (const QString& strFile : qAsConst(references)) {
    referenceList.append(QJsonObject{{"referencePath", WindowsPath(strFile)}});
    if (!QFileInfo(strFile).isFile())
      missing.append(QJsonObject{{"filePath", WindowsPath(strFile)}});
  }

  // Without a project, the scene's own folder is reported as the project path.
  const QString strProject = m_strProject.isEmpty() ? QFileInfo(m_strScene).absolutePath() : m_strProject;
  // The render settings appear twice in the result: at the top level here and inside each layer
  // above.
  m_result = globals;
  const QJsonObject rest{{"application", QStringLiteral("maya") + strVersion},
                         {"sceneFile", WindowsPath(m_strScene)},
                         {"projectPath", WindowsPath(QDir::cleanPath(QFileInfo(strProject).absoluteFilePath()))},
                         {"renderLayers", layers},
                         {"errors", QJsonObject{{"errorLayer", QJsonArray()}}},
                         {"fileTextures", textureList},
                         {"referenceFile", referenceList},
                         {"cacheFile", QJsonArray()},
                         {"assFile", QJsonArray()},
                         {"otherFiles", QJsonArray()},
                         {"missingFiles", missing}};
  for (auto it = rest.begin(); it != rest.end(); ++it)
    m_result.insert(it.key(), it.value());
}

// Adds the textures and references of one scene to the shared lists, then does the same for each
// newly found reference. Resolved paths are compared, so a file named in two ways is listed once.
void MayaAsciiAnalysis::CollectFiles(const QList<QStringList>& statements, const QString& strScene,
                                     QStringList& textures, QStringList& references, int nDepth) const
{
  QString strNodeType;
  QStringList found;
  for (const QStringList& words : statements) {
    const QString& command = words.first();
    if (command == QLatin1String("createNode")) {
      strNodeType = words.value(1);
    } else if (command == QLatin1String("select")) {
      // Only file nodes created in this scene supply textures; attributes set after a select are
      // passed over.
      strNodeType.clear();
    } else if (command == QLatin1String("file") && words.size() > 1 &&
               (words.contains(QStringLiteral("-r")) || words.contains(QStringLiteral("-rdi"))) &&
               !words.last().startsWith(QLatin1Char('-'))) {
      // The path is the last word, after the flags: file -rdi 1 -ns "a" "chars/a.ma" refers to
      // chars/a.ma.
      const QString strFile = Resolve(words.last());
      // Also what stops circular references: the main scene and files already listed are not added
      // to found, so no scene is read twice.
      if (strFile != m_strScene && !references.contains(strFile)) {
        references.append(strFile);
        found.append(strFile);
      }
    } else if (command == QLatin1String("setAttr") && strNodeType == QLatin1String("file")) {
      const SetAttr attr = ReadSetAttr(words);
      if (attr.strName == QLatin1String("ftn") && !attr.strValue.isEmpty()) {
        const QString strFile = Resolve(attr.strValue);
        if (!textures.contains(strFile))
          textures.append(strFile);
      }
    }
  }
  // Maya loads what a scene references: its textures and references count too.
  if (nDepth >= MAX_REFERENCE_DEPTH)
    return;
  for (const QString& strFile : qAsConst(found)) {
    QFile file(strFile);
    // A reference that cannot be opened stays in the list; Read reports it as missing if there is
    // no such file.
    if (strFile == strScene || !file.open(QIODevice::ReadOnly))
      continue;
    const QByteArray text = file.readAll();
    // References in any other format, binary scenes included, are listed without looking inside.
    if (text.startsWith("//Maya ASCII"))
      CollectFiles(Statements(text), strFile, textures, references, nDepth + 1);
  }
}

QJsonObject MayaAsciiAnalysis::Result() const
{
  // After an error nothing was read, so the object holds only the error text and the scene path,
  // with none of the usual keys.
  if (!m_strError.isEmpty())
    return QJsonObject{{"error", m_strError}, {"sceneFile", WindowsPath(m_strScene)}};
  return m_result;
}
