// The submit worker's last stage: the job submit, as an exchange with the
// service that a lost answer, a failed search or a kill cannot double.
//
// Before a submit request leaves, the scene's record holds what it asks
// for and which jobs of the scene's name the service held then. An answer
// with the jobs settles its kind at once. A kind whose answer says nothing
// (none came in time, the network failed, the body was unreadable) is
// unconfirmed, never failed: the service's jobs are searched for it until
// its job turns up or searches past the bound found none (VNSubmitLookup).

#include "vns_submit.h"

#include "vns_download.h"
#include "vns_joblistrequest.h"
#include "vns_rendercore.h"
#include "vns_rowargument.h"
#include "vns_scenerecord.h"
#include "vns_submitidentifier.h"
#include "vns_submitlookup.h"
#include "vns_winpath.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include "vns_stagetimers.h"

namespace {

// Answers that do not tell what the service did with a submit: none came
// in time or the network layer failed (HTTP error statuses included), the
// body was no JSON, or it was too large to read.
bool LeavesOpen(int nRet)
{
  return nRet == 1024 || nRet == 512 || nRet == 413;
}

// A kind's frame lists as a user writes them: "1-10", "1-10x2" for a step,
// without the frames-per-task part of the request's own text.
QString FramesForPeople(const QStringList& sltFrames)
{
  static const QRegularExpression range(QStringLiteral("^(-?\\d+)-(-?\\d+)x(-?\\d+)a\\d+$"));
  QStringList sltOut;
  for (const QString& strList : sltFrames) {
    for (const QString& strPart : strList.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
      const QRegularExpressionMatch match = range.match(strPart.trimmed());
      if (!match.hasMatch()) {
        sltOut.append(strPart.trimmed());
        continue;
      }
      QString strRange = match.captured(1) + QLatin1Char('-') + match.captured(2);
      if (match.captured(3).toLongLong() > 1)
        strRange += QLatin1Char('x') + match.captured(3);
      sltOut.append(strRange);
    }
  }
  sltOut.removeDuplicates();
  return sltOut.join(QStringLiteral(", "));
}

// A scene of a common name may have hundreds of jobs on the service, more
// than a row's message can show: it names the first of them and counts the
// rest, while the record keeps every one.
const int HELD_JOBS_NAMED = 10;

QString HeldJobsArgument(const QStringList& sltHeld)
{
  if (sltHeld.size() <= HELD_JOBS_NAMED)
    return sltHeld.join(QStringLiteral(", "));
  return VNRowArgument::Compose(QT_TRANSLATE_NOOP("VNSubmit", "%1 ... and %2 more"),
                                {QStringList(sltHeld.mid(0, HELD_JOBS_NAMED)).join(QStringLiteral(", ")),
                                 QString::number(sltHeld.size() - HELD_JOBS_NAMED)});
}

} // namespace

void VNSubmit::ConnectLookup()
{
  m_pLookup = new VNSubmitLookup(m_exchange, this);
  m_pLookup->SetClaimCheck([](const QString& strJob) {
    VNRenderCore* pCore = VNRenderCore::GetInstance();
    return pCore && pCore->IsClaimedJob(strJob);
  });
  connect(m_pLookup, &VNSubmitLookup::listRequest, this, &VNSubmit::RequestJobList);
  connect(m_pLookup, &VNSubmitLookup::detailRequest, this, &VNSubmit::RequestJobDetail);
  connect(m_pLookup, &VNSubmitLookup::found, this, [this](const QString& strKind, const QString& strJob) {
    Log(QStringLiteral("%1: the service holds the job of the unanswered %2 submit: %3")
          .arg(m_strSceneFile, strKind, strJob));
    m_bListFailing = false;
    // Taken in place of a send the user asked for (a silent owner's, or an
    // earlier send's of the same request): the user hears of it before the
    // scene ends, and may still have it sent.
    VNSubmitExchange::Kind& kind = m_exchange[strKind];
    if (kind.bTakeOverBound) {
      m_exchange.bTakeOverNotice = true;
      kind.bTaken = true;
    } else if (kind.prior != VNSubmitExchange::NotSent) {
      m_exchange.bAdoptNotice = true;
      kind.bTaken = true;
    }
    kind.prior = VNSubmitExchange::NotSent;
    AcceptJobs(strKind, QStringList(strJob));
    ShowExchange();
  });
  connect(m_pLookup, &VNSubmitLookup::earlierFound, this, [this](const QString& strKind, const QString& strJob) {
    VNSubmitExchange::Kind& kind = m_exchange[strKind];
    Log(QStringLiteral("%1: job %2 was made for the earlier %3 submit, which asked for something else; it is kept "
                       "beside the new one")
          .arg(m_strSceneFile, strJob, strKind));
    if (kind.sltEarlier.isEmpty())
      kind.strEarlierFrames = FramesForPeople(kind.sltFrames);
    kind.sltEarlier.append(strJob);
    m_exchange.bEarlierNotice = true;
    if (VNRenderCore* pCore = VNRenderCore::GetInstance())
      pCore->ClaimJobs(QStringList(strJob));
    // The record names it before it is watched: a kill in between leaves
    // it to the next start's claim.
    RecordExchange();
    emit submitJobs(QStringList(strJob), QString::number(QDateTime::currentSecsSinceEpoch()));
  });
  connect(m_pLookup, &VNSubmitLookup::notFound, this, [this](const QStringList& sltKinds) {
    Log(QStringLiteral("%1: no job of the %2 submit on the service within the bound")
          .arg(m_strSceneFile, sltKinds.join(QLatin1Char(','))));
    m_bListFailing = false;
    RecordExchange();
    ShowExchange();
  });
  connect(m_pLookup, &VNSubmitLookup::searchFailed, this, [this]() {
    bool bUnread = false;
    for (const QString& strKind : m_exchange.Kinds())
      bUnread = bUnread || !m_pLookup->Unreadable(strKind).isEmpty();
    m_bListFailing = !bUnread;
    ShowExchange();
  });
  connect(m_pLookup, &VNSubmitLookup::confirmEnded, this, &VNSubmit::ConfirmEnded);
  connect(m_pLookup, &VNSubmitLookup::listed, this, [this](const QStringList& sltJobs, bool bComplete) {
    m_bListFailing = false;
    m_bDamagedSearch = false;
    SendPendingSubmits(sltJobs, bComplete);
  });
  connect(m_pLookup, &VNSubmitLookup::listUnavailable, this, [this](const QStringList& sltUnread) {
    Log(QStringLiteral("%1: the service's jobs could not be listed; nothing was submitted").arg(m_strSceneFile));
    // The queued kinds are where they were before the user's word, and the
    // row says that nothing left (not the refusal it showed before).
    m_exchange.Unqueue();
    m_bListFailing = false;
    m_bSaveFailed = false;
    m_bListUnavailable = true;
    // Kept with the record, so that a start names the same jobs again.
    m_exchange.sltUnread = sltUnread;
    RecordExchange();
    ShowExchange();
  });
}

