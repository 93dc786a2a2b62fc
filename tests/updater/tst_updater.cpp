#include "vns_artefact.h"
#include "vns_farmservice.h"
#include "vns_formcheck.h"
#include "vns_registry.h"
#include "vns_stagedfolder.h"
#include "vns_update_p.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

const char UNINSTALL[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char NOTES[] = "<h3>What is new</h3><ul><li><b>Faster</b> uploads</li></ul>";
const char LATEST_TEXT[] = "This is already the latest version of Zanquill.";
const char FAILED_DOWNLOAD[] = "File download failed, please try again! The reason:";
const int WAIT_MS = 15000;

QByteArray Script(const QString& strRecord)
{
  // Records where it runs from and how, in one rename so the test never reads half of it.
  return QStringLiteral("#!/bin/sh\n"
                        "{ echo \"dir=$(cd \"$(dirname \"$0\")\" && pwd)\"; echo \"name=$(basename \"$0\")\";"
                        " echo \"cwd=$(pwd)\"; echo \"argc=$#\"; } > '%1.part' && mv '%1.part' '%1'\n")
      .arg(strRecord)
      .toUtf8();
}

template <class T>
T* Child(QWidget* window, const char* name)
{
  return window ? window->findChild<T*>(QLatin1String(name)) : nullptr;
}

// Answers the next modal box from inside its loop: records its text and
// presses its first button. Polls a bounded number of times.
void AnswerModal(QString* pText, int nTries = 300)
{
  QTimer::singleShot(20, [pText, nTries]() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      if (nTries > 0)
        AnswerModal(pText, nTries - 1);
      return;
    }
    *pText = box->windowTitle() + QLatin1Char('|') + box->text();
    QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
  });
}

// While it lives, no file of this process grows past nBytes (0: no limit):
// a write past it is cut short and then refused, as on a full disk.
class VNFileSizeLimit
{
public:
  explicit VNFileSizeLimit(qint64 nBytes)
  {
    if (nBytes <= 0)
      return;
    m_bSet = ::getrlimit(RLIMIT_FSIZE, &m_previous) == 0;
    if (!m_bSet)
      return;
    // The refused write is to come back as an error, not end the process.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = m_previous;
    limit.rlim_cur = rlim_t(nBytes);
    m_bSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~VNFileSizeLimit()
  {
    if (!m_bSet)
      return;
    ::setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
  }
  VNFileSizeLimit(const VNFileSizeLimit&) = delete;
  VNFileSizeLimit& operator=(const VNFileSizeLimit&) = delete;

private:
  bool m_bSet = false;
  struct rlimit m_previous {};
  void (*m_previousHandler)(int) = SIG_DFL;
};

QStringList FilesBelow(const QString& strFolder)
{
  QStringList found;
  const QFileInfoList entries = QDir(strFolder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QFileInfo& entry : entries)
    found << entry.fileName();
  return found;
}

} // namespace

class tst_Updater : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void installerId_data();
  void installerId();
  void updateOffered();
  void noNewerVersion_data();
  void noNewerVersion();
  void queryFailure_data();
  void queryFailure();
  void requestFields_data();
  void requestFields();
  void downloadRefused_data();
  void downloadRefused();
  void cancelDuringDownload();
  void checkedFileIsNoProgram();
  void languageSkinAndDragging();
  void asProcess_data();
  void asProcess();

private:
  std::unique_ptr<VNUpdaterPrivate> MakeUpdater();
  // An updater that has asked the service, as the program does with "sid=<strId>".
  std::unique_ptr<VNUpdaterPrivate> Ask(const QString& strId = QStringLiteral("abc"));
  void Offer(const QString& strFile, const QByteArray& data, int nRate = 0);
  void SetRegistry(const QString& strEntry, const QString& strVersion);
  QString TempFolder() const { return m_pFolder->Root() + QStringLiteral("/tmp"); }

  VNFarmService m_farm;
  std::unique_ptr<VNStagedFolder> m_pFolder;
  int m_nQuits = 0;
};

