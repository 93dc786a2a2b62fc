#include "vns_downloadtally.h"
#include "vns_lockedcontainers.h"
#include "vns_scenerecord.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

// The download tables' holders and the saved-scene record keys.
class TestLockedContainers : public QObject
{
  Q_OBJECT

private slots:
  void variantMap();
  void stringListMove_data();
  void stringListMove();
  void stringListAndCounter();
  void concurrentWriters();
  void valuesShareRecordsAndLetGo();
  void fileTally_data();
  void fileTally();
  void tallyFollowsEveryChange();
  void valuesInBuckets_data();
  void valuesInBuckets();
  void recordKeys_data();
  void recordKeys();
  void oldRecordKeys_data();
  void oldRecordKeys();
};

void TestLockedContainers::variantMap()
{
  VNVariantMap map;
  QCOMPARE(map.value("absent", 0).toInt(), 0);
  QVERIFY(!map.value("absent").isValid());
  QCOMPARE(map.firstKey(), QString());
  map.insert("b", 2);
  map.insert("a", 1);
  map.insert("b", 3);
  QCOMPARE(map.keys(), QStringList({"a", "b"}));
  QCOMPARE(map.firstKey(), QString("a"));
  QCOMPARE(map.value("b").toInt(), 3);
  map.remove("absent");
  QCOMPARE(map.size(), 2);

  // copyTo replaces whatever the target held.
  QVariantMap copy{{"stale", 1}, {"a", 9}};
  map.copyTo(copy);
  QCOMPARE(copy, (QVariantMap{{"a", 1}, {"b", 3}}));
  map.assign(QVariantMap{{"z", 0}});
  QCOMPARE(map.keys(), QStringList({"z"}));
  map.clear();
  QVERIFY(map.isEmpty());
}

void TestLockedContainers::stringListMove_data()
{
  QTest::addColumn<int>("from");
  QTest::addColumn<int>("to");
  QTest::addColumn<QStringList>("expected");
  const QStringList abc{"a", "b", "c"};
  QTest::newRow("to front") << 2 << 0 << QStringList{"c", "a", "b"};
  QTest::newRow("to back") << 0 << 2 << QStringList{"b", "c", "a"};
  QTest::newRow("from negative") << -1 << 0 << abc;
  QTest::newRow("from past end") << 3 << 0 << abc;
  QTest::newRow("to negative") << 0 << -1 << abc;
  QTest::newRow("to past end") << 0 << 3 << abc;
}

void TestLockedContainers::stringListMove()
{
  QFETCH(int, from);
  QFETCH(int, to);
  QFETCH(QStringList, expected);
  VNStringList list;
  list.assign({"a", "b", "c"});
  list.move(from, to);
  QCOMPARE(list.copy(), expected);
}

void TestLockedContainers::stringListAndCounter()
{
  VNStringList list;
  list.appendUnique("a");
  list.appendUnique("b");
  list.appendUnique("a");
  QCOMPARE(list.copy(), QStringList({"a", "b"}));
  QVERIFY(!list.contains("A"));
  QCOMPARE(list.indexOf("b"), 1);
  QCOMPARE(list.indexOf("x"), -1);
  list.removeAll("x");
  QCOMPARE(list.size(), 2);

  VNCounter up;
  QCOMPARE(up.increment(), 1);
  VNCounter down;
  QCOMPARE(down.decrement(), -1);
  down.setValue(7);
  QCOMPARE(down.value(), 7);
}

// Writers on several threads while a reader copies: no update is lost and
// every copy is whole.
void TestLockedContainers::concurrentWriters()
{
  VNVariantMap map;
  VNStringList list;
  VNCounter counter;
  const int nThreads = 8;
  const int nEach = 2000;
  std::vector<std::unique_ptr<QThread>> threads;
  for (int t = 0; t < nThreads; ++t) {
    threads.emplace_back(QThread::create([&, t]() {
      for (int i = 0; i < nEach; ++i) {
        map.insert(QStringLiteral("%1-%2").arg(t).arg(i), i);
        list.appendUnique(QString::number(i));
        counter.increment();
      }
    }));
    threads.back()->start();
  }
  for (int n = 0; n < 200; ++n) {
    QVariantMap copy;
    map.copyTo(copy);
    QVERIFY(copy.size() <= nThreads * nEach);
    const QStringList names = list.copy();
    QVERIFY(names.size() <= nEach);
  }
  for (auto& thread : threads)
    QVERIFY(thread->wait(60000));
  QCOMPARE(map.size(), nThreads * nEach);
  QCOMPARE(list.size(), nEach);
  QCOMPARE(counter.value(), nThreads * nEach);
}

