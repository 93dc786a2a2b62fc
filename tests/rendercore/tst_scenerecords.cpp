#include "vns_scenerecord.h"
#include "vns_scenerecords.h"
#include "vns_settingsinterface.h"
#include "vns_submitexchange.h"
#include "vns_testframework.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A record as a submission leaves it: "CPU:accepted:1:904 GPU:failed:1" is
// the CPU kind accepted at its first send with job 904, the GPU kind failed
// at its first send; "CPU:unconfirmed:2::refused" a second send made after
// a refusal.
QString RecordOf(const QString& strKinds, const QVariantMap& mapOrigin = QVariantMap())
{
  static const QHash<QString, VNSubmitExchange::State> states{{"sending", VNSubmitExchange::Sending},
                                                              {"unconfirmed", VNSubmitExchange::Unconfirmed},
                                                              {"accepted", VNSubmitExchange::Accepted},
                                                              {"failed", VNSubmitExchange::Failed},
                                                              {"refused", VNSubmitExchange::Refused}};
  VNSubmitExchange exchange;
  exchange.strJobName = "shot";
  exchange.strRemoteScene = "/x/Shot.mb";
  exchange.mapOrigin = mapOrigin;
  for (const QString& strKind : strKinds.split(' ', Qt::SkipEmptyParts)) {
    const QStringList sltParts = strKind.split(':');
    VNSubmitExchange::Kind& kind = exchange[sltParts.value(0)];
    kind.state = states.value(sltParts.value(1));
    kind.nSend = sltParts.value(2).toInt();
    kind.nSentMs = 1700000000000;
    if (!sltParts.value(3).isEmpty())
      kind.sltJobs = QStringList{sltParts.at(3)};
    if (sltParts.size() > 4)
      kind.sentFrom = states.value(sltParts.at(4));
  }
  return exchange.ToRecord();
}

// A stored record read back in RecordOf's words, with the kinds it names
// as never sent ("CPU:failed:2 withdrawn:CPU"), "deleted" when the user's
// removal kept it; "nothing sent" for 0, "gone" without one.
QString Summary(const QVariant& varStored)
{
  if (!varStored.isValid())
    return "gone";
  VNSubmitExchange::Reading reading = VNSubmitExchange::Whole;
  const VNSubmitExchange exchange = VNSubmitExchange::FromRecord(varStored, &reading);
  if (reading == VNSubmitExchange::Damaged)
    return "damaged";
  static const char* const names[] = {"sending", "unconfirmed", "accepted", "refused", "failed", "queued", "notsent"};
  QStringList sltParts;
  for (const QString& strKind : exchange.Kinds()) {
    const VNSubmitExchange::Kind kind = exchange.Value(strKind);
    QString strPart = QString("%1:%2:%3").arg(strKind, names[kind.state]).arg(kind.nSend);
    if (kind.sentFrom != VNSubmitExchange::NotSent)
      strPart += QString("::%1").arg(names[kind.sentFrom]);
    sltParts.append(strPart);
  }
  if (!exchange.sltWithdrawn.isEmpty())
    sltParts.append("withdrawn:" + exchange.sltWithdrawn.join(','));
  if (exchange.mapOrigin.value("deleted").toBool())
    sltParts.append("deleted");
  return sltParts.isEmpty() ? QString("nothing sent") : sltParts.join(' ');
}

QString Condition(VNSceneRecords::Condition condition)
{
  switch (condition) {
  case VNSceneRecords::Absent: return "absent";
  case VNSceneRecords::Damaged: return "damaged";
  case VNSceneRecords::Whole: return "whole";
  }
  return QString();
}

// A restored scene in a line: "/x/b.ass watch w.txt,b.ass 1-5".
QString Describe(const VNSceneRecords::Restore& restore)
{
  switch (restore.origin) {
  case VNSceneRecords::Plain:
    return restore.strScene + " plain";
  case VNSceneRecords::Plugin:
    return restore.strScene + " plugin " + restore.mapAnalysis.keys().join(',');
  case VNSceneRecords::Watch:
    return QString("%1 watch %2 %3")
      .arg(restore.strScene, restore.sltFiles.join(','),
           restore.bFrames ? QString("%1-%2").arg(restore.nStartFrame).arg(restore.nEndFrame) : QString("-"));
  }
  return QString();
}

} // namespace