void VNSubmit::SetExchange(const VNSubmitExchange& exchange, bool bDamaged, bool bDroppedAgain)
{
  m_exchange = exchange;
  m_bDamaged = bDamaged;
  m_bDroppedAgain = bDroppedAgain;
  // A listing that gave up on unread candidates before the quit is told as
  // it was, naming them, until the user's word.
  m_bListUnavailable = !exchange.sltUnread.isEmpty() && !bDroppedAgain;
  if (bDroppedAgain) {
    m_exchange.sltUnread.clear();
    m_exchange.sltWithdrawn.clear();
  }
  // A record that holds a submission (or could not be read) is looked at
  // by the start before anything else.
  m_bRestored = bDamaged || !exchange.Kinds().isEmpty();
}

// The notice is kept in English; the window shows it in its language.
void VNSubmit::SetNotice(const QString& strNotice, const QStringList& sltArgs, const QString& strBrief)
{
  QMutexLocker locker(&m_mutexState);
  m_strNotice = strNotice;
  m_sltNoticeArgs = sltArgs;
  m_strNoticeBrief = strBrief;
}

bool VNSubmit::RecordExchange()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!pCore || m_strSceneRecord.isEmpty())
    return true;
  // A notice still up for the user is kept with the jobs it names.
  if (AllSubmitsAccepted() && !HeldForUser())
    return pCore->ForgetSubmitted(m_strSceneRecord, m_nRecordOwner);
  return pCore->RecordExchange(m_strSceneRecord, m_exchange.ToRecord(), m_nRecordOwner) == VNRenderCore::RecordSaved;
}

bool VNSubmit::KindBusy(const QString& strKind) const
{
  if (!m_exchange.Contains(strKind))
    return false;
  const VNSubmitExchange::State state = m_exchange.StateOf(strKind);
  return state == VNSubmitExchange::Accepted || state == VNSubmitExchange::Sending ||
         state == VNSubmitExchange::Unconfirmed;
}

bool VNSubmit::SubmitUnderWay() const
{
  for (const QString& strKind : m_exchange.Kinds()) {
    const VNSubmitExchange::State state = m_exchange.StateOf(strKind);
    if (state == VNSubmitExchange::Queued || state == VNSubmitExchange::Sending ||
        state == VNSubmitExchange::Unconfirmed)
      return true;
  }
  return false;
}

// An error on the row is where a stage stopped (or what the exchange tells
// the user): every stage clears it as it starts, and the user's word clears
// it before anything else.
bool VNSubmit::StoppedLocked() const
{
  return m_bHeld || m_nErrorCode != SEC_NONE;
}

bool VNSubmit::TakesContinue() const
{
  if (SubmitUnderWay())
    return false;
  QMutexLocker locker(&m_mutexState);
  return StoppedLocked();
}

VNParameters VNSubmit::SubmitRequest() const
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  return VNParameters{{QStringLiteral("username"), pCore ? pCore->UserName() : QString()},
                      {QStringLiteral("token"), pCore ? pCore->Token() : QString()},
                      {QStringLiteral("studio"), pCore ? pCore->Studio() : QString()},
                      {QStringLiteral("jobId"), m_strJobId}};
}

QString VNSubmit::FilesIdentity() const
{
  QStringList sltPaths;
  {
    QMutexLocker locker(&m_mutexState);
    sltPaths = m_sltSceneFiles;
  }
  sltPaths.append(m_strSceneFile);
  // The archive is made anew for each send: it is no file of the scene.
  sltPaths.removeAll(m_strCompressFile);
  sltPaths.sort();
  sltPaths.removeDuplicates();
  QCryptographicHash hash(QCryptographicHash::Sha1);
  for (const QString& strPath : qAsConst(sltPaths)) {
    const QFileInfo info = VNWinPath::Info(strPath);
    const QByteArray line = strPath.toUtf8() + '\t' +
                            (info.exists() ? QByteArray::number(info.size()) + '\t' +
                                               QByteArray::number(info.lastModified().toMSecsSinceEpoch())
                                           : QByteArray("-")) +
                            '\n';
    hash.addData(line);
  }
  return QString::fromLatin1(hash.result().toHex());
}

void VNSubmit::QueuePending(const QMap<QString, QByteArray>& mapJobs)
{
  // What a job of an earlier send is weighed against: whether the files
  // are as they were then.
  const QString strFilesNow = FilesIdentity();
  for (auto it = mapJobs.cbegin(); it != mapJobs.cend(); ++it) {
    const QString& strKind = it.key();
    if (!m_exchange.Contains(strKind)) {
      VNSubmitExchange::Kind kind = VNSubmitExchange::Describe(it.value());
      kind.state = VNSubmitExchange::Queued;
      kind.prior = VNSubmitExchange::NotSent;
      kind.job = it.value();
      kind.strFilesNow = strFilesNow;
      // A record that did not read whole may stand for a job made already:
      // the jobs of the scene it did not know are named beside the new one.
      if (m_bDamagedSearch) {
        kind.bDamagedBound = true;
        kind.sltKnown = m_exchange.salvage.sltKnown;
      } else if (m_exchange.mapOrigin.value(QStringLiteral("takenover")).toBool()) {
        // An index file taken from a silent owner may have been sent by it.
        kind.bTakeOverBound = true;
        kind.nOwnerSinceMs = m_exchange.mapOrigin.value(QStringLiteral("takensince")).toLongLong();
      }
      m_exchange[strKind] = kind;
      continue;
    }
    VNSubmitExchange::Kind& kind = m_exchange[strKind];
    if (kind.state == VNSubmitExchange::Refused || kind.state == VNSubmitExchange::Failed) {
      // Built again from the scene as it is now; the kind's description is
      // still the earlier send's, which a job found for that send is
      // weighed against until this one leaves.
      kind.prior = kind.state;
      kind.state = VNSubmitExchange::Queued;
      kind.job = it.value();
      kind.strFilesNow = strFilesNow;
    }
  }
}

void VNSubmit::SendTakenAnew()
{
  if (!m_exchange.bTakeOverNotice && !m_exchange.bAdoptNotice)
    return;
  for (const QString& strKind : m_exchange.KindsIn(VNSubmitExchange::Accepted)) {
    VNSubmitExchange::Kind& kind = m_exchange[strKind];
    // An earlier version's take-over marks no kind: every one it took goes.
    if (!kind.bTaken && !(m_exchange.bTakeOverNotice && kind.sltHeld.isEmpty()))
      continue;
    Log(QStringLiteral("%1: the user has the %2 kind sent anew; job %3 stays watched as an earlier submission's")
          .arg(m_strSceneFile, strKind, kind.sltJobs.join(QLatin1Char(','))));
    if (kind.sltEarlier.isEmpty())
      kind.strEarlierFrames = FramesForPeople(kind.sltFrames);
    kind.sltEarlier += kind.sltJobs;
    kind.sltJobs.clear();
    kind.bTaken = false;
    // Sent as a refused kind is, after a listing for its baseline only:
    // the user's word overrides the guess.
    kind.state = VNSubmitExchange::Refused;
    kind.strRefusal.clear();
    kind.bAnew = true;
  }
}

