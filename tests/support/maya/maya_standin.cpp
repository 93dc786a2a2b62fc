// maya_standin -file SCENE -proj FOLDER -noAutoloadPlugins -script SCRIPT
//
// Reads the generated script and takes the result file's name from its first
// line (global string $AnaFilename = "...";). A scene whose first line
// begins with "standin:" is a test's script; any other scene is analysed
// (maya_ascii_analysis.h): a Maya ASCII scene gets the result the submission
// reads, with the keys of the "result" of a fixture beside the scene
// (vns_analysisfixture.h) laid over it (render layers the reader does not
// see, such as a GPU renderer's); a binary one {"error": "needs Maya to
// analyse binary scenes"} and exit code 1. A test's scene does what its first line says:
//   standin: ok        writes the result (a JSON object with the arguments
//                      as given, the working folder and the script's other
//                      lines) and exits 0
//   standin: noresult  exits 0 without a result
//   standin: crash     dies of SIGSEGV
//   standin: hang      waits until it is killed
//   standin: slow MS   waits MS milliseconds, then as "ok"
//   standin: copy FILE writes the content of FILE as the result and exits 0
//   standin: child     starts a child that waits until it is killed, then
//                      waits itself
// For hang and child it first writes "SCENE.pids" ("leader PID" and "child
// PID" lines), so a test knows whom to look for. Nothing waits longer than
// ten minutes: a forgotten stand-in ends by itself.

#include "maya_ascii_analysis.h"
#include "vns_analysisfixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <ctime>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const unsigned SAFETY_SECONDS = 600;

QString OptionValue(const QStringList& arguments, const QString& strName)
{
  const int n = arguments.indexOf(strName);
  return n >= 0 && n + 1 < arguments.size() ? arguments.at(n + 1) : QString();
}

// The MEL string literal of the first line, unescaped.
QString ResultPath(const QString& strLine)
{
  const int nStart = strLine.indexOf(QLatin1Char('"'));
  const int nEnd = strLine.lastIndexOf(QLatin1Char('"'));
  if (nStart < 0 || nEnd <= nStart)
    return QString();
  QString strPath;
  const QString strInner = strLine.mid(nStart + 1, nEnd - nStart - 1);
  for (int i = 0; i < strInner.size(); ++i) {
    if (strInner.at(i) == QLatin1Char('\\') && i + 1 < strInner.size())
      ++i;
    strPath += strInner.at(i);
  }
  return strPath;
}

bool WriteFile(const QString& strPath, const QByteArray& content)
{
  QSaveFile file(strPath);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

[[noreturn]] void WaitToBeKilled()
{
  alarm(SAFETY_SECONDS);
  for (;;)
    pause();
}

} // namespace

int main(int argc, char* argv[])
{
  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    arguments.append(QString::fromLocal8Bit(argv[i]));
  const QString strScene = OptionValue(arguments, QStringLiteral("-file"));
  const QString strScript = OptionValue(arguments, QStringLiteral("-script"));

  QFile script(strScript);
  if (!script.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "maya_standin: cannot read the script\n");
    return 2;
  }
  QStringList lines = QString::fromUtf8(script.readAll()).split(QLatin1Char('\n'));
  const QString strResult = ResultPath(lines.takeFirst());

  QFile scene(strScene);
  if (!scene.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "maya_standin: cannot read the scene\n");
    return 2;
  }
  const QStringList mode = QString::fromUtf8(scene.readLine()).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  scene.close();
  if (mode.value(0) != QLatin1String("standin:")) {
    // The script lies in the analysis folder below the program folder,
    // whose drive table the client reads paths with.
    QDir programFolder = QFileInfo(strScript).absoluteDir();
    programFolder.cdUp();
    const MayaAsciiAnalysis analysis(strScene, OptionValue(arguments, QStringLiteral("-proj")),
                                     programFolder.filePath(QStringLiteral("Data/drives.ini")));
    QJsonObject result = analysis.Result();
    const QJsonObject given = VNAnalysisFixture(strScene).value(QStringLiteral("result")).toObject();
    for (auto it = given.begin(); it != given.end(); ++it)
      result.insert(it.key(), it.value());
    if (strResult.isEmpty() || !WriteFile(strResult, QJsonDocument(result).toJson(QJsonDocument::Compact)))
      return 4;
    if (analysis.Error().isEmpty())
      return 0;
    std::fprintf(stderr, "maya_standin: %s: %s\n", qPrintable(strScene), qPrintable(analysis.Error()));
    return 1;
  }
  const QString strMode = mode.value(1);

  if (strMode == QLatin1String("crash")) {
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
    return 3;
  }
  if (strMode == QLatin1String("noresult"))
    return 0;
  if (strMode == QLatin1String("hang") || strMode == QLatin1String("child")) {
    QByteArray pids = "leader " + QByteArray::number(qint64(getpid())) + "\n";
    if (strMode == QLatin1String("child")) {
      const pid_t child = fork();
      if (child == 0)
        WaitToBeKilled();
      pids += "child " + QByteArray::number(qint64(child)) + "\n";
    }
    WriteFile(strScene + QStringLiteral(".pids"), pids);
    WaitToBeKilled();
  }
  if (strMode == QLatin1String("copy")) {
    QFile given(mode.mid(2).join(QLatin1Char(' ')));
    if (!given.open(QIODevice::ReadOnly) || strResult.isEmpty() || !WriteFile(strResult, given.readAll()))
      return 4;
    return 0;
  }
  if (strMode == QLatin1String("slow")) {
    const long nMs = mode.value(2).toLong();
    struct timespec delay = {nMs / 1000, (nMs % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0) {
    }
  } else if (strMode != QLatin1String("ok")) {
    std::fprintf(stderr, "maya_standin: unknown case\n");
    return 2;
  }

  QJsonObject result{{"arguments", QJsonArray::fromStringList(arguments)},
                     {"workingFolder", QDir::currentPath()},
                     {"script", QJsonArray::fromStringList(lines)}};
  if (strResult.isEmpty() || !WriteFile(strResult, QJsonDocument(result).toJson(QJsonDocument::Compact)))
    return 4;
  return 0;
}
