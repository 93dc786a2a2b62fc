// The session: sign-in and sign-out replies, the account panel, the user-info
// poll with its notices, the web-site redirect and the account's settings.
#include "vns_zqclient_p.h"

#include "dialogs/vns_group.h"
#include "dialogs/vns_search.h"
#include "dialogs/vns_setparent.h"
#include "dialogs/vns_taskdetails.h"

#include "vns_accountname.h"
#include "vns_communicationinterface.h"
#include "vns_configurationinterface.h"
#include "vns_loggerinterface.h"
#include "vns_rendercoreinterface.h"
#include "vns_settingsinterface.h"
#include "vns_uiloaderinterface.h"
#include "vns_zqclient_timers.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <iterator>

namespace {

QString TranslateId(const QString& strId)
{
  return QCoreApplication::translate("QObject", strId.toUtf8().constData());
}

// Requests kept per kind while no reply shows: a service that answers
// nothing must not grow the table.
const int MAX_TRACKED_REQUESTS = 64;
// An unanswered request holds the next one of the same view back no longer
// than this. Every request ends with a reply or a failure at the
// communication service's own limit; only a reply it drops without a word
// (a body it cannot read) would otherwise stop the refresh for good.
const qint64 AWAIT_LIMIT_MS = 120000;

qint64 ClockMs()
{
  static QElapsedTimer clock;
  if (!clock.isValid())
    clock.start();
  return clock.elapsed();
}

} // namespace

QVariant VNZqClientPrivate::SettingsValue(int nHandle, const QString& strKey) const
{
  QVariant value;
  if (m_services.pSettings && nHandle >= 0)
    m_services.pSettings->GetValue(value, nHandle, strKey);
  return value;
}

VNParameters VNZqClientPrivate::SessionParameters() const
{
  return VNParameters{{QStringLiteral("username"), strUsername}, {QStringLiteral("token"), strToken}};
}

void VNZqClientPrivate::TagRequest(VNParameters& parameters, int nKind)
{
  if (nKind < 0 || nKind >= KIND_COUNT)
    return;
  m_newestSerials[nKind] = ++m_nLastSerial;
  parameters.remove(QStringLiteral("serial"));
  RequestTrack& track = m_requestTracks[nKind];
  track.sent.insert(m_nLastSerial, SentRequest{parameters, ClockMs(), false});
  while (track.sent.size() > MAX_TRACKED_REQUESTS)
    track.sent.erase(track.sent.begin());
  parameters.insert(QStringLiteral("serial"), m_nLastSerial);
}

bool VNZqClientPrivate::TakeReply(int nRet, const QVariantMap& mapData, int nKind)
{
  if (nKind < 0 || nKind >= KIND_COUNT)
    return false;
  RequestTrack& track = m_requestTracks[nKind];
  const qint64 nSerial = ReplySerial(mapData);
  const auto request = track.sent.find(nSerial);
  const auto newest = track.sent.constFind(NewestSerial(nKind));
  if (request == track.sent.end() || newest == track.sent.cend()) {
    qDebug().noquote() << QStringLiteral("[com.vns.zqclient] reply to request %1 dropped: not asked since the "
                                         "last sign-out, or older than the reply shown")
                              .arg(nSerial);
    return false;
  }
  request->bAnswered = true;
  if (nRet != 200)
    return false;
  if (nSerial < track.nShown || request->asked != newest->asked) {
    qDebug().noquote() << QStringLiteral("[com.vns.zqclient] reply to request %1 dropped: the window asks what "
                                         "request %2 asks, and shows the reply to %3")
                              .arg(nSerial)
                              .arg(NewestSerial(nKind))
                              .arg(track.nShown);
    return false;
  }
  track.nShown = nSerial;
  // What was asked before can no longer show.
  while (track.sent.begin().key() < nSerial)
    track.sent.erase(track.sent.begin());
  return true;
}