// The scene records over the settings service and a users file of their own,
// as the render core keeps them.
class TestSceneRecords : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();
  void keys_data();
  void keys();
  void reading_data();
  void reading();
  void owners_data();
  void owners();
  void moveEarlier_data();
  void moveEarlier();
  void restorable_data();
  void restorable();
  void takeBack_data();
  void takeBack();

private:
  // Records attached to a new users file that holds mapStored (keys as
  // they are), written as an earlier run left it.
  bool attach(const QVariantMap& mapStored);
  // The users file as a next run reads it: a copy, sharing nothing with the
  // settings service's object of the file.
  QVariant onDisk(const QString& strKey);

  std::unique_ptr<VNTestFramework> m_pFramework;
  VNSettingsInterface* m_pSettings = nullptr;
  std::unique_ptr<QTemporaryDir> m_pDir;
  std::unique_ptr<VNSceneRecords> m_pRecords;
  QString m_strUsers;
};

void TestSceneRecords::initTestCase()
{
  m_pFramework.reset(new VNTestFramework());
  qputenv("VNS_REGISTRY_FILE", (m_pFramework->ProgramFolder() + "/registry.ini").toUtf8());
  QVERIFY2(m_pFramework->Start({"com.vns.settings_2.0.0"}), qPrintable(m_pFramework->ErrorString()));
  m_pSettings = m_pFramework->Service<VNSettingsInterface>("VNSettingsInterface");
  QVERIFY(m_pSettings);
  QCOMPARE(m_pSettings->Init(m_pFramework->Properties()), int(VN_RET_OK));
}

void TestSceneRecords::cleanupTestCase()
{
  if (m_pSettings)
    m_pSettings->Uninit();
  m_pFramework.reset();
  qunsetenv("VNS_REGISTRY_FILE");
}

void TestSceneRecords::init()
{
  m_pDir.reset(new QTemporaryDir());
  QVERIFY(m_pDir->isValid());
}

void TestSceneRecords::cleanup()
{
  // Its saves end before the file they write goes.
  m_pRecords.reset();
  m_pDir.reset();
}

bool TestSceneRecords::attach(const QVariantMap& mapStored)
{
  // A file of its own per row: the service shares a handle by path.
  static int s_nFile = 0;
  m_strUsers = m_pDir->filePath(QString("users%1.ini").arg(++s_nFile));
  {
    QSettings users(m_strUsers, QSettings::IniFormat);
    users.setValue("vns.general/currentserver", "s1");
    for (auto it = mapStored.cbegin(); it != mapStored.cend(); ++it)
      users.setValue(it.key(), it.value());
    users.sync();
    if (users.status() != QSettings::NoError)
      return false;
  }
  QVariant varHandle;
  if (m_pSettings->CreateInstance(varHandle, VNParameters{{"config", m_strUsers}, {"config_type", 1}}) != VN_RET_OK)
    return false;
  m_pRecords.reset(new VNSceneRecords());
  m_pRecords->Attach(m_pSettings, varHandle);
  return true;
}

QVariant TestSceneRecords::onDisk(const QString& strKey)
{
  const QString strCopy = m_pDir->filePath("copy.ini");
  QFile::remove(strCopy);
  if (!QFile::copy(m_strUsers, strCopy))
    return QVariant();
  const QVariant varValue = QSettings(strCopy, QSettings::IniFormat).value(strKey);
  QFile::remove(strCopy);
  return varValue;
}

