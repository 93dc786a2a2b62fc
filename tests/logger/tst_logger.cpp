/*
 * Loads the logger plugin into a test framework and checks its file output through the service
 * interface. Every test gets a fresh framework with its own folder from init, and cleanup removes
 * it. The tests call the service's Init themselves with the properties they need, and this has to
 * happen before the first Log.
 */
#include "vns_loggerinterface.h"
#include "vns_testframework.h"

#include <QFile>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

class tst_Logger : public QObject
{
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void linesFromManyThreadsStayWhole();
  void unwritableFolderDropsLines();

private:
  VNTestFramework* m_framework = nullptr;
  VNLoggerInterface* m_logger = nullptr;
};

void tst_Logger::init()
{
  m_framework = new VNTestFramework();
  QVERIFY2(m_framework->Start({QStringLiteral("com.vns.logger_1.0.0")}), qPrintable(m_framework->ErrorString()));
  m_logger = m_framework->Service<VNLoggerInterface>("VNLoggerInterface");
  QVERIFY(m_logger);
}

void tst_Logger::cleanup()
{
  // The service comes from the framework, so it is not deleted here; its pointer is cleared
  // because it ends with the framework.
  delete m_framework;
  m_framework = nullptr;
  m_logger = nullptr;
}

void tst_Logger::linesFromManyThreadsStayWhole()
{
  // Init without any properties has to fail, and the same object must still accept a proper Init
  // afterwards.
  QCOMPARE(m_logger->Init(VNParameters()), int(VN_RET_FAILED));
  QCOMPARE(m_logger->Init(m_framework->Properties()), int(VN_RET_OK));

  const int nThreads = 4;
  const int nLines = 200;
  std::vector<std::unique_ptr<QThread>> threads;
  for (int t = 0; t < nThreads; ++t) {
    threads.emplace_back(QThread::create([this, t]() {
      for (int i = 0; i < nLines; ++i)
        m_logger->Log(QStringLiteral("thread %1 line %2").arg(t).arg(i), 128, QStringLiteral("ftp"), QString(), -1);
    }));
    threads.back()->start();
  }
  for (auto& thread : threads)
    QVERIFY(thread->wait(30000));

  QFile file(m_framework->ProgramFolder() + QStringLiteral("/Logs/vns_client.log"));
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  // Splitting leaves an empty piece after the last line break, so 4 * 200 lines give 801 pieces.
  QCOMPARE(lines.size(), nThreads * nLines + 1);
  QVERIFY(lines.last().isEmpty());
  // The pattern is anchored at both ends, so two lines run together or one cut short do not match.
  const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[ftp\\] "
                                                "thread \\d line \\d+$"));
  for (int i = 0; i < lines.size() - 1; ++i)
    QVERIFY2(shape.match(QString::fromUtf8(lines.at(i))).hasMatch(), lines.at(i).constData());
}

void tst_Logger::unwritableFolderDropsLines()
{
  // A file where the log folder should be: nothing can be created below it.
  const QString strBlocked = m_framework->ProgramFolder() + QStringLiteral("/blocked");
  QFile blocker(strBlocked);
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  VNParameters properties = m_framework->Properties();
  properties.insert(QStringLiteral("log_path"), strBlocked);

  QCOMPARE(m_logger->Init(properties), int(VN_RET_OK));
  m_logger->Log(QStringLiteral("dropped"), 128, QStringLiteral("default"), QString(), -1);
  // The blocking file must still be empty: Init reports success all the same, and the line is
  // dropped.
  QCOMPARE(QFileInfo(strBlocked).size(), qint64(0));
}

QTEST_MAIN(tst_Logger)
#include "tst_logger.moc"