bool VNZqClientPrivate::Awaits(int nKind, const VNParameters& parameters) const
{
  if (nKind < 0 || nKind >= KIND_COUNT)
    return false;
  const RequestTrack& track = m_requestTracks[nKind];
  const auto newest = track.sent.constFind(NewestSerial(nKind));
  if (newest == track.sent.cend() || newest->bAnswered || ClockMs() - newest->nSentMs >= AWAIT_LIMIT_MS)
    return false;
  VNParameters asked = parameters;
  asked.remove(QStringLiteral("serial"));
  return newest->asked == asked;
}

qint64 VNZqClientPrivate::ReplySerial(const QVariantMap& mapData)
{
  bool bOk = false;
  const qint64 nSerial = mapData.value(QStringLiteral("serial")).toLongLong(&bOk);
  return bOk ? nSerial : 0;
}

bool VNZqClientPrivate::AnswersNewest(const QVariantMap& mapData, int nKind) const
{
  const qint64 nSerial = ReplySerial(mapData);
  if (nSerial > 0 && nSerial == NewestSerial(nKind))
    return true;
  qDebug().noquote() << QStringLiteral("[com.vns.zqclient] reply to request %1 dropped: the newest of its kind is %2")
                            .arg(nSerial)
                            .arg(NewestSerial(nKind));
  return false;
}

void VNZqClientPrivate::ForgetRequests()
{
  std::fill(std::begin(m_newestSerials), std::end(m_newestSerials), 0);
  for (RequestTrack& track : m_requestTracks) {
    track.sent.clear();
    track.nShown = m_nLastSerial;
  }
}

void VNZqClientPrivate::TriggerSignInResponse(int nRet, QVariantMap mapData)
{
  if (nRet != 200)
    return;
  // The account name becomes the group of the account's keys; a name that
  // would reach another account's group signs nobody in.
  if (!VNIsUsableAccountName(mapData.value(QStringLiteral("username")).toString()))
    return;
  m_nDownloadStatus = -1;
  m_nDownloadListStatus = -1;

  for (QAbstractButton* button : qAsConst(m_lstPageButtons))
    button->raise();
  if (m_pCheckAll)
    m_pCheckAll->raise();
  for (QAbstractButton* button : {btnDelete, btnFullRender, btnPause, btnSearch, btnRecover, btnRestart, btnStop,
                                  btnClearDownloadTask, btnDownloadTaskSearch}) {
    if (button)
      button->raise();
  }
  AdjustPageButtons();

  strPassword = mapData.value(QStringLiteral("password")).toString();
  strUsername = mapData.value(QStringLiteral("username")).toString();
  if (lblUserName)
    lblUserName->setText(strUsername);
  UpdateSettings();
  strToken = mapData.value(QStringLiteral("data")).toMap().value(QStringLiteral("token")).toString();

  GetUserInfo();
  if (!m_bUserInfoConnected) {
    connect(m_pUserInfoTimer, SIGNAL(timeout()), this, SLOT(GetUserInfo()));
    m_bUserInfoConnected = true;
  }
  m_pUserInfoTimer->start(VNZqTimerInterval(VNZqTimer::UserInfo));

  GetJobList(1, m_mapCondition, 0);
  if (!m_pJobListTimer->isActive())
    m_pJobListTimer->start();

  strServer = SettingsValue(m_services.nUsersHandle, QStringLiteral("vns.general/currentserver")).toString();
  strServerUrl = SettingsValue(m_services.nMainHandle, QStringLiteral("vns.web.%1/server").arg(strServer)).toString();
  if (m_pSetParent)
    m_pSetParent->GetSettings(strServer, strToken, strUsername, strUsername);

  if (btnCurrentServer) {
    if (!m_bServerClickConnected) {
      connect(btnCurrentServer, SIGNAL(clicked(bool)), this, SLOT(HandleCurrentServerClicked()));
      m_bServerClickConnected = true;
    }
  }
  if (m_pTrayMenu && m_pServerAction) {
    if (!m_pTrayMenu->actions().contains(m_pServerAction))
      m_pTrayMenu->insertAction(m_pQuitAction, m_pServerAction);
  }
  ShowCurrentServer();
  emit login(strServer, strUsername, strToken, strUsername);
  bSignedIn = true;
  GetProjectList();
  if (lblVersionV && m_services.pConfiguration)
    lblVersionV->setText(m_services.pConfiguration->GetCurrentVersion());
  GetAuthKey();

  if (SettingsValue(m_services.nMainHandle, QStringLiteral("vns.general/setpriority")).toBool())
    AddPriorityAction();
}