// A record's key is its account's, its server's and its path's, byte for
// byte, though the users file finds keys in any case: a scene never reads or
// writes its twin's record, and the key survives the file's save as it is.
// Controls: the keys were made so before.
void TestSceneRecords::keys_data()
{
  QTest::addColumn<QString>("user");
  QTest::addColumn<QString>("server");
  QTest::addColumn<QString>("scene");
  QTest::addColumn<QString>("key");
  // A scene whose record must stay apart: its account, server and path.
  QTest::addColumn<QString>("twinUser");
  QTest::addColumn<QString>("twinServer");
  QTest::addColumn<QString>("twinScene");

  QTest::newRow("a capital in the path") << "ann" << "s1" << "/x/Shot.mb" << "ann.s1.scenefile/|x|%u0053hot.mb"
                                         << "ann" << "s1" << "/x/shot.mb";
  QTest::newRow("separators and escapes")
    << "ann" << "s1" << "D:/a|b@c%d\\e.mb" << "ann.s1.scenefile/%u0044@|a%7cb%40c%25d%5ce.mb" << "ann"
    << "s1" << "D:/a/b:c%d/e.mb";
  QTest::newRow("an escape spelt as a path") << "ann" << "s1" << "/x/%u0053hot.mb"
                                             << "ann.s1.scenefile/|x|%25u0053hot.mb" << "ann" << "s1" << "/x/Shot.mb";
  QTest::newRow("a capital outside ASCII") << "ann" << "s1" << "/x/Ärger ü.mb"
                                           << QString("ann.s1.scenefile/|x|%u00c4rger ü.mb") << "ann" << "s1" << "/x/ärger ü.mb";
  QTest::newRow("a capital outside the Basic Multilingual Plane")
    << "ann" << "s1" << QString("/x/") + QString::fromUcs4(U"\U00010400") + ".mb"
    << "ann.s1.scenefile/|x|%ud801%udc00.mb" << "ann" << "s1" << QString("/x/") + QString::fromUcs4(U"\U00010428") + ".mb";
  QTest::newRow("an account with a capital") << "Ann" << "s1" << "/x/a.mb" << "%u0041nn.s1.scenefile/|x|a.mb"
                                             << "ann" << "s1" << "/x/a.mb";
  QTest::newRow("a server with a capital") << "ann" << "S1" << "/x/a.mb" << "ann.%u00531.scenefile/|x|a.mb" << "ann"
                                           << "s1" << "/x/a.mb";
}

void TestSceneRecords::keys()
{
  QFETCH(QString, user);
  QFETCH(QString, server);
  QFETCH(QString, scene);
  QFETCH(QString, key);
  QFETCH(QString, twinUser);
  QFETCH(QString, twinServer);
  QFETCH(QString, twinScene);

  const QString strTwin = VNSceneRecords::Group(twinUser, twinServer) + '/' + VNSceneRecord::Key(twinScene);
  QVERIFY(attach({{strTwin, RecordOf("CPU:accepted:1:900")}}));
  QCOMPARE(m_pRecords->Key(scene), QString());
  m_pRecords->OpenAccount(user, server);
  QCOMPARE(m_pRecords->Key(scene), key);
  QCOMPARE(VNSceneRecord::Path(key.mid(key.indexOf('/') + 1)), scene);
  QVERIFY(strTwin != key);

  // The scene's own record is absent, whatever its twin holds.
  QCOMPARE(Condition(m_pRecords->Read(key).condition), QString("absent"));
  m_pRecords->Enter({key});
  QVERIFY(m_pRecords->SaveNow(key));
  QCOMPARE(onDisk(key), QVariant("0"));
  QVERIFY(onDisk(strTwin).toString().contains("900"));
  // The twin's removal leaves the scene's record.
  m_pRecords->Hand(strTwin, QVariantMap(), [](const VNSceneRecords::Listing&) { return quintptr(1); });
  m_pRecords->Release(strTwin, 1, true);
  QVERIFY(m_pRecords->SaveNow(strTwin));
  QCOMPARE(onDisk(strTwin), QVariant());
  QCOMPARE(onDisk(key), QVariant("0"));
  QCOMPARE(Condition(m_pRecords->Read(key).condition), QString("whole"));
}

// A record reads as absent, damaged or whole, each from the file as an
// earlier run left it. A key present with no readable value (an invalid
// value, an empty list) is damaged, never "nothing sent". Controls.
void TestSceneRecords::reading_data()
{
  QTest::addColumn<QVariant>("stored");
  QTest::addColumn<QString>("condition");
  QTest::addColumn<QString>("jobName");
  QTest::addColumn<bool>("deleted");

  QTest::newRow("no key") << QVariant() << "absent" << "" << false;
  QTest::newRow("nothing sent") << QVariant(0) << "whole" << "" << false;
  QTest::newRow("accepted kinds of an earlier version") << QVariant("CPU,GPU") << "whole" << "" << false;
  QTest::newRow("a record") << QVariant(RecordOf("CPU:unconfirmed:2")) << "whole" << "shot" << false;
  QTest::newRow("a record the removal kept")
    << QVariant(RecordOf("CPU:failed:1", {{"deleted", true}})) << "whole" << "shot" << true;
  QTest::newRow("an invalid value") << QVariant(QVariant::Invalid) << "damaged" << "" << false;
  QTest::newRow("an empty list") << QVariant(QStringList()) << "damaged" << "" << false;
  QTest::newRow("a record that lost its quotes") << QVariant(QStringList{"CPU", "GPU"}) << "damaged" << "" << false;
  QTest::newRow("text that does not read") << QVariant("{\"jobName\":") << "damaged" << "" << false;
  // A key whose text is empty, or a record that still reads as JSON but
  // lost its kinds to one changed byte, held a record once: damaged too.
  QTest::newRow("empty text") << QVariant(QString("")) << "damaged" << "" << false;
  QTest::newRow("a record whose kinds lost their key")
    << QVariant(RecordOf("CPU:accepted:1:900").replace("\"kinds\"", "\"kindz\"")) << "damaged" << "" << false;
  QTest::newRow("a record naming a kind it does not know as withdrawn")
    << QVariant(RecordOf("CPU:unconfirmed:1").replace("\"kinds\"", "\"withdrawn\":[\"CPV\"],\"kinds\"")) << "damaged" << ""
    << false;
  QTest::newRow("a record whose kind lost its name")
    << QVariant(RecordOf("CPU:unconfirmed:1").replace("\"CPU\"", "\"CPV\"")) << "damaged" << "" << false;
  QTest::newRow("a damaged record the removal kept")
    << QVariant(VNSubmitExchange::DamagedRecord("{\"jobName\":", true)) << "damaged" << "" << true;
}