void TestLockedContainers::recordKeys_data()
{
  QTest::addColumn<QString>("path");
  QTest::newRow("drive") << QStringLiteral("C:/proj/a.mb");
  QTest::newRow("comma") << QStringLiteral("/home/ann/x,y/a.mb");
  QTest::newRow("bar") << QStringLiteral("/home/ann/x|y/a.mb");
  QTest::newRow("at") << QStringLiteral("/home/ann/x@y/a.mb");
  QTest::newRow("percent") << QStringLiteral("/home/ann/100%25/a%7C.mb");
  QTest::newRow("blank and letters") << QStringLiteral("/home/ann/scène ü/ä b.ma");
  QTest::newRow("network") << QStringLiteral("\\\\server\\share\\a.mb");
  QTest::newRow("capitals") << QStringLiteral("C:/Proj/Shot_010.MB");
  QTest::newRow("capitals outside the BMP") << QString::fromUtf8("/home/ann/\xF0\x90\x90\x80x/a.mb");
  QTest::newRow("letters that fold to others") << QString::fromUtf8("/home/ann/\xC5\xBF\xE2\x84\xAA\xCF\x82/a.mb");
  QTest::newRow("an escape's own look") << QStringLiteral("/home/ann/%u0041/a.mb");
}

void TestLockedContainers::recordKeys()
{
  QFETCH(QString, path);
  const QString strKey = VNSceneRecord::Key(path);
  QVERIFY2(!strKey.contains('/') && !strKey.contains('\\') && !strKey.contains(':'), qPrintable(strKey));
  QCOMPARE(VNSceneRecord::Path(strKey), path);
  QVERIFY(VNSceneRecord::Current(strKey));
  // The settings library finds keys without regard to case: a key is one
  // path's only, whatever other case its path may be spelt in.
  for (const QString& strOther : {path.toUpper(), path.toLower(), path.toCaseFolded()}) {
    if (strOther == path)
      continue;
    const QString strOtherKey = VNSceneRecord::Key(strOther);
    QVERIFY2(strOtherKey.compare(strKey, Qt::CaseInsensitive) != 0, qPrintable(strOther + " / " + strKey));
    QVERIFY2(strOtherKey.toCaseFolded() != strKey.toCaseFolded(), qPrintable(strOther + " / " + strKey));
  }
}

// Keys written before the escapes decode as they always did.
void TestLockedContainers::oldRecordKeys_data()
{
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("path");
  QTest::newRow("drive") << "C@|proj|a.mb" << "C:/proj/a.mb";
  QTest::newRow("comma stays in one path") << "|home|x,y|a.mb" << "/home/x,y/a.mb";
  QTest::newRow("lone percent") << "|home|50%|a.mb" << "/home/50%/a.mb";
  QTest::newRow("escapes of the last version") << "|home|100%25|a%7C%5Cb.mb" << "/home/100%/a|\\b.mb";
}

void TestLockedContainers::oldRecordKeys()
{
  QFETCH(QString, key);
  QFETCH(QString, path);
  QCOMPARE(VNSceneRecord::Path(key), path);
  // Each is moved to this version's key (where that differs), which names
  // the same path.
  QCOMPARE(VNSceneRecord::Current(key), VNSceneRecord::Key(path) == key);
  QCOMPARE(VNSceneRecord::Path(VNSceneRecord::Key(path)), path);
}