void tst_Updater::initTestCase()
{
  QVERIFY2(m_farm.Start(), qPrintable(m_farm.ErrorString()));
}

void tst_Updater::init()
{
  m_pFolder = std::make_unique<VNStagedFolder>();
  QVERIFY2(m_pFolder->IsValid(), qPrintable(m_pFolder->ErrorString()));
  for (const char* name : {"vns_updater", "ui", "skins", "Lang"})
    QVERIFY2(m_pFolder->AddBuilt(QLatin1String(name)), qPrintable(m_pFolder->ErrorString()));
  QSettings updaterConf(m_pFolder->ProgramFolder() + QStringLiteral("/Conf/com.vns.updater.ini"), QSettings::IniFormat);
  updaterConf.setValue(QStringLiteral("server01/servicescenter"), m_farm.UpdateUrl());
  updaterConf.sync();
  qputenv("VNS_REGISTRY_FILE", QFile::encodeName(m_pFolder->Root() + QStringLiteral("/registry.ini")));
  qputenv("TMPDIR", QFile::encodeName(TempFolder()));
  QVERIFY(m_farm.Reset());
  m_nQuits = 0;
}

void tst_Updater::cleanup()
{
  m_pFolder.reset();
  qunsetenv("TMPDIR");
}

std::unique_ptr<VNUpdaterPrivate> tst_Updater::MakeUpdater()
{
  auto updater = std::make_unique<VNUpdaterPrivate>(m_pFolder->ProgramFolder(), [this]() { ++m_nQuits; });
  updater->InitUpdater();
  return updater;
}

std::unique_ptr<VNUpdaterPrivate> tst_Updater::Ask(const QString& strId)
{
  auto updater = MakeUpdater();
  updater->CheckforUpdates({{QStringLiteral("sid"), strId}});
  return updater;
}

void tst_Updater::Offer(const QString& strFile, const QByteArray& data, int nRate)
{
  QVERIFY(m_farm.SetUpdateFile(strFile, data, nRate));
  QVERIFY(m_farm.SetState({{"latest_version", "3.1.0"},
                           {"update_info", QLatin1String(NOTES)},
                           {"update_url", m_farm.UpdateFileUrl(strFile)}}));
}

void tst_Updater::SetRegistry(const QString& strEntry, const QString& strVersion)
{
  QVERIFY(VNRegistry::WriteValue(VNRegistry::View32, QLatin1String(UNINSTALL) + strEntry,
                                 QStringLiteral("DisplayVersion"), strVersion));
}

void tst_Updater::installerId_data()
{
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("id");

  QTest::newRow("upper case") << QStringList{"vns_updater", "SID=abc"} << "abc";
  QTest::newRow("lower case") << QStringList{"vns_updater", "sid=abc"} << "abc";
  QTest::newRow("blank in the name") << QStringList{"vns_updater", "sid =abc"} << "";
  QTest::newRow("= in the value") << QStringList{"vns_updater", "sid=a=b"} << "a=b";
  QTest::newRow("second sid ignored") << QStringList{"vns_updater", "sid=first", "sid=second"} << "first";
  QTest::newRow("sid alone") << QStringList{"vns_updater", "sid", "sid=later"} << "";
  QTest::newRow("value trimmed") << QStringList{"vns_updater", "x=1", "sid=  abc "} << "abc";
  QTest::newRow("none") << QStringList{"vns_updater", "--foo"} << "";
}

void tst_Updater::installerId()
{
  QFETCH(QStringList, arguments);
  QFETCH(QString, id);
  QCOMPARE(VNUpdaterPrivate::InstallerId(arguments), id);
}