void TestSceneRecords::reading()
{
  QFETCH(QVariant, stored);
  QFETCH(QString, condition);
  QFETCH(QString, jobName);
  QFETCH(bool, deleted);

  const QString strKey = VNSceneRecords::Group("ann", "s1") + '/' + VNSceneRecord::Key("/x/Shot.mb");
  // "no key" holds the record in another case only.
  const bool bAbsent = condition == "absent";
  QVERIFY(attach({{bAbsent ? strKey.toUpper() : strKey, bAbsent ? QVariant(0) : stored}}));
  m_pRecords->OpenAccount("ann", "s1");
  QCOMPARE(m_pRecords->Key("/x/Shot.mb"), strKey);
  const VNSceneRecords::Record record = m_pRecords->Read(strKey);
  QCOMPARE(Condition(record.condition), condition);
  QCOMPARE(record.exchange.strJobName, jobName);
  QCOMPARE(record.exchange.mapOrigin.value("deleted").toBool(), deleted);

  // The listing reads it the same way, and only takes back what the
  // removal kept; a drop writes a record of nothing sent where none is.
  m_pRecords->Enter({strKey});
  VNSceneRecords::Listing listing;
  m_pRecords->Hand(strKey, QVariantMap(), [&](const VNSceneRecords::Listing& handed) {
    listing = handed;
    return quintptr(1);
  });
  QCOMPARE(listing.bDamaged, condition == "damaged");
  QCOMPARE(listing.bDroppedAgain, deleted);
  QCOMPARE(listing.exchange.strJobName, jobName);
  QCOMPARE(listing.exchange.mapOrigin.value("deleted").toBool(), false);
  const VNSceneRecords::Record after = m_pRecords->Read(strKey);
  QCOMPARE(Condition(after.condition), bAbsent ? QString("whole") : condition);
  QCOMPARE(after.exchange.mapOrigin.value("deleted").toBool(), false);
}

// Which worker a record was handed to: only that one writes, forgets or
// ends it; a record handed to a later worker, or removed by the user, is
// not touched by an earlier one. Steps: "hand N", "write N saved|gone",
// "forget N", "end N" (a finished row), "pause N" (a paused row), "delete".
// Controls.
void TestSceneRecords::owners_data()
{
  QTest::addColumn<QStringList>("steps");
  // The job name of the record left ("w2": worker 2's write), "0" for
  // nothing sent, empty when it is gone.
  QTest::addColumn<QString>("left");

  QTest::newRow("its worker writes") << QStringList{"hand 1", "write 1 saved"} << "w1";
  QTest::newRow("a later worker's record") << QStringList{"hand 1", "hand 2", "write 1 gone"} << "0";
  QTest::newRow("a later worker writes, the earlier one writes not")
    << QStringList{"hand 1", "hand 2", "write 2 saved", "write 1 gone"} << "w2";
  QTest::newRow("an earlier worker's forget") << QStringList{"hand 1", "hand 2", "write 2 saved", "forget 1"} << "w2";
  QTest::newRow("an earlier worker's end") << QStringList{"hand 1", "hand 2", "end 1", "write 2 saved"} << "w2";
  QTest::newRow("its worker forgets") << QStringList{"hand 1", "write 1 saved", "forget 1"} << "";
  QTest::newRow("its worker ends") << QStringList{"hand 1", "write 1 saved", "end 1"} << "";
  QTest::newRow("a pause keeps the record, the worker owns it no more")
    << QStringList{"hand 1", "write 1 saved", "pause 1", "write 1 gone"} << "w1";
  QTest::newRow("removed by the user") << QStringList{"hand 1", "delete", "write 1 gone"} << "";
  QTest::newRow("removed by the user while a request is out")
    << QStringList{"hand 1", "write 1 saved", "delete", "write 1 gone", "forget 1"} << "w1";
}