void VNSubmit::SearchAgainForFailed()
{
  const QStringList sltFailed = m_exchange.KindsIn(VNSubmitExchange::Failed);
  if (sltFailed.isEmpty())
    return;
  for (const QString& strKind : sltFailed) {
    m_exchange[strKind].state = VNSubmitExchange::Unconfirmed;
    m_exchange[strKind].sltUnread.clear();
    m_pLookup->StartBound(strKind);
  }
  BeginConfirm();
}

QStringList VNSubmit::FailedUnread(const QStringList& sltFailed) const
{
  QStringList sltUnread;
  for (const QString& strKind : sltFailed)
    sltUnread += m_exchange.Value(strKind).sltUnread;
  sltUnread.removeDuplicates();
  return sltUnread;
}

// What the row says is worked out from the exchange alone: the first that
// holds of the list below is the row's message; a notice says what the
// worker waits for while nothing is wrong.
void VNSubmit::ShowExchange()
{
  QString strError;
  QStringList sltErrorArgs;
  int nCode = SEC_SUBMIT;
  QStringList sltTwice;
  for (const QString& strKind : m_exchange.Kinds()) {
    if (m_exchange.Value(strKind).sltJobs.size() > 1)
      sltTwice.append(strKind);
  }
  QStringList sltRefused = m_exchange.KindsIn(VNSubmitExchange::Refused);
  // A kind the user has sent anew was refused nothing: it waits for its turn.
  for (const QString& strKind : m_exchange.KindsIn(VNSubmitExchange::Refused)) {
    if (m_exchange.Value(strKind).bAnew)
      sltRefused.removeAll(strKind);
  }
  const QStringList sltFailed = m_exchange.KindsIn(VNSubmitExchange::Failed);
  const bool bSearched = !m_exchange.KindsIn(VNSubmitExchange::Unconfirmed).isEmpty();
  const bool bQueued = !m_exchange.KindsIn(VNSubmitExchange::Queued).isEmpty();
  QStringList sltHeldBeside;
  QStringList sltTakenOver;
  QStringList sltEarlierBeside;
  for (const QString& strKind : m_exchange.KindsIn(VNSubmitExchange::Accepted)) {
    const VNSubmitExchange::Kind kind = m_exchange.Value(strKind);
    if (!kind.sltHeld.isEmpty())
      sltHeldBeside.append(strKind);
    else if (kind.bTaken && !kind.sltJobs.isEmpty())
      sltTakenOver.append(strKind); // told only with the take-over or the taken notice, which the record keeps
    if (!kind.sltEarlier.isEmpty() && !kind.sltJobs.isEmpty() && !kind.bTaken)
      sltEarlierBeside.append(strKind);
  }
  // A take-over noted by an earlier version marks no kind as taken.
  if (sltTakenOver.isEmpty() && m_exchange.bTakeOverNotice) {
    for (const QString& strKind : m_exchange.KindsIn(VNSubmitExchange::Accepted)) {
      if (m_exchange.Value(strKind).sltHeld.isEmpty() && !m_exchange.Value(strKind).sltJobs.isEmpty())
        sltTakenOver.append(strKind);
    }
  }
  if (m_bDamaged) {
    strError = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Its submission record is damaged, so whether the service made its jobs cannot be told; \"Continue submit\" sends it and then names the jobs of this scene already on the service, so that you can delete a twin in My Render"));
  } else if (m_exchange.bSecondNotice && !sltTwice.isEmpty()) {
    const QString strKind = sltTwice.first();
    const QStringList sltJobs = m_exchange.Value(strKind).sltJobs;
    strError = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "The service made %1 %2 jobs of this scene: %3; all of them are watched for download. Choose \"Continue submit\" or delete the row to close it"));
    sltErrorArgs = QStringList{QString::number(sltJobs.size()), strKind, sltJobs.join(QStringLiteral(", "))};
  } else if (m_exchange.bHeldNotice && !sltHeldBeside.isEmpty()) {
    const VNSubmitExchange::Kind kind = m_exchange.Value(sltHeldBeside.first());
    strError = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Sent as job %1. The service already held jobs of this scene: %2; if one of them is an earlier submission of it, delete the twin in My Render. Choose \"Continue submit\" or delete the row to close it"));
    sltErrorArgs = QStringList{kind.sltJobs.join(QStringLiteral(", ")), HeldJobsArgument(kind.sltHeld)};
  } else if (m_exchange.bEarlierNotice && !sltEarlierBeside.isEmpty()) {
    const VNSubmitExchange::Kind kind = m_exchange.Value(sltEarlierBeside.first());
    strError = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Sent as job %1. Job %2 was made for the earlier submission of this scene (frames %3); delete it in My Render if it is not wanted. Choose \"Continue submit\" or delete the row to close it"));
    sltErrorArgs = QStringList{kind.sltJobs.join(QStringLiteral(", ")), kind.sltEarlier.join(QStringLiteral(", ")),
                               kind.strEarlierFrames};
  } else if (m_exchange.bTakeOverNotice && !sltTakenOver.isEmpty()) {
    strError = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Its index file was taken over from a client that went silent. The service already held job %1 of this scene, which fits it: it is taken as this submission and watched for download, and nothing was sent. Choose \"Continue submit\" to send it anew, or delete the row to keep job %1"));
    sltErrorArgs = QStringList(m_exchange.Value(sltTakenOver.first()).sltJobs.join(QStringLiteral(", ")));
  } else if (m_exchange.bAdoptNotice && !sltTakenOver.isEmpty()) {
    const VNSubmitExchange::Kind kind = m_exchange.Value(sltTakenOver.first());
    strError = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Job %1 was made for the submission of this scene sent %2, which asked for what this one asks, of the same files: it is taken as this submission and watched for download, and nothing was sent. Choose \"Continue submit\" to send it anew, or delete the row to keep job %1"));
    sltErrorArgs = QStringList{kind.sltJobs.join(QStringLiteral(", ")),
                               kind.nSentMs > 0 ? QDateTime::fromMSecsSinceEpoch(kind.nSentMs).toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                                : QStringLiteral("?")};
  } else if (!m_exchange.sltWithdrawn.isEmpty() && !SubmitUnderWay()) {
    // Told once nothing else of the scene is under way: only then does
    // "Continue submit" send it.
    strError = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Not sent: the %1 submission was still waiting to leave the client at the sign-out or the quit, and nothing of it reached the service. Choose \"Continue submit\" to send it, or delete the row"));
    sltErrorArgs = QStringList(m_exchange.sltWithdrawn.join(QStringLiteral(", ")));
  } else if (m_bListUnavailable && !m_exchange.sltUnread.isEmpty()) {
    strError = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Submit failed! The details of job %1 on the service could not be read, and it may be this scene's, so nothing was sent. Choose \"Continue submit\" to look again, or delete the row"));
    sltErrorArgs = QStringList(m_exchange.sltUnread.join(QStringLiteral(", ")));
  } else if (m_bListUnavailable) {
    strError = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Submit failed! The service's job list could not be read, so nothing was sent. Choose \"Continue submit\" to try again, or delete the row"));
  } else if (m_bFileGone && !bSearched) {
    strError = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "File not found: %1. Put the file back and choose \"Continue submit\", or delete the row"));
    sltErrorArgs = QStringList(m_strSceneFile);
  } else if (!sltRefused.isEmpty()) {
    const QString strRefusal = m_exchange.Value(sltRefused.first()).strRefusal;
    strError = strRefusal.isEmpty() ? QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Submit failed!")) : strRefusal;
  } else if (!FailedUnread(sltFailed).isEmpty()) {
    VNRenderCore* pCore = VNRenderCore::GetInstance();
    const qint64 nBoundMs = pCore ? pCore->Settings().nConfirmBoundMs : 120000;
    strError = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Submit failed! The service did not confirm the %1 submission, and the details of job %2 on the service, which may be its job, could not be read within %3. \"Continue submit\" looks again and sends it again only if no job of it is found; or delete the row"));
    sltErrorArgs = QStringList{
        sltFailed.join(QStringLiteral(", ")), FailedUnread(sltFailed).join(QStringLiteral(", ")),
        VNRowArgument::ComposeCounted(QT_TRANSLATE_N_NOOP("VNSubmit", "%n minute(s)"),
                                      int(qMax<qint64>(1, (nBoundMs + 59999) / 60000)))};
  } else if (!sltFailed.isEmpty()) {
    VNRenderCore* pCore = VNRenderCore::GetInstance();
    const qint64 nBoundMs = pCore ? pCore->Settings().nConfirmBoundMs : 120000;
    strError = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Submit failed! The service did not confirm the %1 submission: no job of it was found within %2. \"Continue submit\" searches once more and sends it again only if none is found"));
    sltErrorArgs = QStringList{
        sltFailed.join(QStringLiteral(", ")),
        VNRowArgument::ComposeCounted(QT_TRANSLATE_N_NOOP("VNSubmit", "%n minute(s)"),
                                      int(qMax<qint64>(1, (nBoundMs + 59999) / 60000)))};
  }
  bool bWasOurs = false;
  {
    QMutexLocker locker(&m_mutexState);
    bWasOurs = m_bExchangeError;
    // A kind taken back before it left has no job, nor any chance of one.
    m_bJobsIn = AllSubmitsAccepted() && m_exchange.sltWithdrawn.isEmpty();
  }
  if (!strError.isEmpty()) {
    SetErrorArgs(strError, sltErrorArgs, nCode);
    QMutexLocker locker(&m_mutexState);
    m_bExchangeError = true;
  } else if (bWasOurs) {
    ClearError();
  }

  QString strNotice;
  QStringList sltNoticeArgs;
  // The whole notice is more than a row's cell holds at a laptop's width.
  QString strBrief;
  QStringList sltUnread;
  for (const QString& strKind : m_exchange.KindsIn(VNSubmitExchange::Unconfirmed))
    sltUnread += m_pLookup->Unreadable(strKind);
  const QString strAwaiting = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Awaiting confirmation"));
  if (m_bSaveFailed) {
    strNotice = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "The users file %1 cannot be written, so nothing is sent; free space on its disk or make the file writable, and the client sends on by itself"));
    VNRenderCore* pCore = VNRenderCore::GetInstance();
    sltNoticeArgs = QStringList(pCore ? QDir::toNativeSeparators(pCore->UsersFilePath()) : QString());
    strBrief = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Record not saved"));
  } else if (!sltUnread.isEmpty()) {
    sltUnread.removeDuplicates();
    strNotice = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Waiting for the service to confirm the submission; the details of job %1 cannot be read now"));
    sltNoticeArgs = QStringList(sltUnread.join(QStringLiteral(", ")));
    strBrief = strAwaiting;
  } else if (bSearched && m_bFileGone) {
    strNotice = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Waiting for the service to confirm the submission; the scene file is gone: %1"));
    sltNoticeArgs = QStringList(m_strSceneFile);
    // The search may take minutes: the row says now what the user can mend.
    strBrief = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Scene file gone"));
  } else if (bSearched) {
    strNotice = m_bListFailing
                  ? QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Waiting for the service to confirm the submission; its job list cannot be read now"))
                  : QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Waiting for the service to confirm the submission"));
    strBrief = strAwaiting;
  } else if (bQueued && m_bListFailing) {
    strNotice = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Waiting for the service's job list"));
    strBrief = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Awaiting the job list"));
  } else if (bQueued) {
    strNotice = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Checking the service's jobs before sending"));
    strBrief = QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Checking jobs"));
  }
  SetNotice(strNotice, sltNoticeArgs, strBrief);
}