// The whole way: the installed version from the store, the offer with its
// notes, the checked download into a private folder and the installer's start.
void tst_Updater::updateOffered()
{
  SetRegistry(QStringLiteral("abc_is1"), QStringLiteral("3.0.9"));
  const QString record = m_pFolder->Root() + QStringLiteral("/installer.txt");
  Offer(QStringLiteral("setup x.sh"), Script(record));

  auto updater = Ask();
  QWidget* window = updater->UpdateWindow();
  QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), WAIT_MS);

  const QJsonArray requests = m_farm.Requests(QStringLiteral("/update/version"));
  QCOMPARE(requests.size(), 1);
  const QJsonObject request = requests.first().toObject();
  QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
  QCOMPARE(request.value("content_type").toString(), QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8"));
  const QJsonObject fields = request.value("fields").toObject();
  QCOMPARE(fields.value("sid").toString(), QStringLiteral("abc"));
  QCOMPARE(fields.value("sys").toString(), QStringLiteral("win32"));
  QCOMPARE(fields.value("ver").toString(), QStringLiteral("3.0.9"));
  QCOMPARE(fields.size(), 3);

  QCOMPARE(Child<QLabel>(window, "lblInfo")->text(), QStringLiteral("The latest version is 3.1.0, update as follows."));
  auto* details = Child<QTextBrowser>(window, "txtDetails");
  QVERIFY(details->toPlainText().contains(QLatin1String("Faster uploads")));
  QVERIFY(!details->toPlainText().contains(QLatin1Char('<')));
  QVERIFY(details->toHtml().contains(QLatin1String("font-weight")));
  auto* progressInfo = Child<QLabel>(window, "lblProgressInfo");
  auto* progressBar = Child<QProgressBar>(window, "progressBar");
  QVERIFY(progressInfo->isHidden());
  QVERIFY(progressBar->isHidden());
  QVERIFY(!updater->MessageBox()->isVisible());
  VNSaveArtefact(window, QStringLiteral("update_offered"));

  QTest::mouseClick(Child<QPushButton>(window, "btnUpdate"), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(progressInfo->text(),
                            QStringLiteral("The download is complete, the installation package is started..."), WAIT_MS);
  QElapsedTimer sinceDone;
  sinceDone.start();
  QCOMPARE(progressBar->value(), 100);
  QVERIFY(Child<QPushButton>(window, "btnUpdate")->isHidden());
  VNSaveArtefact(window, QStringLiteral("update_downloaded"));
  QCOMPARE(m_nQuits, 0);
  QVERIFY(!QFileInfo::exists(record));

  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), WAIT_MS);
  QVERIFY2(sinceDone.elapsed() >= 900, qPrintable(QString::number(sinceDone.elapsed())));
  QTRY_COMPARE(m_nQuits, 1);

  QFile file(record);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).trimmed().split(QLatin1Char('\n'));
  QCOMPARE(lines.size(), 4);
  const QString dir = lines.at(0).mid(4);
  QCOMPARE(QFileInfo(dir).absolutePath(), TempFolder());
  QCOMPARE(lines.at(1), QStringLiteral("name=setup x.sh"));
  QCOMPARE(lines.at(2), QStringLiteral("cwd=") + dir);
  QCOMPARE(lines.at(3), QStringLiteral("argc=0"));
  QCOMPARE(int(QFileInfo(dir).permissions() & 0x7777), int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));
  QCOMPARE(QFileInfo(dir + QStringLiteral("/setup x.sh")).permissions() & 0x0077, QFile::Permissions());
  QCOMPARE(updater->GetSavePath(), dir + QStringLiteral("/setup x.sh"));
}

void tst_Updater::noNewerVersion_data()
{
  QTest::addColumn<QString>("button");
  QTest::newRow("Ok") << "btnOk";
  QTest::newRow("close") << "btnSystemClose";
}

void tst_Updater::noNewerVersion()
{
  QFETCH(QString, button);
  SetRegistry(QStringLiteral("abc_is1"), QStringLiteral("3.0.9"));
  QVERIFY(m_farm.SetState({{"latest_version", "3.0.9"}}));

  auto updater = Ask();
  QWidget* box = updater->MessageBox();
  QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), WAIT_MS);
  QCOMPARE(Child<QLabel>(box, "lblInfo")->text(), QLatin1String(LATEST_TEXT));
  QVERIFY(!updater->UpdateWindow()->isVisible());
  VNSaveArtefact(box, QStringLiteral("latest_version"));

  QTest::mouseClick(box->findChild<QPushButton*>(button), Qt::LeftButton);
  QTRY_COMPARE(m_nQuits, 1);
  QVERIFY(!box->isVisible());
}