void VNZqClientPrivate::TriggerSignOutResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  Q_UNUSED(mapData);
  m_pJobListTimer->stop();
  m_pUserInfoTimer->stop();
  bSignedIn = false;
  ForgetRequests();
  // The download requests still waiting end with the session: their
  // answers are dropped with it.
  m_lstAskedDownloads.clear();
  // What signed the user in must not outlive the session.
  strToken.clear();
  strPassword.clear();
  strAuthKey.clear();
  if (m_pMainForm)
    m_pMainForm->close();
  CloseSearchPanel();
  // Nothing of the account that left stays on show: not its balance, its
  // groups or its projects, which the next account's own replies may never
  // replace.
  if (m_pSetParent)
    m_pSetParent->ShowParenList(QVariantList());
  for (QLabel* label : {lblRmb, lblCyb}) {
    if (label) {
      label->clear();
      label->setToolTip(QString());
    }
  }
  if (m_pGroup)
    m_pGroup->Logout();
  if (m_pSearch)
    m_pSearch->ForgetProjects();
  InitPageRecords();
  for (QTableWidget* table : {twtDownload, twtLocalTask, twtMyRender}) {
    if (table) {
      table->clearContents();
      table->setRowCount(0);
    }
  }
  // Nor the job the detail, the frame list or the download details showed:
  // the next account's "Check Frames" or filter must not ask for it.
  if (m_pTaskDetails)
    m_pTaskDetails->Forget();
  if (twtDownload) {
    for (const char* key : {"jobId", "jobNumber", "jobName"})
      twtDownload->setProperty(key, QString());
  }
  ShowPageButtons(2, 0);
  ShowPageButtons(1, 0);
  for (int nView : {3, 4})
    ShowPageButtons(nView, 0);
  if (tbwContainer) {
    // The timers stay stopped: only what the views show of the job goes.
    if (tbwContainer->currentIndex() == 3)
      HideFrameButtons();
    ShowJobOfView(tbwContainer->currentIndex());
  }
}

QStringList VNZqClientPrivate::UploadRowIds() const
{
  QStringList ids;
  if (!twtLocalTask)
    return ids;
  for (int nRow = 0; nRow < twtLocalTask->rowCount(); ++nRow) {
    if (QTableWidgetItem* item = twtLocalTask->item(nRow, 0))
      ids.append(item->data(Qt::UserRole).toString());
  }
  return ids;
}

// The server's name as the chosen language shows it, on the panel's button
// and in the tray menu; set again at every language switch.
void VNZqClientPrivate::ShowCurrentServer()
{
  if (strServer.isEmpty())
    return;
  if (btnCurrentServer)
    btnCurrentServer->setText(TranslateId(strServer));
  if (m_pServerAction)
    m_pServerAction->setText(TranslateId(strServer));
}

void VNZqClientPrivate::SignOut()
{
  ForgetRequests();
  if (m_services.pCommunication)
    m_services.pCommunication->SignOut(m_services.nCommunicationInstance, SessionParameters());
  // Every live upload pauses, not only those of the page on display.
  if (m_services.pRenderCore)
    m_services.pRenderCore->StopSubmit(m_services.pRenderCore->GetSubmitList(), false);
}

