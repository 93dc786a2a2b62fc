#pragma once

#include "vns_farmservice.h"
#include "vns_testframework.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <vector>

class VNCommunicationInterface;
class VNRenderCore;
class VNRenderCoreInterface;
class VNSettingsInterface;
class VNThreadSignalSpy;

// The render-core plugin in an in-process framework with every service it
// attaches, against the local render-farm service:
//
//   VNRenderCoreFixture fixture;
//   QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
//   QVERIFY(fixture.SignIn());          // sign-in and user information
//   fixture.Service()->AddSubmitFiles({...});
//
// The users file names the server "s1"; the render core's timers run at
// the fixture's short timings. The framework can be stopped and started
// again on the same program folder, as a restart of the client.
class VNRenderCoreFixture
{
public:
  static const char* const USER_NAME;
  static const char* const PASSWORD;
  // Short timings: next-job period and restore delay, analyzer delay,
  // and the render core's wait for its workers at its end.
  static constexpr int NEXT_JOB_MS = 200;
  static constexpr int ANALYZER_MS = 100;

  VNRenderCoreFixture();
  ~VNRenderCoreFixture();

  VNRenderCoreFixture(const VNRenderCoreFixture&) = delete;
  VNRenderCoreFixture& operator=(const VNRenderCoreFixture&) = delete;

  // Accounts the farm is seeded with (the first is USER_NAME); tests may
  // change or add before Start.
  QJsonObject& Account(int n = 0);
  void AddAccount(const QString& strUser, const QString& strPassword);
  // Users-file and main-configuration values written before the plugins
  // start, on top of the fixture's own.
  void SetUsersValue(const QString& strKey, const QVariant& value) { m_users.insert(strKey, value); }
  void SetMainValue(const QString& strKey, const QVariant& value) { m_main.insert(strKey, value); }
  // The plugin files to start; by default all, with the 3ds Max stand-in
  // in place of the shipped 3ds Max service.
  QStringList& Plugins() { return m_plugins; }

  // Starts the farm (once), the framework with the plugins and runs the
  // render core's Init; false with ErrorString() on the first failure. With
  // bInit false the render core is not initialised.
  bool Start(bool bInit = true);
  // Stops every plugin and the framework; the program folder stays, so a
  // later Start is the client's next run.
  void StopFramework();
  QString ErrorString() const { return m_strError; }
  int InitResult() const { return m_nInitResult; }

  VNRenderCoreInterface* Service() const { return m_pService; }
  // The service object as its class, for what the windows do not see.
  VNRenderCore* Core() const;
  QObject* ServiceObject(const char* key) const;
  VNCommunicationInterface* Communication() const { return m_pCommunication; }
  // A spy on a signal of the web client. It emits from its request thread,
  // also unasked (the root path after a sign-in, the Aspera credentials): the
  // fixture keeps the spy until that thread has stopped with the plugins.
  VNThreadSignalSpy& CommunicationSpy(const char* szSignal);
  VNTestFramework& Framework() { return *m_pFramework; }
  VNFarmService& Farm() { return m_farm; }
  QString ProgramFolder() const;
  QString UsersFile() const;
  QString MainConfig() const;

  // Signs in (and waits for the user information unless bUserInfo is false).
  bool SignIn(const QString& strUser = QString(), const QString& strPassword = QString(), bool bUserInfo = true);
  bool RequestUserInfo();
  bool SignOut();

  QVariant UsersValue(const QString& strKey) const;
  // The users-file value of strKey spelt byte for byte, as the render core
  // reads its scene records; false where the file holds no such key.
  bool ExactUsersValue(const QString& strKey, QVariant* pValue) const;
  QVariant MainValue(const QString& strKey) const;
  // Writes through the settings service and reloads the render core's
  // settings as the file watch would.
  void WriteUsersValue(const QString& strKey, const QVariant& value);
  void WriteMainValue(const QString& strKey, const QVariant& value);

  // A scene file below the program folder's "scenes" folder; its folders
  // are made. The returned path is absolute.
  QString MakeScene(const QString& strRelative, const QByteArray& content = QByteArray("scene"));

private:
  bool Fail(const QString& strError);
  void WriteSeed();

  VNFarmService m_farm;
  bool m_bFarmStarted = false;
  std::unique_ptr<VNTestFramework> m_pFramework;
  QList<QJsonObject> m_accounts;
  QVariantMap m_users;
  QVariantMap m_main;
  QStringList m_plugins;
  bool m_bSeeded = false;
  VNRenderCoreInterface* m_pService = nullptr;
  VNCommunicationInterface* m_pCommunication = nullptr;
  VNSettingsInterface* m_pSettings = nullptr;
  QVariant m_varMain;
  QVariant m_varUsers;
  QString m_strUser;
  QString m_strToken;
  int m_nInitResult = VN_RET_FAILED;
  QString m_strError;
  std::vector<std::unique_ptr<VNThreadSignalSpy>> m_spies;
};