void tst_Updater::queryFailure_data()
{
  QTest::addColumn<QJsonObject>("fault");
  QTest::addColumn<QString>("reason");

  QTest::newRow("refused") << QJsonObject{{"path", "/update/version"}, {"mode", "refuse"}} << "closed";
  QTest::newRow("not JSON") << QJsonObject{{"path", "/update/version"}, {"mode", "nonjson"}} << "not a JSON object";
  QTest::newRow("HTTP 500") << QJsonObject{{"path", "/update/version"}, {"mode", "http"}, {"status", 500}}
                            << "Internal Server Error";
  QTest::newRow("ret 200 without url")
      << QJsonObject{{"path", "/update/version"}, {"mode", "json"},
                     {"body", QJsonObject{{"ret", 200}, {"ver", "3.1.0"}, {"data", QJsonObject{{"info", "x"}}}}}}
      << "names no installer";
  QTest::newRow("no ret") << QJsonObject{{"path", "/update/version"}, {"mode", "json"}, {"body", QJsonObject{{"ver", "3"}}}}
                          << "no \"ret\"";
}

// A query that fails says so; only a real answer says there is nothing newer.
void tst_Updater::queryFailure()
{
  QFETCH(QJsonObject, fault);
  QFETCH(QString, reason);
  QVERIFY(m_farm.AddFault(fault));

  auto updater = Ask();
  QWidget* box = updater->MessageBox();
  QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), WAIT_MS);
  const QString text = Child<QLabel>(box, "lblInfo")->text();
  QVERIFY2(text.startsWith(QLatin1String("Checking for updates failed: ")), qPrintable(text));
  QVERIFY2(text.contains(reason, Qt::CaseInsensitive), qPrintable(text));
  QVERIFY(!text.contains(QLatin1String("latest version")));
  QVERIFY(!updater->UpdateWindow()->isVisible());
  QCOMPARE(m_nQuits, 0);
}

void tst_Updater::requestFields_data()
{
  QTest::addColumn<QString>("id");
  QTest::addColumn<QString>("version");

  // Another setup's entry must not stand in for a missing id.
  QTest::newRow("empty id") << "" << "0.0.0";
  QTest::newRow("id with form characters") << "x&ver=9" << "0.0.0";
  QTest::newRow("id that names an entry") << "abc" << "3.0.9";
  QTest::newRow("entry in another case") << "ABC" << "3.0.9";
}

void tst_Updater::requestFields()
{
  QFETCH(QString, id);
  QFETCH(QString, version);
  SetRegistry(QStringLiteral("abc_is1"), QStringLiteral("3.0.9"));
  QVERIFY(m_farm.SetState({{"latest_version", "9.9.9"}}));

  auto updater = Ask(id);
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests(QStringLiteral("/update/version")).size(), 1, WAIT_MS);
  const QJsonObject fields = m_farm.Requests(QStringLiteral("/update/version")).first().toObject().value("fields").toObject();
  QCOMPARE(fields.size(), 3);
  QCOMPARE(fields.value("sid").toString(), id);
  QCOMPARE(fields.value("ver").toString(), version);
  QCOMPARE(fields.value("sys").toString(), QStringLiteral("win32"));
  QTRY_VERIFY_WITH_TIMEOUT(updater->MessageBox()->isVisible() || updater->UpdateWindow()->isVisible(), WAIT_MS);
}