void VNSubmit::SendPendingSubmits(const QStringList& sltJobs, bool bComplete)
{
  if (IsPaused())
    return;
  // The search before the send may have found the job of a kind sent
  // earlier whose answer never came: that kind is accepted now, no longer
  // queued, and not sent again. A stage that stopped meanwhile took the
  // queued kinds back: nothing goes.
  const QStringList sltQueued = m_exchange.KindsIn(VNSubmitExchange::Queued);
  if (sltQueued.isEmpty()) {
    m_bSaveFailed = false;
    ShowExchange();
    EndSubmits();
    return;
  }
  // Entered in the record and saved before any request leaves: a kill from
  // here on leaves a kind to search for, not one to send again. A record
  // that cannot be saved sends nothing.
  const VNSubmitExchange before = m_exchange;
  const qint64 nNowMs = VNRenderCore::WallClockMs();
  const VNParameters request = SubmitRequest();
  QList<VNParameters> outgoing;
  for (const QString& strKind : sltQueued) {
    const VNSubmitExchange::Kind queued = m_exchange.Value(strKind);
    VNSubmitExchange::Kind kind = VNSubmitExchange::Describe(queued.job);
    kind.state = VNSubmitExchange::Sending;
    kind.nSend = queued.nSend + 1;
    kind.nSentMs = nNowMs;
    kind.sltKnown = sltJobs;
    kind.bKnownComplete = bComplete;
    kind.sltJobs = queued.sltJobs;
    kind.sltHeld = queued.sltHeld;
    kind.strFiles = queued.strFilesNow;
    kind.sltEarlier = queued.sltEarlier;
    kind.strEarlierFrames = queued.strEarlierFrames;
    if (queued.prior == VNSubmitExchange::Refused || queued.prior == VNSubmitExchange::Failed)
      kind.sentFrom = queued.prior;
    m_exchange[strKind] = kind;
    m_exchange.sltWithdrawn.removeAll(strKind);
    VNParameters parameters = request;
    parameters.insert(QStringLiteral("job"), queued.job);
    // Not a form field: the service's reply brings it back, so each reply
    // is told from the other kind's and from an earlier send's.
    parameters.insert(QStringLiteral("identifier"), VNSubmitIdentifier::Compose(strKind, kind.nSend));
    outgoing.append(parameters);
  }
  if (m_exchange.strRemoteScene.isEmpty())
    m_exchange.strRemoteScene = m_strRemoteScene;
  if (!RecordExchange()) {
    m_exchange = before;
    if (m_nSaveRetryMs <= 0)
      m_nSaveRetryMs = 2000;
    Log(QStringLiteral("%1: the users file cannot be written; nothing was submitted, tried again in %2 s")
          .arg(m_strSceneFile)
          .arg(m_nSaveRetryMs / 1000.0));
    m_bSaveFailed = true;
    ShowExchange();
    QTimer::singleShot(m_nSaveRetryMs, this, &VNSubmit::RetryPendingSend);
    m_nSaveRetryMs = qMin(60000, m_nSaveRetryMs * 2);
    return;
  }
  m_bSaveFailed = false;
  m_nSaveRetryMs = 0;
  for (const VNParameters& parameters : qAsConst(outgoing)) {
    const QString strKind =
      VNSubmitIdentifier::Parse(parameters.value(QStringLiteral("identifier")).toString()).strWord;
    m_pLookup->StartBound(strKind);
  }
  ShowExchange();
  for (const VNParameters& parameters : qAsConst(outgoing))
    emit submitRequest(parameters);
}