// values() reads a key list in its order under the lock, shares the
// records instead of copying them, and lets the lock go between slices of a
// long list, so a writer gets in while it reads.
void TestLockedContainers::valuesShareRecordsAndLetGo()
{
  VNVariantMap map;
  map.insert("a", 1);
  map.insert("b", QVariantMap{{"status", 3}, {"srcFile", "/out/b.exr"}});
  const QVariantList values = map.values({"b", "absent", "a"});
  QCOMPARE(values.size(), 3);
  QCOMPARE(values.at(0).toMap().value("status").toInt(), 3);
  QVERIFY(!values.at(1).isValid());
  QCOMPARE(values.at(2).toInt(), 1);
  QVERIFY(map.values({"b"}).first().toMap().isSharedWith(values.at(0).toMap()));
  QVERIFY(map.values({}).isEmpty());

  // Lists ending on, before and after a slice boundary: every key once, in
  // its order, the missing ones invalid.
  const int nSlice = VNVariantMap::VALUES_SLICE;
  for (int nKeys : {nSlice - 1, nSlice, nSlice + 1, 2 * nSlice, 3 * nSlice + 5}) {
    QStringList sltKeys;
    for (int i = 0; i < nKeys; ++i)
      sltKeys << (i % 3 == 2 ? QStringLiteral("absent-%1").arg(i) : i % 2 ? QStringLiteral("a") : QStringLiteral("b"));
    const QVariantList lstRead = map.values(sltKeys);
    QCOMPARE(lstRead.size(), nKeys);
    for (int i = 0; i < nKeys; ++i) {
      const QVariant& varRead = lstRead.at(i);
      if (i % 3 == 2)
        QVERIFY2(!varRead.isValid(), qPrintable(QStringLiteral("%1 of %2").arg(i).arg(nKeys)));
      else if (i % 2)
        QCOMPARE(varRead.toInt(), 1);
      else
        QCOMPARE(varRead.toMap().value("status").toInt(), 3);
    }
  }

  QVariantMap many;
  QStringList keys;
  for (int i = 0; i < 100000; ++i) {
    const QString strKey = QStringLiteral("file-%1").arg(i * 7919 % 100000, 6, 10, QLatin1Char('0'));
    many.insert(strKey, QVariantMap{{"status", i % 4}});
    keys << strKey;
  }
  map.assign(many);
  // Long enough to span many slices.
  keys += keys;
  std::atomic<int> reading{0};
  int nRead = 0;
  std::unique_ptr<QThread> reader(QThread::create([&]() {
    reading = 1;
    nRead = map.values(keys).size();
    reading = 2;
  }));
  reader->start();
  int nWritesWhileReading = 0;
  QElapsedTimer bound;
  bound.start();
  while (reading != 2 && bound.elapsed() < 60000) {
    if (reading == 1) {
      map.insert("writer", nWritesWhileReading);
      if (reading == 1)
        ++nWritesWhileReading;
    }
  }
  QVERIFY(reader->wait(60000));
  QCOMPARE(nRead, keys.size());
  QVERIFY2(nWritesWhileReading >= 3, qPrintable(QString::number(nWritesWhileReading)));
}

namespace {

QVariantMap FileRecord(const QString& strJob, QVariant varStatus, QVariant varBad = 0, QVariant varCompress = 0,
                       const QString& strZip = QString())
{
  return {{"jobId", strJob}, {"status", varStatus}, {"isBadImg", varBad}, {"compress", varCompress},
          {"compressId", strZip}};
}

// A tally as "group:bucket=count ..." over the groups asked for.
QString Shown(const VNVariantMap& map, const QStringList& sltGroups)
{
  QStringList parts;
  for (const QString& strGroup : sltGroups) {
    const VNVariantMap::Tally tally = map.tally(strGroup);
    for (int nBucket = 0; nBucket < VNVariantMap::TALLY_BUCKETS; ++nBucket) {
      if (tally[size_t(nBucket)])
        parts << QStringLiteral("%1:%2=%3").arg(strGroup).arg(nBucket).arg(tally[size_t(nBucket)]);
    }
  }
  return parts.join(' ');
}

// What reading every record of sltKeys would pick: after the first nSkip in
// any of the buckets nMask, the next nTake at most, as "key" or "key=status".
QStringList Picked(const VNVariantMap& map, const QStringList& sltKeys, quint32 nMask, int nSkip, int nTake)
{
  QStringList sltPicked;
  const QVariantList lstRecords = map.values(sltKeys);
  for (int i = 0; i < sltKeys.size() && sltPicked.size() < nTake; ++i) {
    QString strGroup;
    quint32 nBuckets = 0;
    VNDownloadTally::FileBuckets(lstRecords.at(i), strGroup, nBuckets);
    if (!(nBuckets & nMask) || nSkip-- > 0)
      continue;
    const QVariant varStatus = lstRecords.at(i).toMap().value("status");
    sltPicked << (varStatus.isValid() ? sltKeys.at(i) + "=" + varStatus.toString() : sltKeys.at(i));
  }
  return sltPicked;
}

// The same through valuesInBuckets, each record checked against the values
// read one by one.
QStringList Found(const VNVariantMap& map, const QStringList& sltKeys, quint32 nMask, int nSkip, int nTake)
{
  QStringList sltFound;
  QVariantList lstFound;
  if (!map.valuesInBuckets(sltKeys, nMask, nSkip, nTake, sltFound, lstFound))
    return {QStringLiteral("not tallied")};
  if (lstFound.size() != sltFound.size())
    return {QStringLiteral("%1 keys, %2 records").arg(sltFound.size()).arg(lstFound.size())};
  QStringList sltShown;
  for (int i = 0; i < sltFound.size(); ++i) {
    if (lstFound.at(i) != map.value(sltFound.at(i)))
      return {sltFound.at(i) + QStringLiteral(": not its record")};
    const QVariant varStatus = lstFound.at(i).toMap().value("status");
    sltShown << (varStatus.isValid() ? sltFound.at(i) + "=" + varStatus.toString() : sltFound.at(i));
  }
  return sltShown;
}

} // namespace