void tst_Updater::downloadRefused_data()
{
  QTest::addColumn<QJsonObject>("state");
  QTest::addColumn<QJsonObject>("fault");
  QTest::addColumn<QString>("reason");
  // Keys of the updater configuration, and bytes appended to the offered
  // installer.
  QTest::addColumn<QVariantHash>("settings");
  QTest::addColumn<int>("padding");
  // The largest file this process may write while it downloads (0: no limit).
  QTest::addColumn<qint64>("fileLimit");
  const QVariantHash none;
  const QString cap = QStringLiteral("vns.general/maxinstallersize");

  const QString file = QStringLiteral("/update/setup%20x.sh");
  QTest::newRow("404") << QJsonObject{{"update_url", "{base}/update/missing.sh"}, {"update_sha256", QString(64, '0')}}
                       << QJsonObject() << "Not Found" << none << 0 << qint64(0);
  QTest::newRow("redirect") << QJsonObject()
                            << QJsonObject{{"path", file}, {"mode", "redirect"}, {"location", "{base}/update/setup%20x.sh"}}
                            << "HTTP status 302" << none << 0 << qint64(0);
  QTest::newRow("short body") << QJsonObject() << QJsonObject{{"path", file}, {"mode", "short"}, {"bytes", 10}} << ""
                              << none << 0 << qint64(0);
  QTest::newRow("wrong sha256") << QJsonObject{{"update_sha256", QString(64, 'a')}} << QJsonObject() << "SHA-256"
                                << none << 0 << qint64(0);
  QTest::newRow("no digest over http") << QJsonObject{{"update_sha256", QJsonValue::Null}} << QJsonObject()
                                       << "no digest" << none << 0 << qint64(0);
  QTest::newRow("file URL") << QJsonObject{{"update_url", "file:///bin/sh"}} << QJsonObject() << "only http and https"
                            << none << 0 << qint64(0);
  QTest::newRow("malformed digest") << QJsonObject{{"update_sha256", "12"}} << QJsonObject() << "no SHA-256 digest"
                                    << none << 0 << qint64(0);
  // Sizes: a petabyte announced is refused by the default cap of 4 GiB, or,
  // under a cap that allows it, by the free space, before anything is kept;
  // a body without a length stops at the cap.
  const QJsonObject petabyte{{"path", file}, {"mode", "short"}, {"length", 1e15}, {"bytes", 1 << 30}};
  const QJsonObject unannounced{{"path", file}, {"mode", "short"}, {"length", QJsonValue::Null}, {"bytes", 1 << 30}};
  QTest::newRow("announced above the cap") << QJsonObject() << petabyte
                                           << "announced with 1000000000000000 bytes, more than the 4294967296"
                                           << none << 300000 << qint64(0);
  QTest::newRow("more than the free space") << QJsonObject() << petabyte << "do not fit into"
                                            << QVariantHash{{cap, qint64(1) << 62}} << 300000 << qint64(0);
  QTest::newRow("unannounced body past the cap")
      << QJsonObject() << unannounced << "went past 100000 bytes" << QVariantHash{{cap, 100000}} << 300000 << qint64(0);
  // A body without a length stops while the configured margin is still free,
  // and says why as the system does; a write the system refuses gives the
  // system's reason.
  const QString margin = QStringLiteral("vns.general/minfreespace");
  QTest::newRow("unannounced body and the disk nearly full")
      << QJsonObject() << unannounced << "No space left on device" << QVariantHash{{margin, qint64(1) << 62}} << 300000
      << qint64(0);
  QTest::newRow("write refused by the system")
      << QJsonObject() << unannounced << "File too large" << QVariantHash{{margin, 0}} << 300000 << qint64(100000);
}