void TestSceneRecords::owners()
{
  QFETCH(QStringList, steps);
  QFETCH(QString, left);

  QVERIFY(attach(QVariantMap()));
  m_pRecords->OpenAccount("ann", "s1");
  const QString strKey = m_pRecords->Key("/x/Shot.mb");
  for (const QString& strStep : qAsConst(steps)) {
    const QStringList sltStep = strStep.split(' ');
    const QString strVerb = sltStep.at(0);
    const quintptr nOwner = sltStep.value(1).toUInt();
    if (strVerb == "hand") {
      m_pRecords->Hand(strKey, QVariantMap(), [nOwner](const VNSceneRecords::Listing&) { return nOwner; });
    } else if (strVerb == "write") {
      // An unconfirmed send, which a removal keeps.
      VNSubmitExchange exchange = VNSubmitExchange::FromRecord(RecordOf("CPU:unconfirmed:1"));
      exchange.strJobName = QString("w%1").arg(nOwner);
      const VNSceneRecords::WriteResult result = m_pRecords->WriteExchange(strKey, exchange.ToRecord(), nOwner);
      const char* szResult = result == VNSceneRecords::RecordSaved  ? "saved"
                             : result == VNSceneRecords::RecordGone ? "gone"
                                                                    : "failed";
      QCOMPARE(QString(szResult), sltStep.value(2));
    } else if (strVerb == "forget") {
      QVERIFY(m_pRecords->Forget(strKey, nOwner));
    } else if (strVerb == "end" || strVerb == "pause") {
      m_pRecords->Release(strKey, nOwner, strVerb == "end");
    } else if (strVerb == "delete") {
      QCOMPARE(m_pRecords->Delete({strKey}), 1);
      m_pRecords->WaitForSaves();
    } else {
      QFAIL(qPrintable(strStep));
    }
  }
  QVERIFY(m_pRecords->SaveNow(strKey));
  const QVariant varLeft = onDisk(strKey);
  if (left.isEmpty())
    QCOMPARE(varLeft, QVariant());
  else if (left == "0")
    QCOMPARE(varLeft, QVariant("0"));
  else
    QCOMPARE(VNSubmitExchange::FromRecord(varLeft).strJobName, left);
}