// Where the download side's tally puts one file record: its task key and the
// buckets of its state and of a bad image.
void TestLockedContainers::fileTally_data()
{
  QTest::addColumn<QVariant>("record");
  QTest::addColumn<QString>("tally");

  QTest::newRow("failed") << QVariant(FileRecord("7", 3)) << "7:3=1";
  QTest::newRow("bad image on a finished file") << QVariant(FileRecord("7", 2, 1)) << "7:2=1 7:11=1";
  QTest::newRow("bad image on a failed file is a failure") << QVariant(FileRecord("7", 3, 1)) << "7:3=1";
  QTest::newRow("bad image on a missing file") << QVariant(FileRecord("7", 5, true)) << "7:5=1";
  QTest::newRow("restored text forms") << QVariant(FileRecord("7", "2", "1")) << "7:2=1 7:11=1";
  QTest::newRow("zipped: the zip's task") << QVariant(FileRecord("7", 0, 0, "1", "z7")) << "z7:0=1";
  QTest::newRow("unknown state") << QVariant(FileRecord("7", 42)) << "7:10=1";
  QTest::newRow("no record") << QVariant(5) << ":0=1";
}

void TestLockedContainers::fileTally()
{
  QFETCH(QVariant, record);
  QFETCH(QString, tally);

  VNVariantMap map;
  map.setTally(&VNDownloadTally::FileBuckets);
  map.insert("f", record);
  QCOMPARE(Shown(map, {"", "7", "z7"}), tally);
  map.remove("f");
  QCOMPARE(Shown(map, {"", "7", "z7"}), QString());
}

// Inserts, changes, removals and whole-map replacements from two threads:
// the tally always equals a count made afresh from the records.
void TestLockedContainers::tallyFollowsEveryChange()
{
  const QStringList sltGroups{"1", "2", "z3"};
  auto fresh = [&](const VNVariantMap& map) {
    VNVariantMap recount;
    recount.setTally(&VNDownloadTally::FileBuckets);
    QVariantMap copy;
    map.copyTo(copy);
    recount.assign(copy);
    return Shown(recount, sltGroups);
  };
  auto random = [](QRandomGenerator& generator, int nKeys) {
    const int nStatus = int(generator.bounded(12));
    const int nGroup = int(generator.bounded(3));
    const QVariant record = FileRecord(QString::number(nGroup + 1), nStatus, int(generator.bounded(2)),
                                       nGroup == 2 ? 1 : 0, nGroup == 2 ? "z3" : "");
    return qMakePair(QStringLiteral("f%1").arg(generator.bounded(nKeys)), record);
  };

  VNVariantMap map;
  QVariantMap start;
  QRandomGenerator seed(11);
  for (int i = 0; i < 200; ++i) {
    const auto one = random(seed, 300);
    start.insert(one.first, one.second);
  }
  map.assign(start);
  map.setTally(&VNDownloadTally::FileBuckets);
  QCOMPARE(Shown(map, sltGroups), fresh(map));

  std::unique_ptr<QThread> writer(QThread::create([&]() {
    QRandomGenerator generator(5);
    for (int i = 0; i < 20000; ++i) {
      const auto one = random(generator, 300);
      if (generator.bounded(5) == 0)
        map.remove(one.first);
      else
        map.insert(one.first, one.second);
    }
  }));
  writer->start();
  QRandomGenerator generator(3);
  for (int i = 0; i < 20000; ++i) {
    const auto one = random(generator, 300);
    map.insert(one.first, one.second);
    if (i % 5000 == 0)
      map.assignSaved(start, {});
  }
  QVERIFY(writer->wait(60000));
  QCOMPARE(Shown(map, sltGroups), fresh(map));
  // Each key's buckets followed as well.
  QStringList sltAll;
  for (int i = 0; i < 310; ++i)
    sltAll << QStringLiteral("f%1").arg(i);
  for (int nBucket = 0; nBucket < VNVariantMap::TALLY_BUCKETS; ++nBucket)
    QCOMPARE(Found(map, sltAll, 1u << nBucket, 0, sltAll.size()), Picked(map, sltAll, 1u << nBucket, 0, sltAll.size()));

  map.clear();
  QCOMPARE(Shown(map, sltGroups), QString());
  map.insert("f", FileRecord("1", 3));
  QCOMPARE(Shown(map, sltGroups), QStringLiteral("1:3=1"));
}