// Nothing that is not the announced, whole and checked installer is kept or started.
void tst_Updater::downloadRefused()
{
  QFETCH(QJsonObject, state);
  QFETCH(QJsonObject, fault);
  QFETCH(QString, reason);
  QFETCH(QVariantHash, settings);
  QFETCH(int, padding);
  QFETCH(qint64, fileLimit);
  const QString record = m_pFolder->Root() + QStringLiteral("/installer.txt");
  Offer(QStringLiteral("setup x.sh"), Script(record).append(QByteArray(padding, '#')));
  {
    QSettings updaterConf(m_pFolder->ProgramFolder() + QStringLiteral("/Conf/com.vns.updater.ini"),
                          QSettings::IniFormat);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
      updaterConf.setValue(it.key(), it.value());
  }
  if (!state.isEmpty()) {
    if (state.contains("update_url"))
      state.insert("update_url", state.value("update_url").toString().replace("{base}", m_farm.WebUrl()));
    QVERIFY(m_farm.SetState(state));
  }
  if (!fault.isEmpty()) {
    if (fault.contains("location"))
      fault.insert("location", fault.value("location").toString().replace("{base}", m_farm.WebUrl()));
    QVERIFY(m_farm.AddFault(fault));
  }

  auto updater = Ask();
  QWidget* window = updater->UpdateWindow();
  QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), WAIT_MS);
  QSignalSpy over(updater.get(), &VNUpdaterPrivate::DownloadOver);
  {
    VNFileSizeLimit limit(fileLimit);
    QTest::mouseClick(Child<QPushButton>(window, "btnUpdate"), Qt::LeftButton);
    QVERIFY(over.count() == 1 || over.wait(WAIT_MS));
  }

  const QString text = Child<QLabel>(window, "lblProgressInfo")->text();
  QVERIFY2(text.startsWith(QLatin1String(FAILED_DOWNLOAD)), qPrintable(text));
  QVERIFY2(text.mid(int(qstrlen(FAILED_DOWNLOAD))).contains(reason), qPrintable(text));
  QVERIFY(text.size() > int(qstrlen(FAILED_DOWNLOAD)));
  QVERIFY(!updater->DownloadTask().bSuccess);
  QVERIFY(Child<QProgressBar>(window, "progressBar")->isHidden());
  QVERIFY(Child<QPushButton>(window, "btnUpdate")->isHidden());
  QVERIFY(Child<QPushButton>(window, "btnCancel")->isVisible());
  QVERIFY(Child<QPushButton>(window, "btnSystemClose")->isVisible());
  QCOMPARE(FilesBelow(TempFolder()), QStringList());
  const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
  VNSaveArtefact(window, QStringLiteral("download_refused_") + tag);

  // Nothing starts later either.
  QTest::qWait(0);
  QVERIFY(!QFileInfo::exists(record));
  QCOMPARE(m_nQuits, 0);
  QTest::mouseClick(Child<QPushButton>(window, "btnCancel"), Qt::LeftButton);
  QTRY_COMPARE(m_nQuits, 1);
  QVERIFY(!QFileInfo::exists(record));
}

void tst_Updater::cancelDuringDownload()
{
  QByteArray data = Script(m_pFolder->Root() + QStringLiteral("/installer.txt"));
  data.append(QByteArray(200000, '#'));
  Offer(QStringLiteral("setup.sh"), data, 20000);

  auto updater = Ask();
  QWidget* window = updater->UpdateWindow();
  QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), WAIT_MS);
  QSignalSpy over(updater.get(), &VNUpdaterPrivate::DownloadOver);
  QTest::mouseClick(Child<QPushButton>(window, "btnUpdate"), Qt::LeftButton);
  const QString partial = updater->GetSavePath();
  QVERIFY(partial.startsWith(TempFolder() + QLatin1Char('/')));
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0, WAIT_MS);
  QVERIFY(Child<QProgressBar>(window, "progressBar")->isVisible());

  QTest::mouseClick(Child<QPushButton>(window, "btnCancel"), Qt::LeftButton);
  QTRY_COMPARE(m_nQuits, 1);
  QCOMPARE(FilesBelow(TempFolder()), QStringList());
  QCOMPARE(over.count(), 0);
}

void tst_Updater::checkedFileIsNoProgram()
{
  Offer(QStringLiteral("setup.exe"), QByteArray("MZ this is not a program of this platform"));

  auto updater = Ask();
  updater->SetInstallerDelay(0);
  QWidget* window = updater->UpdateWindow();
  QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), WAIT_MS);
  QString answered;
  AnswerModal(&answered);
  QTest::mouseClick(Child<QPushButton>(window, "btnUpdate"), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(answered, QStringLiteral("Error|Update failed, Please try again!"), WAIT_MS);
  QTRY_COMPARE(m_nQuits, 1);
  QCOMPARE(FilesBelow(TempFolder()), QStringList());
}