// The sign-in window's account menu (its action signs out; the window then
// comes back for this or another account) opens below the account name.
void VNZqClientPrivate::ShowAccountRows()
{
  if (!lblRmbU)
    return;
  if (lblProject && lblProjectV) {
    lblProject->setVisible(!lblProjectV->text().isEmpty());
    lblProjectV->setVisible(lblProject->isVisibleTo(m_pMainForm));
  }
  if (lblHotline && lblHotlineV) {
    lblHotline->setVisible(!lblHotlineV->text().isEmpty());
    lblHotlineV->setVisible(lblHotline->isVisibleTo(m_pMainForm));
  }
  if (lblQQValue)
    lblQQValue->setVisible(!lblQQValue->text().isEmpty());
  // The rows keep the form's spacing from the balance down; the value of a
  // row shows when its caption does (the coins follow the service's flag).
  const QList<QPair<QLabel*, QLabel*>> rows{{lblRmbU, lblRmb},         {lblCybU, lblCyb},
                                            {lblProject, lblProjectV}, {lblVersion, lblVersionV},
                                            {lblHotline, lblHotlineV}, {lblQQValue, nullptr}};
  if (m_nFirstAccountRowY < 0) {
    m_nFirstAccountRowY = lblRmbU->y();
    m_nAccountRowStep = lblCybU ? lblCybU->y() - lblRmbU->y() : lblRmbU->height();
  }
  int nY = m_nFirstAccountRowY;
  for (const auto& row : rows) {
    if (!row.first || !row.first->isVisibleTo(m_pMainForm))
      continue;
    for (QLabel* label : {row.first, row.second}) {
      if (label)
        label->move(label->x(), nY);
    }
    nY += m_nAccountRowStep;
  }
}

void VNZqClientPrivate::ShowAccountMenu()
{
  QMenu* menu = m_services.pUiLoader ? m_services.pUiLoader->GetMenu(QStringLiteral("meuAccount")) : nullptr;
  if (!menu || menu->isEmpty() || !lblUserName || !bSignedIn)
    return;
  menu->popup(lblUserName->mapToGlobal(QPoint(0, lblUserName->height())));
}

void VNZqClientPrivate::GetUserInfo()
{
  if (!m_services.pCommunication)
    return;
  VNParameters parameters = SessionParameters();
  TagRequest(parameters, KIND_USER_INFO);
  m_services.pCommunication->GetUserinfo(m_services.nCommunicationInstance, parameters);
}

void VNZqClientPrivate::TriggerUserInfoResponse(int nRet, QVariantMap mapData)
{
  if (!TakeReply(nRet, mapData, KIND_USER_INFO))
    return;
  const QVariantMap data = mapData.value(QStringLiteral("data")).toMap();
  const QVariantMap notice = data.value(QStringLiteral("notice")).toMap();
  const QString strNewsId = notice.value(QStringLiteral("news_id")).toString();
  if (!notice.isEmpty() && !strNewsId.isEmpty() && strNewsId != strNoticeId) {
    strNoticeId = strNewsId;
    qDebug().noquote() << QStringLiteral("title: ") + notice.value(QStringLiteral("news_title")).toString() +
                              QStringLiteral(" content: ") + notice.value(QStringLiteral("news_content")).toString();
    ShowInformation(notice.value(QStringLiteral("news_content")).toString());
  }

  const QVariantMap info = data.value(QStringLiteral("userInfo")).toMap();
  // The service has sent the flag beside "userInfo" and inside it.
  const QString strBound = QStringLiteral("isBindToXeb");
  const bool bBound = data.contains(strBound) ? data.value(strBound).toBool() : info.value(strBound).toBool();
  const QString strName = info.value(QStringLiteral("username")).toString().trimmed();
  if (strName.isEmpty())
    return;
  QString strBalance;
  if (bBound) {
    strBalance = info.value(QStringLiteral("user_rmb_balance")).toString();
    const QString strCoins = info.value(QStringLiteral("user_xeb_balance")).toString();
    if (lblCyb) {
      lblCyb->setText(strCoins);
      lblCyb->setToolTip(strCoins);
    }
    if (lblUserName)
      lblUserName->setText(strName);
  } else {
    strBalance = info.value(QStringLiteral("user_balance")).toString();
  }
  if (lblCybU)
    lblCybU->setVisible(bBound);
  if (lblCyb)
    lblCyb->setVisible(bBound);
  ShowAccountRows();
  if (lblRmb) {
    lblRmb->setText(strBalance);
    lblRmb->setToolTip(strBalance);
  }
}

void VNZqClientPrivate::GetAuthKey()
{
  if (!m_services.pCommunication)
    return;
  VNParameters parameters = SessionParameters();
  parameters.insert(QStringLiteral("password"), strPassword);
  m_services.pCommunication->GetAuthKey(m_services.nCommunicationInstance, parameters);
}