// Records of earlier versions' keys move to this version's at the sign-in,
// and the file is saved; where two whole records stand for one scene they
// become one kind by kind, and of a damaged one and another the one that
// went further is kept. "{key}" is this version's key of /x/Shot.mb,
// "{earlier}" the earlier one (capitals as they are). The rows "a job kept
// over two failed kinds" and "a searched kind kept over two failed ones"
// failed before: the kinds' states were summed, so two failed kinds weighed
// as much as one with its job (the record read first was kept, the job
// lost and the scene sent again) and more than one searched for.
void TestSceneRecords::moveEarlier_data()
{
  QTest::addColumn<QString>("user");
  QTest::addColumn<QVariantMap>("stored");
  // Keys that hold a value afterwards, on disk, containing the given text
  // (or each of the given texts).
  QTest::addColumn<QVariantMap>("holds");
  QTest::addColumn<QStringList>("gone");
  QTest::addColumn<int>("moved");

  QTest::newRow("an earlier key moves") << "ann" << QVariantMap{{"ann.s1.scenefile/{earlier}", 0}}
                                        << QVariantMap{{"ann.s1.scenefile/{key}", "0"}}
                                        << QStringList{"ann.s1.scenefile/{earlier}"} << 1;
  QTest::newRow("the later send kept")
    << "ann"
    << QVariantMap{{"ann.s1.scenefile/{earlier}", RecordOf("CPU:unconfirmed:2")},
                   {"ann.s1.scenefile/{key}", RecordOf("CPU:accepted:1:901")}}
    << QVariantMap{{"ann.s1.scenefile/{key}", "\"send\":2"}} << QStringList{"ann.s1.scenefile/{earlier}"} << 1;
  QTest::newRow("a job kept over a failed send")
    << "ann"
    << QVariantMap{{"ann.s1.scenefile/{earlier}", RecordOf("CPU:failed:1")},
                   {"ann.s1.scenefile/{key}", RecordOf("CPU:accepted:1:902")}}
    << QVariantMap{{"ann.s1.scenefile/{key}", "902"}} << QStringList{"ann.s1.scenefile/{earlier}"} << 1;
  QTest::newRow("a job kept over two failed kinds")
    << "Ann"
    << QVariantMap{{"%u0041nn.s1.scenefile/{key}", RecordOf("CPU:failed:1 GPU:failed:1")},
                   {"Ann.s1.scenefile/{key}", RecordOf("CPU:accepted:1:903")}}
    << QVariantMap{{"%u0041nn.s1.scenefile/{key}", "903"}} << QStringList{"Ann.s1.scenefile/{key}"} << 1;
  QTest::newRow("a searched kind kept over two failed ones")
    << "ann"
    << QVariantMap{{"ann.s1.scenefile/{key}", RecordOf("CPU:failed:1 GPU:failed:1")},
                   {"ann.s1.scenefile/{earlier}", RecordOf("CPU:unconfirmed:1")}}
    << QVariantMap{{"ann.s1.scenefile/{key}", "\"state\":\"sent\""}} << QStringList{"ann.s1.scenefile/{earlier}"} << 1;
  QTest::newRow("a damaged record kept over nothing sent")
    << "ann" << QVariantMap{{"ann.s1.scenefile/{earlier}", "{\"jobName\":"}, {"ann.s1.scenefile/{key}", 0}}
    << QVariantMap{{"ann.s1.scenefile/{key}", "{\"jobName\":"}} << QStringList{"ann.s1.scenefile/{earlier}"} << 1;
  QTest::newRow("a send kept over a damaged record")
    << "ann"
    << QVariantMap{{"ann.s1.scenefile/{earlier}", RecordOf("CPU:failed:1")},
                   {"ann.s1.scenefile/{key}", "{\"jobName\":"}}
    << QVariantMap{{"ann.s1.scenefile/{key}", "failed"}} << QStringList{"ann.s1.scenefile/{earlier}"} << 1;
  // Two whole records merge kind by kind: each kind as the one that went
  // further, with every job of both, so that no job either names is left
  // unclaimed and unwatched and no kind with a job is sent again.
  QTest::newRow("each record's kind with its job")
    << "ann"
    << QVariantMap{{"ann.s1.scenefile/{earlier}", RecordOf("CPU:accepted:1:905")},
                   {"ann.s1.scenefile/{key}", RecordOf("GPU:accepted:2:906")}}
    << QVariantMap{{"ann.s1.scenefile/{key}", QStringList{"905", "906"}}} << QStringList{"ann.s1.scenefile/{earlier}"}
    << 1;
  QTest::newRow("a later send searched for, beside the earlier send's job")
    << "ann"
    << QVariantMap{{"ann.s1.scenefile/{earlier}", RecordOf("CPU:accepted:1:907")},
                   {"ann.s1.scenefile/{key}", RecordOf("CPU:unconfirmed:2")}}
    << QVariantMap{{"ann.s1.scenefile/{key}", QStringList{"907", "\"send\":2", "\"state\":\"sent\""}}}
    << QStringList{"ann.s1.scenefile/{earlier}"} << 1;
  QTest::newRow("a later send that failed, beside the earlier send's job")
    << "ann"
    << QVariantMap{{"ann.s1.scenefile/{earlier}", RecordOf("CPU:accepted:1:908")},
                   {"ann.s1.scenefile/{key}", RecordOf("CPU:failed:2")}}
    << QVariantMap{{"ann.s1.scenefile/{key}", QStringList{"908", "\"state\":\"accepted\""}}}
    << QStringList{"ann.s1.scenefile/{earlier}"} << 1;
  QTest::newRow("two jobs of one kind")
    << "ann"
    << QVariantMap{{"ann.s1.scenefile/{earlier}", RecordOf("CPU:accepted:1:909")},
                   {"ann.s1.scenefile/{key}", RecordOf("CPU:accepted:1:910")}}
    << QVariantMap{{"ann.s1.scenefile/{key}", QStringList{"909", "910", "\"second\""}}}
    << QStringList{"ann.s1.scenefile/{earlier}"} << 1;
  QTest::newRow("nothing earlier") << "ann" << QVariantMap{{"ann.s1.scenefile/{key}", RecordOf("CPU:failed:1")}}
                                   << QVariantMap{{"ann.s1.scenefile/{key}", "failed"}} << QStringList() << 0;
  QTest::newRow("another account's group, in other case")
    << "Ann" << QVariantMap{{"ann.s1.scenefile/{key}", RecordOf("CPU:accepted:1:904")}}
    << QVariantMap{{"ann.s1.scenefile/{key}", "904"}} << QStringList{"%u0041nn.s1.scenefile/{key}"} << 0;
}