// The keys of a list in some buckets, picked by the tally's note of each
// key: the same keys, in the list's order, and the same records as reading
// every record would give, across slices, for keys without entry and
// repeated keys; and after changes, removals and a clear.
void TestLockedContainers::valuesInBuckets_data()
{
  QTest::addColumn<quint32>("mask");
  QTest::addColumn<int>("skip");
  QTest::addColumn<int>("take");

  const quint32 nFailed = 1u << 3;
  QTest::newRow("failed, first page") << nFailed << 0 << 20;
  QTest::newRow("failed, a page past the first slices") << nFailed << 60 << 20;
  QTest::newRow("failed, the last page runs short") << nFailed << 110 << 20;
  QTest::newRow("failed, past the end") << nFailed << 1000 << 20;
  QTest::newRow("waiting: keys without entry and other records count") << 1u << 5 << 40;
  QTest::newRow("waiting or failed") << (1u | nFailed) << 30 << 40;
  QTest::newRow("bad image") << (1u << VNDownloadTally::BAD_IMAGE) << 0 << 1000;
  QTest::newRow("unknown state") << (1u << VNDownloadTally::OTHER_STATE) << 0 << 1000;
  QTest::newRow("every key of a state") << (1u << 2) << 0 << 100000;
  QTest::newRow("none to take") << nFailed << 0 << 0;
  QTest::newRow("no bucket") << 0u << 0 << 20;
}

void TestLockedContainers::valuesInBuckets()
{
  QFETCH(quint32, mask);
  QFETCH(int, skip);
  QFETCH(int, take);

  // Over three slices of keys: every seventh failed, every eleventh a bad
  // image, one zipped, one unknown state, one no record at all; the list
  // holds keys without entry and a key twice.
  const int nKeys = VNVariantMap::BUCKET_SLICE * 3 + 17;
  QVariantMap start;
  QStringList sltKeys;
  for (int i = 0; i < nKeys; ++i) {
    const QString strKey = QStringLiteral("k%1").arg(i * 37 % nKeys, 4, 10, QLatin1Char('0'));
    sltKeys << strKey;
    if (i % 50 == 7) {
      sltKeys << QStringLiteral("absent-%1").arg(i);
      continue;
    }
    if (i == 100)
      start.insert(strKey, 5);
    else if (i == 200)
      start.insert(strKey, FileRecord("9", 42));
    else if (i == 300)
      start.insert(strKey, FileRecord("9", 3, 0, "1", "z9"));
    else
      start.insert(strKey, FileRecord("9", i % 7 == 0 ? 3 : i % 3, i % 11 == 0 ? 1 : 0));
  }
  sltKeys << sltKeys.at(14);

  VNVariantMap map;
  QStringList sltFound;
  QVariantList lstFound;
  map.assign(start);
  QVERIFY(!map.valuesInBuckets(sltKeys, 1u << 3, 0, 20, sltFound, lstFound));
  QVERIFY(sltFound.isEmpty() && lstFound.isEmpty());
  map.setTally(&VNDownloadTally::FileBuckets);
  const QStringList sltExpected = Picked(map, sltKeys, mask, skip, take);
  QCOMPARE(Found(map, sltKeys, mask, skip, take), sltExpected);
  QVERIFY(sltExpected.size() <= take);
  if (mask == 1u << 3 && skip == 0)
    QCOMPARE(sltExpected.size(), take);

  // Changed, removed and new records, and a whole map restored.
  for (int i = 0; i < nKeys; i += 5)
    map.insert(sltKeys.at(i), FileRecord("9", (i / 5) % 4, i % 2));
  map.remove(sltKeys.at(3));
  map.insert(QStringLiteral("absent-7"), FileRecord("9", 3));
  QCOMPARE(Found(map, sltKeys, mask, skip, take), Picked(map, sltKeys, mask, skip, take));
  map.assignSaved(start, {});
  QCOMPARE(Found(map, sltKeys, mask, skip, take), sltExpected);
  map.clear();
  QCOMPARE(Found(map, sltKeys, mask, skip, take), Picked(map, sltKeys, mask, skip, take));
  map.setTally(nullptr);
  QCOMPARE(Found(map, sltKeys, mask, skip, take), QStringList{QStringLiteral("not tallied")});
}

QTEST_GUILESS_MAIN(TestLockedContainers)
#include "tst_lockedcontainers.moc"
