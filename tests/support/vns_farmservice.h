#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

class QProcess;

// The local render-farm service (tests/support/farm), run as a child process
// on a free loopback port, and its control interface. Control calls block
// (bounded) without running an event loop, so they can be made from any
// thread and never deliver a test's queued signals early.
//
//   VNFarmService farm;
//   QVERIFY2(farm.Start(), qPrintable(farm.ErrorString()));
//   farm.Reset({{"accounts", QJsonArray{QJsonObject{{"username", "ann"}, {"password", "pw"}}}}});
//   ... point "vns.web.s1/server" at farm.WebUrl() ...
//   QCOMPARE(farm.Requests("/api/user/login").size(), 1);
//
// The service is stopped when the object goes.
class VNFarmService
{
public:
  VNFarmService();
  ~VNFarmService();

  VNFarmService(const VNFarmService&) = delete;
  VNFarmService& operator=(const VNFarmService&) = delete;

  // Starts the service and waits (at most 20 s) until it listens.
  bool Start(const QStringList& arguments = QStringList());
  void Stop();
  // Controls a service some other process started (it listens on nPort);
  // Stop() then leaves it running.
  void Attach(quint16 nPort) { m_nPort = nPort; }
  QString ErrorString() const { return m_strError; }

  quint16 Port() const { return m_nPort; }
  // Base of the web API and of the sub-center list ("vns.web.<id>/server").
  QString WebUrl() const;
  // Base of the storage sign-in ("vns.web/qnsserver") and default storage base.
  QString StorageUrl() const;
  // Base of the authorisation-key endpoint.
  QString AuthUrl() const;
  // The whole URL of the latest-version query.
  QString UpdateUrl() const;

  // One control call: method, a path below /control, an optional JSON body.
  // The reply's JSON (an object or an array); *pOk false on any failure.
  QJsonValue Call(const QByteArray& method, const QString& strPath, const QJsonValue& body = QJsonValue(),
                  bool* pOk = nullptr);

  // Replaces the whole state (missing parts empty) and forgets requests,
  // faults and sessions.
  bool Reset(const QJsonObject& seed = QJsonObject());
  QJsonObject State();
  // Replaces the top-level parts of the state that part names.
  bool SetState(const QJsonObject& part);
  // Patches one job ("job_id"): its fields as given, "detail" merged into its
  // detail, "frames" replacing its frames; false for an unknown job.
  bool SetJob(const QJsonObject& patch);
  // The local folder behind the account's remote paths: the file check
  // holds a path when a file of that size lies there, the unpack request
  // runs 7z in it. An empty folder goes back to the "files" table.
  bool SetStorageFolder(const QString& strUser, const QString& strFolder);
  // Every request received (method, path, query, body, fields, content_type),
  // oldest first; only those to strPath when it is given.
  QJsonArray Requests(const QString& strPath = QString());
  bool ClearRequests();
  // One misbehaviour rule: {"path", "mode": delay|nonjson|http|refuse|ret|json, ...}.
  bool AddFault(const QJsonObject& fault);
  bool ClearFaults();

  // An installer file served as "/update/<strName>" (the version reply's
  // "sha256" is its digest unless the state's "update_sha256" says otherwise);
  // nRate > 0 slows its download to that many bytes a second. From bytes, or
  // from a local file served as it is (for big ones).
  bool SetUpdateFile(const QString& strName, const QByteArray& data, int nRate = 0);
  bool SetUpdateFileFrom(const QString& strName, const QString& strPath, int nRate = 0);
  // The percent-encoded URL of an installer file.
  QString UpdateFileUrl(const QString& strName) const;

  static QString ScriptPath();
  // An address on loopback where nothing listens: connections are refused.
  static QString UnusedUrl();

private:
  QProcess* m_pProcess = nullptr;
  quint16 m_nPort = 0;
  QString m_strError;
};