void TestSceneRecords::moveEarlier()
{
  QFETCH(QString, user);
  QFETCH(QVariantMap, stored);
  QFETCH(QVariantMap, holds);
  QFETCH(QStringList, gone);
  QFETCH(int, moved);

  const QString strScene = "/x/Shot.mb";
  const auto expand = [&](QString strKey) {
    return strKey.replace("{key}", VNSceneRecord::Key(strScene))
      .replace("{earlier}", QString(strScene).replace('/', '|'));
  };
  QVariantMap mapStored;
  for (auto it = stored.cbegin(); it != stored.cend(); ++it)
    mapStored.insert(expand(it.key()), it.value());
  QVERIFY(attach(mapStored));
  QCOMPARE(m_pRecords->OpenAccount(user, "s1"), moved);
  for (auto it = holds.cbegin(); it != holds.cend(); ++it) {
    const QString strHeld = onDisk(expand(it.key())).toString();
    for (const QString& strText : it.value().toStringList())
      QVERIFY2(strHeld.contains(strText), qPrintable(it.key() + ": " + strText + " not in " + strHeld));
  }
  for (const QString& strGone : qAsConst(gone))
    QVERIFY2(!onDisk(expand(strGone)).isValid(), qPrintable(strGone));
}

// What a start brings back of an account's records: every scene with how
// it came (a watch folder's file list and range, a plugin's analysis, or a
// plain scene), in path order; scenes the user removed stay off, and so do
// another account's. Controls.
void TestSceneRecords::restorable_data()
{
  QTest::addColumn<QVariantMap>("records"); // scene path -> stored record
  QTest::addColumn<QStringList>("restored");

  const QVariantMap watch{{"kind", "watch"}, {"files", QStringList{"/w/b_0001.ass", "/w/b.txt"}}, {"range", "1-5"}};
  QTest::newRow("plain scenes, in path order")
    << QVariantMap{{"/x/b.mb", 0}, {"/x/a.max", RecordOf("CPU:unconfirmed:1")}, {"/x/C.ma", "CPU"}}
    << QStringList{"/x/C.ma plain", "/x/a.max plain", "/x/b.mb plain"};
  QTest::newRow("a watch-folder scene")
    << QVariantMap{{"/w/b_0001.ass", RecordOf("", watch)}} << QStringList{"/w/b_0001.ass watch /w/b_0001.ass,/w/b.txt 1-5"};
  QTest::newRow("a watch-folder scene with a range that does not read")
    << QVariantMap{{"/w/b_0001.ass", RecordOf("", QVariantMap{{"kind", "watch"}, {"range", "1-"}})}}
    << QStringList{"/w/b_0001.ass watch  -"};
  QTest::newRow("a watch-folder scene by its file") << QVariantMap{{"/w/b_0001.ass", 0}}
                                                    << QStringList{"/w/b_0001.ass watch  -"};
  QTest::newRow("a plugin's scene")
    << QVariantMap{{"/x/p.mb", RecordOf("", QVariantMap{{"kind", "plugin"}, {"analysis", QVariantMap{{"layers", 1}}}})}}
    << QStringList{"/x/p.mb plugin layers"};
  QTest::newRow("removed by the user")
    << QVariantMap{{"/x/d.mb", RecordOf("CPU:failed:1", {{"deleted", true}})}, {"/x/e.mb", 0},
                   {"/x/f.mb", VNSubmitExchange::DamagedRecord("{\"jobName\":", true)}}
    << QStringList{"/x/e.mb plain"};
  QTest::newRow("damaged records")
    << QVariantMap{{"/x/g.mb", QVariant(QVariant::Invalid)}, {"/w/h_0001.ass", "{\"origin\":"}}
    << QStringList{"/w/h_0001.ass watch  -", "/x/g.mb plain"};
}