void VNSubmit::RetryPendingSend()
{
  if (m_exchange.KindsIn(VNSubmitExchange::Queued).isEmpty() || IsPaused())
    return;
  // The service's jobs are listed again: the wait may have been long.
  m_pLookup->BeforeSend();
}

void VNSubmit::RequestJobList(const QString& strIdentifier, int nPage, int nPageSize)
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  // The newest jobs of the name first: a job the submission made comes
  // before every job the service held before it.
  const QVariantMap mapSort{{QStringLiteral("field"), QStringLiteral("job_submit_time")},
                            {QStringLiteral("orderby"), QStringLiteral("DESC")}};
  const QVariantMap mapConditions{{QStringLiteral("job_name"), m_exchange.strJobName}};
  VNParameters parameters = VNJobListRequest(pCore ? pCore->UserName() : QString(), pCore ? pCore->Token() : QString(),
                                             nPage, nPageSize, strIdentifier, mapConditions, QVariant(mapSort));
  parameters.insert(QStringLiteral("jobId"), m_strJobId);
  emit jobListRequest(parameters);
}

void VNSubmit::RequestJobDetail(const QString& strIdentifier, const QString& strJob)
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  emit jobInfoRequest(VNParameters{{QStringLiteral("username"), pCore ? pCore->UserName() : QString()},
                                   {QStringLiteral("token"), pCore ? pCore->Token() : QString()},
                                   {QStringLiteral("jobId"), m_strJobId},
                                   {QStringLiteral("identifier"), strIdentifier},
                                   {QStringLiteral("id"), strJob}});
}

void VNSubmit::Submit()
{
  // The stage ends that lead here can come twice (a second unpack answer,
  // a recheck of lacked files): a submit under way, queued, sending or
  // searched for, is the one submit of the scene, and its kinds are
  // waited for, never sent again.
  if (SubmitUnderWay())
    return;
  ClearError();
  SetProgress(98, SS_SUBMIT);
  if (IsPaused())
    return;
  Log(QStringLiteral("START SUBMIT: %1").arg(m_strSceneFile));
  if (StopWithoutImageSize(SEC_SUBMIT))
    return;

  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const VNRenderCoreSettings settings = pCore ? pCore->Settings() : VNRenderCoreSettings();
  // Only the refused, failed and never sent kinds go, each once.
  QMap<QString, QByteArray> mapJobs;
  const auto queue = [this, &mapJobs](const QString& strKind, const QByteArray& job) {
    if (m_exchange.strJobName.isEmpty())
      m_exchange.strJobName = QJsonDocument::fromJson(job).object().value(QStringLiteral("jobName")).toString();
    mapJobs.insert(strKind, job);
  };
  auto accepted = [this](const QString& strKind) { return KindBusy(strKind); };

  if (m_strSceneType == QLatin1String("maya")) {
    QVariantMap mapLayers;
    {
      QMutexLocker locker(&m_mutexState);
      mapLayers = m_mapLayers;
    }
    const QVariantList cpuLayers = mapLayers.value(QStringLiteral("CPU")).toList();
    const QVariantList gpuLayers = mapLayers.value(QStringLiteral("GPU")).toList();
    if (!gpuLayers.isEmpty() && !accepted(QStringLiteral("GPU")) && settings.strMayaGpuPoolId.isEmpty()) {
      SetError(QT_TR_NOOP("Can't render GPU file!"), SEC_SUBMIT);
      return;
    }
    bool bSent = false;
    bool bUnderWay = false;
    const struct
    {
      const char* kind;
      const QVariantList& layers;
      const QString& pool;
    } lists[] = {{"CPU", cpuLayers, settings.strMayaCpuPoolId}, {"GPU", gpuLayers, settings.strMayaGpuPoolId}};
    for (const auto& list : lists) {
      const QString strKind = QLatin1String(list.kind);
      if (list.layers.isEmpty())
        continue;
      if (accepted(strKind)) {
        bUnderWay = true;
        continue;
      }
      QVariantMap job = BuildMayaParameters(list.layers);
      if (job.value(QStringLiteral("layers")).toList().isEmpty())
        continue;
      job.insert(QStringLiteral("nodePool"), list.pool);
      const QByteArray text = QJsonDocument::fromVariant(job).toJson();
      Log(QStringLiteral("[%1] submit parameters: %2").arg(strKind, QString::fromUtf8(text)));
      queue(strKind, text);
      bSent = true;
    }
    // Layers whose kind is under way or has its job are no cause for this.
    if (!bSent && !bUnderWay) {
      SetError(QT_TR_NOOP("No renderable layers"), SEC_SUBMIT);
      Log(tr("No renderable layers"));
    }
  } else if (m_strSceneType == QLatin1String("3dsmax")) {
    if (!accepted(QStringLiteral("CPU"))) {
      QVariantMap job = BuildMaxParameters();
      job.insert(QStringLiteral("nodePool"), settings.strMaxCpuPoolId);
      const QByteArray text = QJsonDocument::fromVariant(job).toJson();
      Log(QStringLiteral("[CPU] submit parameters: %1").arg(QString::fromUtf8(text)));
      queue(QStringLiteral("CPU"), text);
    }
  } else if (m_strSceneType == QLatin1String("arnold")) {
    if (!accepted(QStringLiteral("CPU")))
      queue(QStringLiteral("CPU"), BuildArnoldParameters());
  } else {
    SetError(QT_TR_NOOP("Unknow scene type"), SEC_SUBMIT);
  }
  // A kind that failed before and has nothing to send now (its layers are
  // no longer chosen) is no part of the submission any more.
  for (const QString& strKind : m_exchange.Kinds()) {
    const VNSubmitExchange::State state = m_exchange.StateOf(strKind);
    if ((state == VNSubmitExchange::Failed || state == VNSubmitExchange::Refused) && !mapJobs.contains(strKind))
      m_exchange.Remove(strKind);
  }
  if (mapJobs.isEmpty()) {
    ShowExchange();
    if (m_exchange.KindsIn(VNSubmitExchange::Sending).isEmpty() && !m_exchange.IsEmpty())
      EndSubmits();
    return;
  }
  // From here until its request leaves, each kind to send is queued: the
  // user's "Continue submit" has nothing to add. A failed kind (or one of a
  // record that did not read whole) is searched for in the listing first.
  QueuePending(mapJobs);
  if (m_exchange.strJobName.isEmpty())
    m_exchange.strJobName = VNWinPath::FileName(m_strSceneFile).section(QLatin1Char('.'), 0, -2);
  if (m_exchange.strRemoteScene.isEmpty())
    m_exchange.strRemoteScene = m_strRemoteScene;
  ShowExchange();
  if (pCore && pCore->Communication() && !m_exchange.strJobName.isEmpty()) {
    PrepareLookup();
    m_pLookup->BeforeSend();
  } else {
    SendPendingSubmits(QStringList(), false);
  }
}

