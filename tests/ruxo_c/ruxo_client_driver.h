#pragma once

// Drives a RuxoClient in a test: dispatches what it builds and records what
// it reports.

#include <ruxo_c.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include "vns_testtime.h"

namespace {

// Dispatches what the client builds and records what it reports, on the
// test's thread.
struct Driver
{
  explicit Driver(RuxoClient& c, bool dispatch = true)
    : client(c)
  {
    QObject::connect(&client, &RuxoClient::SigCreate, &client, [this, dispatch](QList<RuxoTransTask> tasks, RUXOCMDTYPE type) {
      created.append(tasks);
      createdTypes.append(type);
      for (const RuxoTransTask& t : qAsConst(tasks))
        outstanding.insert(t.nId);
      if (dispatch)
        client.DispatchTransTask(tasks, type);
    });
    QObject::connect(&client, &RuxoClient::SigStart, &client, [this](QList<RuxoTransTask> tasks, RUXOCMDTYPE type) {
      for (const RuxoTransTask& t : qAsConst(tasks))
        outstanding.insert(t.nId);
      client.DispatchTransTask(tasks, type);
    });
    QObject::connect(&client, &RuxoClient::SigExistTasks, &client, [this](QList<RuxoTransTask> tasks) {
      existing.append(tasks);
      ++builds;
    });
    QObject::connect(&client, &RuxoClient::SigFinish, &client, [this](RuxoTransTask t) {
      finished.append(t);
      outstanding.remove(t.nId);
    });
    QObject::connect(&client, &RuxoClient::SigRetrans, &client, [this](RuxoTransTask t) { retrans.append(t); });
    QObject::connect(&client, &RuxoClient::SigFailure, &client, [this](RuxoTransTask t) {
      failures.append(t);
      outstanding.remove(t.nId);
    });
    QObject::connect(&client, &RuxoClient::SigPauseEnd, &client, [this](QList<RuxoTransTask> tasks, RUXOCMDTYPE, bool found) {
      if (found) {
        paused.append(tasks);
        for (const RuxoTransTask& t : qAsConst(tasks))
          outstanding.remove(t.nId);
      } else {
        for (const RuxoTransTask& t : qAsConst(tasks))
          unknown.append(t.nId);
      }
    });
    QObject::connect(&client, &RuxoClient::SigCancelEnd, &client, [this](QList<RuxoTransTask> tasks, RUXOCMDTYPE, bool found) {
      if (found) {
        cancelled.append(tasks);
        for (const RuxoTransTask& t : qAsConst(tasks))
          outstanding.remove(t.nId);
      } else {
        for (const RuxoTransTask& t : qAsConst(tasks))
          unknown.append(t.nId);
      }
    });
    QObject::connect(&client, &RuxoClient::SigTaskProgress, &client, [this](RuxoTransTask t, RuxoProgress p) {
      progress[t.nId].append(p);
    });
    QObject::connect(&client, &RuxoClient::SigTotalRate, &client, [this](double rate, RUXOCMDTYPE type) {
      rates[type].append(rate);
    });
    QObject::connect(&client, &RuxoClient::SigSysStatus, &client, [this](RuxoClientSysStatus s) {
      statuses.append(s);
    });
  }

  // Until every build so far is done and every task it made has ended.
  bool waitDone(int builtCount, int timeoutMs)
  {
    QDeadlineTimer deadline(VNTestTime64(timeoutMs));
    while (!(builds >= builtCount && outstanding.isEmpty()) && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return builds >= builtCount && outstanding.isEmpty();
  }

  // Until the task has moved at least this many bytes.
  bool waitProgress(qint64 id, qint64 bytes, int timeoutMs)
  {
    QDeadlineTimer deadline(VNTestTime64(timeoutMs));
    const auto reached = [&] { return !progress.value(id).isEmpty() && progress.value(id).last().nTransferred >= bytes; };
    while (!reached() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return reached();
  }

  // Until the client's thread has handled every stop asked for so far: it
  // handles them in turn, and one for an unknown task comes back not found.
  bool settleStops(RUXOCMDTYPE type, int timeoutMs)
  {
    const qint64 probe = -1000 - unknown.size();
    client.Pause(probe, type);
    QDeadlineTimer deadline(VNTestTime64(timeoutMs));
    while (!unknown.contains(probe) && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return unknown.contains(probe);
  }

  // Every report of the end (or next attempt) of task id, by kind.
  QStringList endsOf(qint64 id) const
  {
    QStringList ends;
    const auto add = [&ends, id](const QList<RuxoTransTask>& reports, const char* kind) {
      for (const RuxoTransTask& t : reports) {
        if (t.nId == id)
          ends << QLatin1String(kind);
      }
    };
    add(finished, "finished");
    add(failures, "failed");
    add(retrans, "retried");
    add(paused, "paused");
    add(cancelled, "cancelled");
    return ends;
  }

  RuxoClient& client;
  QSet<qint64> outstanding;
  int builds = 0;
  QList<RuxoTransTask> created;
  QList<RUXOCMDTYPE> createdTypes;
  QList<RuxoTransTask> existing;
  QList<RuxoTransTask> finished;
  QList<RuxoTransTask> retrans;
  QList<RuxoTransTask> failures;
  QList<RuxoTransTask> paused;
  QList<RuxoTransTask> cancelled;
  QList<qint64> unknown; // the tasks of stops that found nothing to stop
  QMap<qint64, QList<RuxoProgress>> progress;
  QMap<int, QList<double>> rates;
  QList<RuxoClientSysStatus> statuses;
};

} // namespace