void TestSceneRecords::restorable()
{
  QFETCH(QVariantMap, records);
  QFETCH(QStringList, restored);

  QVariantMap mapStored;
  for (auto it = records.cbegin(); it != records.cend(); ++it)
    mapStored.insert(VNSceneRecords::Group("ann", "s1") + '/' + VNSceneRecord::Key(it.key()), it.value());
  // Another account's scene, its group spelt in other case.
  mapStored.insert(VNSceneRecords::Group("Ann", "s1") + '/' + VNSceneRecord::Key("/x/other.mb"), 0);
  QVERIFY(attach(mapStored));
  QVERIFY(m_pRecords->Restorable().isEmpty());
  m_pRecords->OpenAccount("ann", "s1");
  QStringList sltRestored;
  for (const VNSceneRecords::Restore& restore : m_pRecords->Restorable())
    sltRestored.append(Describe(restore));
  QCOMPARE(sltRestored, restored);
}

// Submits that never left the client (withdrawn at a sign-out, the quit or
// a delete): the record goes back to what it was before each of them, and
// names the kinds it took back; what left, or answered, stays.
void TestSceneRecords::takeBack_data()
{
  QTest::addColumn<QString>("stored"); // RecordOf's words
  QTest::addColumn<bool>("deleted");   // kept by the user's removal
  QTest::addColumn<QStringList>("identifiers");
  QTest::addColumn<QString>("after"); // Summary's words, on disk

  QTest::newRow("a first send") << "CPU:sending:1" << false << QStringList{"CPU:1"} << "nothing sent";
  QTest::newRow("the second kind's first send")
    << "CPU:unconfirmed:1 GPU:unconfirmed:1" << false << QStringList{"GPU:1"} << "CPU:unconfirmed:1 withdrawn:GPU";
  QTest::newRow("beside a kind with its job")
    << "CPU:accepted:1:904 GPU:sending:1" << false << QStringList{"GPU:1"} << "CPU:accepted:1 withdrawn:GPU";
  QTest::newRow("a resend after a refusal")
    << "CPU:unconfirmed:2::refused" << false << QStringList{"CPU:2"} << "CPU:refused:2 withdrawn:CPU";
  QTest::newRow("a resend after a failed search")
    << "CPU:unconfirmed:3::failed" << false << QStringList{"CPU:3"} << "CPU:failed:3 withdrawn:CPU";
  QTest::newRow("an earlier send's identifier")
    << "CPU:unconfirmed:2::refused" << false << QStringList{"CPU:1"} << "CPU:unconfirmed:2::refused";
  QTest::newRow("an answered send") << "CPU:accepted:1:904" << false << QStringList{"CPU:1"} << "CPU:accepted:1";
  QTest::newRow("a search's requests")
    << "CPU:unconfirmed:1" << false << QStringList{"search:1:2", "CPU:1:904", "CPU:0"} << "CPU:unconfirmed:1";
  QTest::newRow("a removed scene's first send") << "CPU:unconfirmed:1" << true << QStringList{"CPU:1"} << "gone";
  QTest::newRow("a removed scene's resend after a refusal")
    << "CPU:unconfirmed:2::refused" << true << QStringList{"CPU:2"} << "gone";
  QTest::newRow("a removed scene's resend after a failed search")
    << "CPU:unconfirmed:2::failed" << true << QStringList{"CPU:2"} << "CPU:failed:2 deleted";
  QTest::newRow("a removed scene's kind that left stays")
    << "CPU:unconfirmed:1 GPU:unconfirmed:2::refused" << true << QStringList{"GPU:2"}
    << "CPU:unconfirmed:1 GPU:refused:2 deleted";
}

void TestSceneRecords::takeBack()
{
  QFETCH(QString, stored);
  QFETCH(bool, deleted);
  QFETCH(QStringList, identifiers);
  QFETCH(QString, after);

  const QString strKey = VNSceneRecords::Group("ann", "s1") + '/' + VNSceneRecord::Key("/x/Shot.mb");
  const QVariantMap mapOrigin = deleted ? QVariantMap{{"deleted", true}} : QVariantMap();
  QVERIFY(attach({{strKey, RecordOf(stored, mapOrigin)}}));
  m_pRecords->OpenAccount("ann", "s1");
  QCOMPARE(Summary(onDisk(strKey)), Summary(RecordOf(stored, mapOrigin)));
  // A second report of the same requests changes nothing more.
  for (int nReport = 0; nReport < 2; ++nReport) {
    m_pRecords->TakeBack(strKey, identifiers);
    m_pRecords->WaitForSaves();
    QCOMPARE(Summary(onDisk(strKey)), after);
  }
}

QTEST_MAIN(TestSceneRecords)
#include "tst_scenerecords.moc"