// Every image size a submit of an analysed scene sends is above 0: an
// analysis size that is none was kept as 0 (ParseAnalysisArguments), and
// such a scene waits for the user's own size rather than send 0 or a
// made-up one. Names what lacks a size; empty when nothing does.
QStringList VNSubmit::ImageSizesNotSet() const
{
  QMutexLocker locker(&m_mutexState);
  QStringList sltMissing;
  // Only sizes an analysis gave are held to it (a watch-folder scene has
  // none).
  if (!m_bAnalysedSizes)
    return sltMissing;
  const bool bMaya = m_strSceneType == QLatin1String("maya");
  // The user's arguments of a Maya scene hold sizes per layer only; the
  // scene's own then goes as the arguments left it.
  if (!bMaya || !m_bSetArgument) {
    if (m_nWidth <= 0)
      sltMissing.append(QLatin1String(bMaya ? "width" : "renderWidth"));
    if (m_nHeight <= 0)
      sltMissing.append(QLatin1String(bMaya ? "height" : "renderHeight"));
  }
  if (!sltMissing.isEmpty())
    return sltMissing;
  auto noSize = [](const QVariantMap& map) {
    return map.value(QStringLiteral("width")).toInt() <= 0 || map.value(QStringLiteral("height")).toInt() <= 0;
  };
  if (bMaya) {
    for (const char* kind : {"CPU", "GPU"}) {
      if (m_exchange.StateOf(QLatin1String(kind)) == VNSubmitExchange::Accepted)
        continue;
      const QVariantList layers = m_mapLayers.value(QLatin1String(kind)).toList();
      for (const QVariant& entry : layers) {
        const QVariantMap layer = entry.toMap();
        if (m_bSetArgument && !layer.value(QStringLiteral("selected")).toBool())
          continue;
        if (noSize(layer))
          sltMissing.append(tr("layer %1").arg(layer.value(QStringLiteral("layerName")).toString()));
      }
    }
  } else {
    for (auto it = m_mapCameras.cbegin(); it != m_mapCameras.cend(); ++it) {
      const QVariantMap camera = it.value().toMap();
      if (camera.value(QStringLiteral("selected")).toBool() && noSize(camera))
        sltMissing.append(tr("camera %1").arg(it.key()));
    }
  }
  return sltMissing;
}

bool VNSubmit::StopWithoutImageSize(int nCode)
{
  const QStringList sltNoSize = ImageSizesNotSet();
  if (sltNoSize.isEmpty())
    return false;
  const QString strFields = sltNoSize.join(QStringLiteral(", "));
  SetError(tr("%1 was not submitted: no image size above 0 for %2").arg(VNWinPath::FileName(m_strSceneFile), strFields),
           nCode);
  Log(QStringLiteral("SUBMIT STOPPED: %1: no image size above 0 for %2; the analysis gave %3")
        .arg(m_strSceneFile, strFields, AnalysisSizes()));
  return true;
}

// The scene's sizes as its analysis gave them, for the log.
QString VNSubmit::AnalysisSizes() const
{
  const bool bMaya = m_strSceneType == QLatin1String("maya");
  QStringList sltSizes;
  for (const char* key : {bMaya ? "width" : "renderWidth", bMaya ? "height" : "renderHeight"}) {
    const QVariant value = m_mapAnalyzeResult.value(QLatin1String(key));
    sltSizes.append(QStringLiteral("%1 = %2").arg(QLatin1String(key), value.isValid() ? QStringLiteral("\"%1\"").arg(value.toString())
                                                                                      : QStringLiteral("none")));
  }
  return sltSizes.join(QStringLiteral(", "));
}

void VNSubmit::PrepareLookup()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const VNRenderCoreSettings settings = pCore ? pCore->Settings() : VNRenderCoreSettings();
  VNSubmitLookup::Timing timing;
  timing.nBoundMs = settings.nConfirmBoundMs;
  timing.nFirstMs = settings.nSearchFirstMs;
  // Late enough after the bound to tell, never minutes apart.
  timing.nMaxMs = int(qBound<qint64>(timing.nFirstMs, settings.nConfirmBoundMs / 4, 60000));
  m_pLookup->SetTiming(timing);
}

void VNSubmit::PrepareLookupPools()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const VNRenderCoreSettings settings = pCore ? pCore->Settings() : VNRenderCoreSettings();
  m_pLookup->SetKnownPools({settings.strMayaCpuPoolId, settings.strMayaGpuPoolId, settings.strMaxCpuPoolId});
}

void VNSubmit::BeginConfirm()
{
  SetProgress(98, SS_SUBMIT);
  Log(QStringLiteral("%1: waiting for the service to confirm the %2 submit")
        .arg(m_strSceneFile, m_exchange.KindsIn(VNSubmitExchange::Unconfirmed).join(QLatin1Char(','))));
  qDebug().noquote() << QStringLiteral("VNSubmit: waiting for the service to confirm %1").arg(m_strSceneFile);
  if (m_exchange.strRemoteScene.isEmpty())
    m_exchange.strRemoteScene = m_strRemoteScene;
  ShowExchange();
  PrepareLookup();
  PrepareLookupPools();
  m_pLookup->Confirm();
}

