#pragma once

#include "vns_farmservice.h"
#include "vns_ftpserver.h"
#include "vns_testframework.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <vector>

class VNCommunicationInterface;
class VNFileTransferInterface;
class VNSettingsInterface;
class VNThreadSignalSpy;

// The file-transfer plugin in an in-process framework with the settings,
// logger and communication plugins, against the local render-farm service
// and a loopback FTP server that knows the account:
//
//   VNFileTransferFixture fixture;
//   QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
//   QVERIFY(fixture.SignIn());
//   fixture.Service()->Upload(...);
//
// The main configuration points "vns.web.s1/..." at the farm and the FTP
// server; the users file names the server "s1". Everything the fixture
// started is stopped with it.
class VNFileTransferFixture
{
public:
  // The account of every fixture: the farm's and the FTP server's.
  static const char* const USER_NAME;
  static const char* const PASSWORD;
  static const char* const ASPERA_USER;
  static const char* const ASPERA_SECRET;
  static const char* const ROOT;
  static const char* const STORAGE_ROOT;

  VNFileTransferFixture();
  ~VNFileTransferFixture();

  VNFileTransferFixture(const VNFileTransferFixture&) = delete;
  VNFileTransferFixture& operator=(const VNFileTransferFixture&) = delete;

  // The account record the farm is seeded with; tests may change it (for
  // instance its "transfer_types") before Start.
  QJsonObject& Account() { return m_account; }
  // Users-file and main-configuration values written before the plugins
  // start, on top of the fixture's own; an invalid value takes a shipped
  // main-configuration key out.
  void SetUsersValue(const QString& strKey, const QVariant& value) { m_users.insert(strKey, value); }
  void SetMainValue(const QString& strKey, const QVariant& value) { m_main.insert(strKey, value); }
  // Without the FTP server (a test that uses none of its own).
  void SetWithoutFtp() { m_bWithFtp = false; }
  // The services get the program folder by a name through a link, as a
  // client installed below a linked folder does.
  void SetProgramFolderThroughLink() { m_bThroughLink = true; }

  // Starts the farm (seeded with the account), the FTP server, the framework
  // with the four plugins, and runs the service's Init. False with
  // ErrorString() on the first failure.
  bool Start();
  QString ErrorString() const { return m_strError; }
  // Stops every plugin (the file-transfer service first) and the framework,
  // as the host does at exit; the peers keep running.
  void StopFramework();

  VNFileTransferInterface* Service() const { return m_pService; }
  QObject* ServiceObject() const;
  VNCommunicationInterface* Communication() const { return m_pCommunication; }
  // A spy on a signal of the web client. It emits from its request thread,
  // also unasked (the root path after a sign-in, the Aspera credentials): the
  // fixture keeps the spy until that thread has stopped with the plugins.
  VNThreadSignalSpy& CommunicationSpy(const char* szSignal);
  VNSettingsInterface* Settings() const { return m_pSettings; }
  QVariant MainHandle() const { return m_varMain; }
  QVariant UsersHandle() const { return m_varUsers; }
  VNTestFramework& Framework() { return *m_pFramework; }
  VNFarmService& Farm() { return m_farm; }
  VNFtpServer& Ftp() { return m_ftp; }
  QString ProgramFolder() const;
  QString UsersFile() const;

  // Signs in through the communication service; true once the service's
  // sign-in reply 200 was delivered to the file-transfer service.
  bool SignIn();
  // Signs in and waits until the web client has the storage root path (it
  // asks for it by itself after a sign-in). On a failure ErrorString() names
  // what the farm received, so that a slow or failed step shows.
  bool SignInForStorage();
  bool SignOut();
  // Sends the allowed-types request as the configuration window does and
  // waits until the reply was delivered. *pnRet gets its code.
  bool RequestAllowedTypes(int* pnRet = nullptr);
  // Reads or writes a users-file value through the settings service; a write
  // also reloads the settings as the file watch would.
  QVariant UsersValue(const QString& strKey) const;
  void WriteUsersValue(const QString& strKey, const QVariant& value);
  QString Token() const { return m_strToken; }
  // Everything the logger wrote so far.
  QString LogText() const;

private:
  bool Fail(const QString& strError);

  VNFarmService m_farm;
  VNFtpServer m_ftp;
  VNTestFramework* m_pFramework = nullptr;
  QJsonObject m_account;
  QVariantMap m_users;
  QVariantMap m_main;
  bool m_bWithFtp = true;
  bool m_bThroughLink = false;
  QTemporaryDir m_linkFolder;
  VNFileTransferInterface* m_pService = nullptr;
  VNCommunicationInterface* m_pCommunication = nullptr;
  VNSettingsInterface* m_pSettings = nullptr;
  QVariant m_varMain;
  QVariant m_varUsers;
  QString m_strToken;
  QString m_strError;
  std::vector<std::unique_ptr<VNThreadSignalSpy>> m_spies;
};