void tst_Updater::languageSkinAndDragging()
{
  {
    QSettings defaults(m_pFolder->DefaultConfigPath(), QSettings::IniFormat);
    defaults.setValue(QStringLiteral("vns.displaying/currentlanguage"), QStringLiteral("zh_CN"));
  }
  auto updater = MakeUpdater();
  QWidget* window = updater->UpdateWindow();
  QVERIFY(window);
  // Its forms are Qt's own widgets: no custom widget plugin comes with them.
  QCOMPARE(VNFormCheck::MappedDesignerPlugins(), QStringList());
  QCOMPARE(Child<QPushButton>(window, "btnUpdate")->text(), QString::fromUtf8("更新"));
  QCOMPARE(Child<QPushButton>(updater->MessageBox(), "btnOk")->text(), QString::fromUtf8("确定"));

  QFile sheet(m_pFolder->ProgramFolder() + QStringLiteral("/skins/default/updater.skin"));
  QVERIFY(sheet.exists());
  QFile qss(QStringLiteral(":/default/com.vns.updater.qss"));
  QVERIFY(qss.open(QIODevice::ReadOnly));
  QCOMPARE(window->styleSheet(), QString::fromLatin1(qss.readAll()));
  QFile boxQss(QStringLiteral(":/default/com.vns.updatermsgbox.qss"));
  QVERIFY(boxQss.open(QIODevice::ReadOnly));
  QCOMPARE(updater->MessageBox()->styleSheet(), QString::fromLatin1(boxQss.readAll()));
  QVERIFY(!window->windowIcon().isNull());
  QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);

  window->move(100, 100);
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window));
  const auto drag = [window](QWidget* target, const QPoint& local, const QPoint& by) {
    const QPoint global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent move(QEvent::MouseMove, window->mapFromGlobal(global + by), global + by, Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, window->mapFromGlobal(global + by), global + by, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
  };
  const QPoint before = window->pos();
  drag(window, QPoint(5, window->height() - 5), QPoint(30, 20));
  QCOMPARE(window->pos(), before + QPoint(30, 20));
  drag(Child<QLabel>(window, "lblInfo"), QPoint(2, 2), QPoint(-10, 5));
  QCOMPARE(window->pos(), before + QPoint(20, 25));
  auto* button = Child<QPushButton>(window, "btnCancel");
  drag(button, QPoint(3, 3), QPoint(40, 40));
  QCOMPARE(window->pos(), before + QPoint(20, 25));
  VNSaveArtefact(window, QStringLiteral("translated_window"));
}

void tst_Updater::asProcess_data()
{
  QTest::addColumn<bool>("emptyUrl");
  QTest::addColumn<bool>("noForms");
  QTest::addColumn<QString>("argument");

  QTest::newRow("empty service URL") << true << false << "sid=abc";
  QTest::newRow("no form resource") << false << true << "sid=abc";
}

// Without a service or without its forms the program ends at once, asking nothing.
void tst_Updater::asProcess()
{
  QFETCH(bool, emptyUrl);
  QFETCH(bool, noForms);
  QFETCH(QString, argument);
  if (emptyUrl) {
    QSettings conf(m_pFolder->ProgramFolder() + QStringLiteral("/Conf/com.vns.updater.ini"), QSettings::IniFormat);
    conf.setValue(QStringLiteral("server01/servicescenter"), QString());
  }
  if (noForms)
    QVERIFY(QFile::remove(m_pFolder->ProgramFolder() + QStringLiteral("/ui/updater.ui")));

  QProcess process;
  process.setProcessEnvironment(m_pFolder->Environment());
  process.setWorkingDirectory(m_pFolder->Root());
  process.start(m_pFolder->ProgramFolder() + QStringLiteral("/vns_updater"), {argument});
  QVERIFY(process.waitForStarted(WAIT_MS));
  const bool bEnded = process.waitForFinished(WAIT_MS);
  if (!bEnded)
    process.kill(), process.waitForFinished(5000);
  QVERIFY2(bEnded, process.readAllStandardError().constData());
  QCOMPARE(process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(process.exitCode(), 0);
  QCOMPARE(m_farm.Requests(QStringLiteral("/update/version")).size(), 0);
}

QTEST_MAIN(tst_Updater)
#include "tst_updater.moc"