void VNSubmit::ConfirmEnded()
{
  ShowExchange();
  EndSubmits();
}

bool VNSubmit::StartFromRecord(int nStartMode)
{
  m_bRestored = false;
  // Nothing of the scene is analysed in this run before the user says so,
  // unless the record holds only kinds with their jobs.
  auto rest = [this, nStartMode]() {
    if (nStartMode == 0)
      ReleaseAnalysisGate();
    m_bWholeWay = true;
    SetStartTimeNow();
    SetProgress(98, SS_SUBMIT);
    ShowExchange();
  };
  if (m_bDamaged) {
    Log(QStringLiteral("%1: its submission record is damaged; it waits for the user").arg(m_strSceneFile));
    m_bDamagedSearch = true;
    rest();
    return true;
  }
  // Every kind has its job (a kill before the record went): nothing is
  // left to send or search, file or no file.
  if (AllSubmitsAccepted()) {
    ClaimRecordedJobs();
    // A kill between a kind's record and its hand-over left its job
    // unwatched; a job watched already keeps what its download did.
    QStringList sltUnwatched;
    VNRenderCore* pCore = VNRenderCore::GetInstance();
    for (const QString& strJob : m_exchange.Jobs()) {
      if (pCore && pCore->DownloadMgr() && !pCore->DownloadMgr()->mapWatchedJobs.contains(strJob))
        sltUnwatched.append(strJob);
    }
    if (!sltUnwatched.isEmpty())
      emit submitJobs(sltUnwatched, QString::number(QDateTime::currentSecsSinceEpoch()));
    if (HeldForUser()) {
      // What the row told before the start is told again, until the
      // user's word ends the scene; nothing is sent or searched.
      Log(QStringLiteral("%1: every kind has its job; its notice waits for the user").arg(m_strSceneFile));
      if (nStartMode == 0)
        ReleaseAnalysisGate();
      // A job taken in place of a send is sent anew at the user's word,
      // which needs the scene analysed in this run.
      for (const QString& strKind : m_exchange.Kinds())
        m_bWholeWay = m_bWholeWay || m_exchange.Value(strKind).bTaken;
      // So does a kind whose send was taken back before it left.
      if (!m_exchange.sltWithdrawn.isEmpty())
        m_bWholeWay = true;
      if (m_exchange.bTakeOverNotice)
        m_bWholeWay = true;
      SetStartTimeNow();
      SetProgress(98, SS_SUBMIT);
      ShowExchange();
      return true;
    }
    EndSubmits();
    return true;
  }
  const QStringList sltOpen = m_exchange.KindsIn(VNSubmitExchange::Unconfirmed);
  if (!VNSceneRecord::Exists(m_strSceneFile)) {
    Log(QStringLiteral("%1: the scene file is gone; its record waits, and its unconfirmed kinds are searched for")
          .arg(m_strSceneFile));
    m_bFileGone = true;
  } else if (sltOpen.isEmpty() && m_exchange.KindsIn(VNSubmitExchange::Failed).isEmpty() &&
             m_exchange.KindsIn(VNSubmitExchange::Refused).isEmpty()) {
    return false;
  } else if (m_bDroppedAgain) {
    // Dropped again after its delete: the drop is the user's word for a
    // render. It goes the whole way, and its kinds are built from the
    // scene as it is now; the listing before their send looks for what an
    // earlier send made, which stands for the new one only when nothing
    // changed, and is named beside it otherwise.
    for (const QString& strKind : sltOpen)
      m_exchange[strKind].state = VNSubmitExchange::Failed;
    Log(QStringLiteral("%1: listed again; its kinds go as at \"Continue submit\"").arg(m_strSceneFile));
    return false;
  }
  rest();
  // Brought back with a kind sent and never answered: its job may be on the
  // service. It is searched for a whole bound from now, then failed; it is
  // never sent again without the user's word.
  for (const QString& strKind : sltOpen)
    m_pLookup->StartBound(strKind);
  if (!sltOpen.isEmpty())
    BeginConfirm();
  if (m_bFileGone)
    ShowExchange();
  return true;
}

void VNSubmit::ClaimRecordedJobs()
{
  if (VNRenderCore* pCore = VNRenderCore::GetInstance())
    pCore->ClaimJobs(m_exchange.Jobs());
}

void VNSubmit::TriggerSubmitResponse(int nRet, QVariantMap mapData)
{
  if (mapData.value(QStringLiteral("jobId")).toString() != m_strJobId)
    return;
  const VNSubmitIdentifier identifier =
    VNSubmitIdentifier::Parse(mapData.value(QStringLiteral("identifier")).toString());
  const QString& strKind = identifier.strWord;
  const int nSend = identifier.nNumber;
  if (strKind != QLatin1String("CPU") && strKind != QLatin1String("GPU"))
    return;

  const QVariantMap data = mapData.value(QStringLiteral("data")).toMap();
  const bool bBeyond = data.value(QStringLiteral("isBeyond"), false).toBool();
  const bool bEnough = data.value(QStringLiteral("isEnough"), true).toBool();
  // A job list may come as a list or as comma-separated text.
  const QVariant varJobs = data.value(QStringLiteral("job"));
  QStringList sltJobs = varJobs.type() == QVariant::String
                          ? varJobs.toString().split(QLatin1Char(','), Qt::SkipEmptyParts)
                          : varJobs.toStringList();
  for (QString& strJob : sltJobs)
    strJob = strJob.trimmed();
  sltJobs.removeAll(QString());
  const bool bMade = nRet == 200 && bEnough && !bBeyond && !sltJobs.isEmpty();

  const VNSubmitExchange::Kind current = m_exchange.Value(strKind);
  if (!m_exchange.Contains(strKind) || current.state != VNSubmitExchange::Sending || nSend != current.nSend) {
    LateAnswer(strKind, nSend, nRet, sltJobs, bMade);
    return;
  }
  if (!m_strCompressFile.isEmpty() && QFile::exists(m_strCompressFile))
    QFile::remove(m_strCompressFile);
  Log(QStringLiteral("FINISH SUBMIT: %1").arg(m_strSceneFile));
  const QString strLog = QStringLiteral("submit return code: %1, msg: %2")
                           .arg(nRet)
                           .arg(mapData.value(QStringLiteral("msg")).toString());
  VNSubmitExchange::Kind& kind = m_exchange[strKind];
  if (LeavesOpen(nRet) || (nRet == 200 && bEnough && !bBeyond && sltJobs.isEmpty())) {
    // No answer, or one that names no job: what the service did is found
    // out by searching its jobs.
    kind.state = VNSubmitExchange::Unconfirmed;
    Log(strLog + QStringLiteral("; the service's jobs are searched for it"));
  } else if (!bEnough) {
    kind.state = VNSubmitExchange::Refused;
    kind.strRefusal = QLatin1String(QT_TR_NOOP("Arrearage"));
    Log(QStringLiteral("Arrearage"));
  } else if (bBeyond) {
    kind.state = VNSubmitExchange::Refused;
    kind.strRefusal = QLatin1String(QT_TR_NOOP("Exceeds the maximum number of jobs"));
    Log(QStringLiteral("IsBeyond"));
  } else if (bMade) {
    AcceptJobs(strKind, sltJobs);
  } else {
    // The service said no: nothing was made.
    kind.state = VNSubmitExchange::Refused;
    kind.strRefusal = QLatin1String(QT_TR_NOOP("Submit failed!"));
    Log(strLog);
  }
  if (m_exchange.StateOf(strKind) == VNSubmitExchange::Refused)
    RecordExchange();
  ShowExchange();
  if (m_exchange.StateOf(strKind) == VNSubmitExchange::Unconfirmed)
    BeginConfirm();
  EndSubmits();
}