void VNZqClientPrivate::TriggerGetAuthKeyResponse(int nRet, QVariantMap mapData)
{
  if (nRet == 200)
    strAuthKey = mapData.value(QStringLiteral("data")).toMap().value(QStringLiteral("key")).toString();
  else
    Log(QStringLiteral("[Error] Get AuthKey fail!"));
}

void VNZqClientPrivate::GetProjectList()
{
  if (!m_services.pCommunication)
    return;
  VNParameters parameters = SessionParameters();
  TagRequest(parameters, KIND_PROJECTS);
  m_services.pCommunication->GetProjectList(m_services.nCommunicationInstance, parameters);
}

void VNZqClientPrivate::HandleRechargeResponse()
{
  OpenRedirect(strRechargeSite);
}

void VNZqClientPrivate::HandleCurrentServerClicked()
{
  OpenRedirect(strServerUrl);
}

// The service's web site, already signed in with the account's key. The
// user name and token travel encoded, and the log shows neither secret.
void VNZqClientPrivate::OpenRedirect(const QString& strTarget)
{
  if (strAuthKey.isEmpty()) {
    GetAuthKey();
    return;
  }
  const QString strSite = SettingsValue(m_services.nMainHandle, QStringLiteral("vns.web/redirectsite")).toString();
  const QString strPattern = QStringLiteral("%1/api/user/redirect?key=%2&url=%3&username=%4&token=%5");
  const QString strEncoded = QString::fromLatin1(QUrl::toPercentEncoding(strTarget));
  const QString strUser = QString::fromLatin1(QUrl::toPercentEncoding(strUsername));
  const QString strUrl = strPattern.arg(strSite, strAuthKey, strEncoded, strUser,
                                        QString::fromLatin1(QUrl::toPercentEncoding(strToken)));
  qDebug().noquote() << QStringLiteral("url: ") +
                            strPattern.arg(strSite, QStringLiteral("***"), strEncoded, strUser, QStringLiteral("***"));
  QDesktopServices::openUrl(QUrl::fromEncoded(strUrl.toLatin1()));
}

void VNZqClientPrivate::Arrear()
{
  ShowMessage([] {
    return QObject::tr("Your account has been in arrearage, please pay your bills, or contact your sales "
                       "representative.");
  });
}

// Downloads go on; what they fetch from now on is fetched again after a
// restart until a save succeeds, so the user learns where and why.
void VNZqClientPrivate::DownloadSaveFailed(QString strFile, QString strReason)
{
  ShowMessage([strFile, strReason] {
    return QObject::tr("The download list could not be saved to %1: %2").arg(strFile, strReason);
  });
}

void VNZqClientPrivate::UpdateSettings()
{
  if (strUsername.isEmpty())
    return;
  const QString strGroup = QStringLiteral("vns.account.%1/").arg(strUsername);
  QObject* core = m_services.pRenderCore;
  if (core) {
    if (SettingsValue(m_services.nUsersHandle, strGroup + QStringLiteral("prompt")).toBool())
      connect(core, SIGNAL(DownloadFinish(QString)), this, SLOT(Prompt(QString)), Qt::UniqueConnection);
    else
      disconnect(core, SIGNAL(DownloadFinish(QString)), this, SLOT(Prompt(QString)));
  }
  // The settings window keeps the finish sound under "playsound".
  const bool bSound = SettingsValue(m_services.nUsersHandle, strGroup + QStringLiteral("soundfinish")).toBool() ||
                      SettingsValue(m_services.nUsersHandle, strGroup + QStringLiteral("playsound")).toBool();
  if (core && m_services.pConfiguration) {
    if (bSound)
      connect(core, SIGNAL(DownloadFinish(QString)), m_services.pConfiguration, SLOT(Finish(QString)),
              Qt::UniqueConnection);
    else
      disconnect(core, SIGNAL(DownloadFinish(QString)), m_services.pConfiguration, SLOT(Finish(QString)));
  }
  bSetArgument = SettingsValue(m_services.nUsersHandle, strGroup + QStringLiteral("setargument")).toBool();
}
