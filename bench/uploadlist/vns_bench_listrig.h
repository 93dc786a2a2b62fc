// What the upload list's benchmarks share: options, the demo account signed
// in against the local farm service with every built plugin in-process, a
// GUI-thread heartbeat and an application that times slow events.
#pragma once

#include "vns_farmservice.h"
#include "vns_signinrig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTextStream>
#include <QTimer>
#include <QVariantHash>

#include <functional>

namespace VNBenchList {

QTextStream& out();

int Option(const QStringList& args, const char* name, int nDefault);

// Sets the program folders and an own configuration home, as each benchmark
// of the list starts.
void PrepareEnvironment();

// The farm service started with the one account "demo". False (with the
// reason written) when it did not start.
bool StartDemoFarm(VNFarmService& farm);

// The demo account remembered with automatic sign-in and up to nScenes
// uploads, signed in once the main window shows and bReady() holds; users
// adds to the users file written before the start (the records a start
// restores). False (with the reason written) when the window did not come.
bool SignInDemo(const VNFarmService& farm, VNSignInRig& rig, int nScenes, const std::function<bool()>& bReady,
                const QVariantHash& users = QVariantHash());

// Times each event's delivery in the GUI thread while nSlowMs is above 0.
class TimedApplication : public QApplication
{
public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
  // Writes the slow events taken, each line after strPrefix, and forgets them.
  void WriteSlow(const QString& strPrefix);

  int nSlowMs = 0;
  QStringList slow;
};

// The largest gap between two beats of a precise GUI timer since Start().
class Heartbeat
{
public:
  explicit Heartbeat(int nIntervalMs);
  void Start();
  qint64 Stop();

private:
  QTimer m_timer;
  QElapsedTimer m_beat;
  qint64 m_nLargest = 0;
};

} // namespace VNBenchList