void VNSubmit::LateAnswer(const QString& strKind, int nSend, int nRet, const QStringList& sltJobs, bool bMade)
{
  if (!bMade) {
    Log(QStringLiteral("%1: a late answer to %2 submit %3 (code %4) names no job; nothing changes")
          .arg(m_strSceneFile, strKind)
          .arg(nSend)
          .arg(nRet));
    return;
  }
  Log(QStringLiteral("%1: a late answer to %2 submit %3 names job %4")
        .arg(m_strSceneFile, strKind)
        .arg(nSend)
        .arg(sltJobs.join(QLatin1Char(','))));
  // Its job is the kind's when the kind has none, else a second one. A
  // later send of the kind that is out or searched for stays awaited: it
  // may have made a job of its own, which the search then finds (the job
  // of this answer is claimed, so never taken for it).
  // The answer of the kind's own send, come after its limit (or to the
  // worker of a scene dropped again), settles it.
  const VNSubmitExchange::State before = m_exchange.StateOf(strKind);
  const bool bAwaited = m_exchange.Contains(strKind) && nSend < m_exchange.Value(strKind).nSend &&
                        (before == VNSubmitExchange::Sending || before == VNSubmitExchange::Unconfirmed);
  // Recorded once, in the state the kind goes on in: a record saved as all
  // accepted would go, and a kill before the next save would leave none
  // while the later send is still out.
  AcceptJobs(strKind, sltJobs, bAwaited ? before : VNSubmitExchange::Accepted);
  ShowExchange();
  EndSubmits();
}

void VNSubmit::AcceptJobs(const QString& strKind, const QStringList& sltJobs, VNSubmitExchange::State after)
{
  VNSubmitExchange::Kind& kind = m_exchange[strKind];
  QStringList sltNew;
  for (const QString& strJob : sltJobs) {
    if (!kind.sltJobs.contains(strJob))
      sltNew.append(strJob);
  }
  // A kind that holds a job already got a second one (a late answer of an
  // earlier send): both are the client's and watched, and the row says so.
  if (!kind.sltJobs.isEmpty() && !sltNew.isEmpty()) {
    Log(QStringLiteral("%1: the service made a second %2 job: %3 beside %4")
          .arg(m_strSceneFile, strKind, sltNew.join(QLatin1Char(',')), kind.sltJobs.join(QLatin1Char(','))));
    m_exchange.bSecondNotice = true;
  }
  kind.state = after;
  kind.sltJobs += sltNew;
  kind.strRefusal.clear();
  // Sent beside jobs of the scene the service held already, one of which
  // may be an earlier submission of it: the user hears of them.
  if (!kind.sltHeld.isEmpty() && !sltNew.isEmpty())
    m_exchange.bHeldNotice = true;
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (pCore)
    pCore->ClaimJobs(sltNew);
  // The service holds the jobs now: the record goes (or keeps this kind's
  // jobs while another kind waits) before anything else is done with them.
  RecordExchange();
  if (AllSubmitsAccepted())
    qDebug().noquote() << QStringLiteral("VNSubmit: accepted %1").arg(m_strSceneFile);
  else
    qDebug().noquote() << QStringLiteral("VNSubmit: accepted %1 of %2").arg(strKind, m_strSceneFile);
  if (!sltNew.isEmpty())
    emit submitJobs(sltNew, QString::number(QDateTime::currentSecsSinceEpoch()));
  Log(QStringLiteral("jobId: %1").arg(sltNew.join(QLatin1Char(','))));
}

void VNSubmit::TakeBackSends(const QStringList& sltIdentifiers)
{
  const QStringList sltKinds = m_exchange.TakeBack(sltIdentifiers);
  if (sltKinds.isEmpty())
    return;
  Log(QStringLiteral("%1: the %2 submit never left the client").arg(m_strSceneFile, sltKinds.join(QLatin1Char(','))));
  RecordExchange();
  ShowExchange();
}

bool VNSubmit::HeldForUser() const
{
  return m_exchange.bSecondNotice || m_exchange.bHeldNotice || m_exchange.bTakeOverNotice ||
         m_exchange.bAdoptNotice || m_exchange.bEarlierNotice || !m_exchange.sltWithdrawn.isEmpty();
}

bool VNSubmit::AllSubmitsAccepted() const
{
  if (m_exchange.IsEmpty())
    return false;
  for (const QString& strKind : m_exchange.Kinds()) {
    if (m_exchange.StateOf(strKind) != VNSubmitExchange::Accepted)
      return false;
  }
  return true;
}

void VNSubmit::EndSubmits()
{
  if (!m_exchange.KindsIn(VNSubmitExchange::Sending).isEmpty())
    return;
  if (!m_exchange.KindsIn(VNSubmitExchange::Unconfirmed).isEmpty()) {
    BeginConfirm();
    return;
  }
  ShowExchange();
  if (AllSubmitsAccepted() && !HeldForUser()) {
    ClearError();
    SetNotice(QString());
    {
      QMutexLocker locker(&m_mutexState);
      m_nProgress = 100;
    }
    // Tells the watch folder that the index file was submitted (again, when
    // the scene was held for the user's word since).
    const QString strIndex = IndexFile();
    if (!strIndex.isEmpty())
      WriteEndMarker(strIndex + QStringLiteral(".E"));
    QTimer::singleShot(VNStageTimers::Current().nCleanMs, this, &VNSubmit::Clean);
  } else if (!m_exchange.KindsIn(VNSubmitExchange::Accepted).isEmpty()) {
    Log(QStringLiteral("%1: some kinds have their jobs, the others wait for the user").arg(m_strSceneFile));
  }
}

void VNSubmit::TriggerJobListResponse(int nRet, QVariantMap mapData)
{
  if (mapData.value(QStringLiteral("jobId")).toString() != m_strJobId)
    return;
  m_pLookup->HandleList(nRet, mapData);
}

void VNSubmit::TriggerJobInfoResponse(int nRet, QVariantMap mapData)
{
  if (mapData.value(QStringLiteral("jobId")).toString() != m_strJobId)
    return;
  m_pLookup->HandleDetail(nRet, mapData);
}
