// Download tasks, downloaded files and manual downloads: view 2 (one row per
// download task), view 4 (the files of one task), the hand-over of checked
// jobs to the download manager, the search by job number and the
// finished-download notice.
//
// The download tables belong to the download thread. Every read here holds
// the lock of the container that owns the data. The queue order is copied,
// the task table only for a search or a count without its tally. The
// refreshes read just the records a page needs, in slices
// (VNVariantMap::values), and take counts of tasks and of a task's files by
// state from the tables' tallies, so the download thread's next change never
// has to copy a table that a reader shares.
#include "vns_zqclient_p.h"

#include "dialogs/vns_searchdownload.h"
#include "vns_downloadtally.h"
#include "vns_lockedcontainers.h"
#include "vns_rendercoreinterface.h"
#include "vns_replyvalues.h"
#include "vns_uiloaderinterface.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <new>

namespace {

const int PAGE_ROWS = 20;
const int TASK_VIEW = 2;
const int FILE_VIEW = 4;
const int NOTES_COLUMN = 6;
// Roles of the notes cell: the text a double click shows, and the path of
// the icon it shows (empty: none).
const int NOTES_ROLE = Qt::UserRole + 1;
const int NOTES_ICON_ROLE = Qt::UserRole + 2;

// DOWNLOAD_STATUS codes the views tell apart.
const int DS_WAITING = 0;
const int DS_DOWNLOADING = 1;
const int DS_FINISHED = 2;
const int DS_FAILED = 3;
const int DS_NOTEXIST = 5;
const int DS_WAITCOMPRESS = 6;
const int DS_COMPRESS = 7;
const int DS_COMPRESSFAILED = 8;

// The render core's per-job state of a job whose plain task was paused for
// the compressed mode.
const int JOB_PAUSED_FOR_ZIP = 4;

// A submit time that does not read as a local date and time.
const qint64 NO_SECONDS = 4294967295LL;

const Qt::AlignmentFlag CENTRED = Qt::AlignCenter;
const auto AT_START = static_cast<Qt::AlignmentFlag>(int(Qt::AlignVCenter | Qt::AlignLeft));

QString TrText(const char* source)
{
  return QCoreApplication::translate("QObject", source);
}

// The counts come from the service's output listing through the task
// record: read in 64 bits, a negative one as 0.
QString ProgressText(const QVariantMap& mapTask)
{
  qint64 nExpected = 0;
  qint64 nFinish = 0;
  qint64 nFailed = 0;
  VNReadCount(mapTask.value(QStringLiteral("expectedTotal")), nExpected);
  VNReadCount(mapTask.value(QStringLiteral("finish")), nFinish);
  VNReadCount(mapTask.value(QStringLiteral("failed")), nFailed);
  return QStringLiteral("%1/ %2/ %3/ %4")
      .arg(nExpected)
      .arg(nFinish)
      .arg(nFailed)
      .arg(qMax(qint64(0), nExpected - VNSumCounts({nFailed, nFinish})));
}

QString Notes(const QStringList& lstFailed, const QStringList& lstNotExist, const QStringList& lstBad)
{
  const char* title = nullptr;
  const QStringList* list = nullptr;
  if (!lstFailed.isEmpty()) {
    title = QT_TRANSLATE_NOOP("QObject", "Failed files:");
    list = &lstFailed;
  } else if (!lstNotExist.isEmpty()) {
    title = QT_TRANSLATE_NOOP("QObject", "No Exist files:");
    list = &lstNotExist;
  } else if (!lstBad.isEmpty()) {
    title = QT_TRANSLATE_NOOP("QObject", "Bad files:");
    list = &lstBad;
  } else {
    return QString();
  }
  return QStringLiteral("%1\n\n%2\n\n").arg(TrText(title), list->join(QLatin1Char('\n')));
}

// A task's file ids; a "files" that is not a list holds none.
QStringList FilesOf(const QVariantMap& mapTask)
{
  const QVariant varFiles = mapTask.value(QStringLiteral("files"));
  const int nType = varFiles.userType();
  return nType == QMetaType::QStringList || nType == QMetaType::QVariantList ? varFiles.toStringList() : QStringList();
}

// The notes cell of a task row. The problem files of a task can run into
// thousands: they are listed when the notes are read (a double click), not
// at every refresh, which only says whose files to list. Notes set as they
// are end that.
class VNTaskNotesItem : public QTableWidgetItem
{
public:
  using Compose = std::function<QString()>;

  void ListOnRead(Compose fnCompose) { m_fnCompose = std::move(fnCompose); }
  // The notes as they are now stay, whatever the files do from here on.
  void Freeze()
  {
    if (m_fnCompose)
      setData(NOTES_ROLE, m_fnCompose());
  }
  QVariant data(int nRole) const override
  {
    if (nRole == NOTES_ROLE && m_fnCompose)
      return m_fnCompose();
    return QTableWidgetItem::data(nRole);
  }
  void setData(int nRole, const QVariant& value) override
  {
    if (nRole == NOTES_ROLE)
      m_fnCompose = nullptr;
    QTableWidgetItem::setData(nRole, value);
  }

private:
  Compose m_fnCompose;
};

// Whether the tally of a task holds failed, missing or bad files.
bool HasProblemFiles(const VNVariantMap::Tally& tally)
{
  return tally[DS_FAILED] > 0 || tally[DS_NOTEXIST] > 0 || tally[VNDownloadTally::BAD_IMAGE] > 0;
}

// A cell as AddItem makes it; a row kept from the last page takes the
// values in the item it has.
QTableWidgetItem* PutItem(QTableWidget* table, int nRow, int nColumn, Qt::AlignmentFlag flag, const QVariant& varData,
                          const QString& strText)
{
  QTableWidgetItem* item = table->item(nRow, nColumn);
  if (!item) {
    item = new QTableWidgetItem;
    table->setItem(nRow, nColumn, item);
  }
  item->setText(strText);
  item->setData(Qt::UserRole, varData);
  item->setTextAlignment(flag);
  item->setToolTip(strText);
  return item;
}

// The page's rows are refilled in place, every second under a filter, so no
// cell widget is made again for a row already there. A page of other keys
// than the shown ones loses the selection, as a new table would.
void ResizePage(QTableWidget* table, int nKeyColumn, const QStringList& sltKeys)
{
  QStringList sltShown;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    QTableWidgetItem* key = table->item(nRow, nKeyColumn);
    sltShown << (key ? key->data(Qt::UserRole).toString() : QString());
  }
  if (sltShown != sltKeys) {
    table->clearSelection();
    table->setCurrentItem(nullptr);
  }
  table->setRowCount(sltKeys.size());
}

void FollowProgress(QProgressBar* bar, int nProgress, const QMap<int, QString>& mapStyles)
{
  bar->setValue(nProgress);
  // A new sheet re-polishes the bar: only when its colour changes.
  const QString strStyle = mapStyles.value(nProgress / 50);
  if (bar->styleSheet() != strStyle)
    bar->setStyleSheet(strStyle);
}

void SetText(QTableWidget* table, int nRow, int nColumn, const QString& strText)
{
  if (QTableWidgetItem* item = table->item(nRow, nColumn))
    item->setText(strText);
}

void OpenFolderOf(const QString& strPath)
{
  const QString strFolder = QFileInfo(strPath).absolutePath();
  QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::cleanPath(strFolder)));
}

// A path in the desktop's file manager: the one place where the client
// hands a path to the desktop. A file or folder that exists is shown
// selected in its folder through the file manager's session-bus interface
// (freedesktop's FileManager1, which the common Linux file managers offer);
// where no session bus or no file manager answers, and for a path that does
// not exist yet, its folder opens. The call does not wait: a file manager
// that starts first must not hold the window.
void ShowFolderOf(const QString& strPath)
{
  const QString strClean = QDir::cleanPath(strPath);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!QFileInfo::exists(strClean) || !bus.isConnected()) {
    OpenFolderOf(strClean);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList(QUrl::fromLocalFile(strClean).toString()) << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [strClean](QDBusPendingCallWatcher* finished) {
    if (finished->isError()) {
      qDebug().noquote() << QStringLiteral("No file manager shows %1 (%2): its folder opens")
                                .arg(strClean, finished->error().message());
      OpenFolderOf(strClean);
    }
    finished->deleteLater();
  });
}

// The records of keys in their order, read under the table's lock; false
// when they could not be read.
bool ReadRecords(const VNVariantMap* pTable, const QStringList& sltKeys, QVariantList& lstRecords)
{
  if (!pTable)
    return false;
  try {
    lstRecords = pTable->values(sltKeys);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The files of a task in one state as the file table's tally counts them;
// -1 when it does not.
int TalliedFiles(const VNVariantMap* pFiles, const QString& strJobId, int nStatus)
{
  if (!pFiles || !pFiles->tallied())
    return -1;
  return VNDownloadTally::FilesInState(pFiles->tally(strJobId), nStatus);
}

// Of sltFiles in their order, the page of PAGE_ROWS in state nStatus that
// follows the first nSkip in it, picked by the file table's tally: their ids
// and records. False when they could not be read.
bool ReadFilesInState(const VNVariantMap* pFiles, const QStringList& sltFiles, int nStatus, int nSkip,
                      QStringList& sltIds, QVariantList& lstRecords)
{
  if (!pFiles)
    return false;
  try {
    const int nBucket = VNDownloadTally::StateBucket(nStatus);
    return nBucket >= 0 && pFiles->valuesInBuckets(sltFiles, 1u << nBucket, nSkip, PAGE_ROWS, sltIds, lstRecords);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

} // namespace

// ------------------------------------------------------------ reading

bool VNZqClientPrivate::CopyDownloadTables(QVariantMap& mapTasks, QStringList* pIndex) const
{
  if (!m_pDownloadTasks || (pIndex && !m_pDownloadIndex))
    return false;
  try {
    m_pDownloadTasks->copyTo(mapTasks);
    if (pIndex)
      *pIndex = m_pDownloadIndex->copy();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool VNZqClientPrivate::ReadDownloadFiles(const QStringList& sltIds, QVariantList& lstRecords) const
{
  return ReadRecords(m_pDownloadFiles, sltIds, lstRecords);
}

void VNZqClientPrivate::MatchDownloadFilter(bool& bShow, int nStatus) const
{
  switch (m_nDownloadStatus) {
  case 0:
    bShow = bShow && (nStatus == DS_WAITING || nStatus == DS_WAITCOMPRESS || nStatus == DS_COMPRESS);
    break;
  case 1:
    bShow = bShow && nStatus == DS_DOWNLOADING;
    break;
  case 2:
    bShow = bShow && nStatus == DS_FINISHED;
    break;
  case 3:
    bShow = bShow && (nStatus == DS_FAILED || nStatus == DS_COMPRESSFAILED);
    break;
  default:
    bShow = bShow && nStatus == m_nDownloadStatus;
    break;
  }
}

quint32 VNZqClientPrivate::TalliedFilterStates() const
{
  if (m_nDownloadStatus < 0 || m_nDownloadStatus > 9 || !m_pDownloadTasks || !m_pDownloadTasks->tallied())
    return 0;
  quint32 nBuckets = 0;
  for (int nStatus = 0; nStatus <= 9; ++nStatus) {
    bool bShow = true;
    MatchDownloadFilter(bShow, nStatus);
    if (bShow)
      nBuckets |= 1u << VNDownloadTally::StateBucket(nStatus);
  }
  return nBuckets;
}

int VNZqClientPrivate::CountDownloadTasks()
{
  // The task table's tally counts its tasks by state.
  if (m_pDownloadTasks && m_pDownloadTasks->tallied() && m_nDownloadStatus == -1)
    return m_pDownloadTasks->size();
  if (const quint32 nStates = TalliedFilterStates()) {
    const VNVariantMap::Tally tally = m_pDownloadTasks->tally(QString());
    int nCount = 0;
    for (int nBucket = 0; nBucket < VNVariantMap::TALLY_BUCKETS; ++nBucket) {
      if (nStates & (1u << nBucket))
        nCount += tally[size_t(nBucket)];
    }
    return nCount;
  }
  QVariantMap mapTasks;
  // Nothing could be read: the count stays as it was.
  if (!CopyDownloadTables(mapTasks, nullptr))
    return m_pageRecords[TASK_VIEW].nTotal;
  if (m_nDownloadStatus == -1)
    return mapTasks.size();
  int nCount = 0;
  for (auto it = mapTasks.cbegin(); it != mapTasks.cend(); ++it) {
    bool bShow = true;
    MatchDownloadFilter(bShow, it.value().toMap().value(QStringLiteral("status")).toInt());
    if (bShow)
      ++nCount;
  }
  return nCount;
}

void VNZqClientPrivate::CollectProblemFiles(const QStringList& lstFiles, QStringList& lstFailed,
                                            QStringList& lstNotExist, QStringList& lstBad) const
{
  QVariantList lstRecords;
  if (!ReadDownloadFiles(lstFiles, lstRecords))
    return;
  for (const QVariant& varRecord : qAsConst(lstRecords)) {
    const QVariantMap mapFile = varRecord.toMap();
    const int nStatus = mapFile.value(QStringLiteral("status")).toInt();
    if (nStatus == DS_FAILED)
      lstFailed << mapFile.value(QStringLiteral("srcFile")).toString();
    else if (nStatus == DS_NOTEXIST)
      lstNotExist << mapFile.value(QStringLiteral("srcFile")).toString();
    else if (mapFile.value(QStringLiteral("isBadImg")).toBool())
      lstBad << mapFile.value(QStringLiteral("srcFile")).toString();
  }
}

QString VNZqClientPrivate::DownloadTaskNotes(const QString& strKey) const
{
  if (!m_pDownloadTasks)
    return QString();
  QStringList lstFailed, lstNotExist, lstBad;
  CollectProblemFiles(FilesOf(m_pDownloadTasks->value(strKey).toMap()), lstFailed, lstNotExist, lstBad);
  return Notes(lstFailed, lstNotExist, lstBad);
}

void VNZqClientPrivate::RestoreRowCheck(QTableWidget* table, const QString& strKey, int nRow)
{
  if (!table)
    return;
  if (auto* box = qobject_cast<QCheckBox*>(table->cellWidget(nRow, 0)))
    box->setChecked(m_setCheckedIds.contains(strKey));
}

// ------------------------------------------------------------ task list

void VNZqClientPrivate::ShowDownloadTaskData(QString strId, QVariantMap mapDownloadInfo, QString strSpeed)
{
  QTableWidget* table = twtDownloadTask;
  if (!table)
    return;
  const int nRow = table->rowCount();
  table->insertRow(nRow);
  FillDownloadTaskRow(nRow, strId, mapDownloadInfo, strSpeed);
}

void VNZqClientPrivate::FillDownloadTaskRow(int nRow, const QString& strId, const QVariantMap& mapDownloadInfo,
                                            const QString& strSpeed)
{
  QTableWidget* table = twtDownloadTask;
  auto put = [&](int nColumn, Qt::AlignmentFlag flag, const QVariant& varData, const QString& strText) {
    return PutItem(table, nRow, nColumn, flag, varData, strText);
  };

  const bool bCompress = mapDownloadInfo.value(QStringLiteral("compress")).toBool();
  QTableWidgetItem* number = put(0, CENTRED, strId, mapDownloadInfo.value(QStringLiteral("jobNumber")).toString());
  number->setData(Qt::UserRole + 1,
                  bCompress ? mapDownloadInfo.value(QStringLiteral("compressId")).toString() : strId);
  auto* box = qobject_cast<QCheckBox*>(table->cellWidget(nRow, 0));
  if (!box) {
    box = new QCheckBox(table);
    connect(box, SIGNAL(clicked(bool)), this, SLOT(CheckBoxStateChanged(bool)));
    table->setCellWidget(nRow, 0, box);
  }
  box->setProperty("id", number->data(Qt::UserRole + 1));
  box->setChecked(m_setCheckedIds.contains(strId));

  QTableWidgetItem* name = put(1, AT_START, strId, mapDownloadInfo.value(QStringLiteral("jobName")).toString());
  name->setData(Qt::UserRole + 1, bCompress);
  const QString strTarget = mapDownloadInfo.value(QStringLiteral("targetPath")).toString();
  QTableWidgetItem* target = table->item(nRow, 2);
  if (!target) {
    target = new QTableWidgetItem;
    table->setItem(nRow, 2, target);
  }
  target->setText(strTarget);
  // A folder is seldom shown whole: the tool tip holds it.
  target->setToolTip(strTarget);
  put(3, CENTRED, mapDownloadInfo.value(QStringLiteral("status")).toInt(), ProgressText(mapDownloadInfo));
  const QString strStart = mapDownloadInfo.value(QStringLiteral("startTime")).toString();
  put(4, CENTRED, strStart, strStart);
  const QString strEnd = mapDownloadInfo.value(QStringLiteral("endTime")).toString();
  put(5, CENTRED, strEnd, strEnd);
  // Notes and their icon come with the next refresh of "All".
  auto* notes = dynamic_cast<VNTaskNotesItem*>(table->item(nRow, NOTES_COLUMN));
  if (!notes) {
    notes = new VNTaskNotesItem;
    notes->setTextAlignment(CENTRED);
    table->setItem(nRow, NOTES_COLUMN, notes);
  }
  notes->setData(Qt::UserRole, QStringLiteral(":/%1/warning.png").arg(CurrentSkin()));
  notes->setData(NOTES_ROLE, QVariant());
  notes->setData(NOTES_ICON_ROLE, QVariant());
  notes->setIcon(QIcon());
  put(7, CENTRED, strSpeed, strSpeed);
}

void VNZqClientPrivate::ShowDownloadTask(int nPage)
{
  QTableWidget* table = twtDownloadTask;
  if (!table)
    return;
  PageRecord& record = m_pageRecords[TASK_VIEW];
  record.nScrollPos = table->verticalScrollBar()->value();

  if (!m_pDownloadTasks || !m_pDownloadIndex)
    return;
  QStringList sltIndex;
  try {
    sltIndex = m_pDownloadIndex->copy();
  } catch (const std::bad_alloc&) {
    return;
  }

  // The queue's tail first: the task served last heads the list. The tasks
  // are read a slice of the queue at a time until the page is full (under
  // "All" from the page's own place on); the task table itself is not
  // shared out, so the download thread's next change does not copy it.
  // Read and found empty: the last task has gone, no rows (the count of 0
  // that comes with it leaves no pages).
  QStringList sltPage;
  QVariantList lstPage;
  const quint32 nTalliedStates = TalliedFilterStates();
  if (nTalliedStates && !m_pDownloadTasks->isEmpty() && !sltIndex.isEmpty()) {
    // The task table's tally knows each task's state: it picks the tasks
    // that pass, and only the page's records are read.
    QStringList sltTail;
    sltTail.reserve(sltIndex.size());
    for (auto it = sltIndex.crbegin(); it != sltIndex.crend(); ++it)
      sltTail << *it;
    const int nFirst = qMax(0, PAGE_ROWS * (nPage - 1));
    try {
      // Unreadable tables: the rows stay as they are.
      if (!m_pDownloadTasks->valuesInBuckets(sltTail, nTalliedStates, nFirst, qMax(0, PAGE_ROWS * nPage - nFirst),
                                             sltPage, lstPage))
        return;
    } catch (const std::bad_alloc&) {
      return;
    }
  } else if (!m_pDownloadTasks->isEmpty() && !sltIndex.isEmpty()) {
    const int nFirst = PAGE_ROWS * (nPage - 1);
    const int nEnd = PAGE_ROWS * nPage;
    int nTail = sltIndex.size();
    int nPosition = 0;
    if (m_nDownloadStatus == -1) {
      nPosition = qBound(0, nFirst, nTail);
      nTail -= nPosition;
    }
    while (nTail > 0 && nPosition < nEnd) {
      const int nFrom = qMax(0, nTail - 64);
      QStringList sltKeys;
      for (int nIndex = nTail - 1; nIndex >= nFrom; --nIndex)
        sltKeys << sltIndex.at(nIndex);
      QVariantList lstRecords;
      // Unreadable tables: the rows stay as they are.
      if (!ReadRecords(m_pDownloadTasks, sltKeys, lstRecords))
        return;
      for (int nIndex = 0; nIndex < sltKeys.size() && nPosition < nEnd; ++nIndex) {
        bool bShow = true;
        if (m_nDownloadStatus >= 0)
          MatchDownloadFilter(bShow, lstRecords.at(nIndex).toMap().value(QStringLiteral("status")).toInt());
        if (bShow && nPosition >= nFirst) {
          sltPage << sltKeys.at(nIndex);
          lstPage << lstRecords.at(nIndex);
        }
        if (m_nDownloadStatus == -1 || bShow)
          ++nPosition;
      }
      nTail = nFrom;
    }
  }

  ResizePage(table, 1, sltPage);
  const QVariantMap mapSpeeds = m_services.pRenderCore ? m_services.pRenderCore->GetDownloadSpeed() : QVariantMap();
  for (int nRow = 0; nRow < sltPage.size(); ++nRow) {
    const QString& strKey = sltPage.at(nRow);
    FillDownloadTaskRow(nRow, strKey, lstPage.at(nRow).toMap(), mapSpeeds.value(strKey).toString());
  }
  // The columns follow what the page's cells show, as the job list's do.
  AdjustTableSize(table);
  table->verticalScrollBar()->setValue(record.nScrollPos);
}

void VNZqClientPrivate::ShowDownloadTask()
{
  QTableWidget* table = twtDownloadTask;
  if (!table || !m_pDownloadTasks)
    return;
  if (m_nDownloadStatus >= 0) {
    ShowPageButtons(TASK_VIEW, CountDownloadTasks());
    if (tbwContainer && tbwContainer->currentIndex() != TASK_VIEW)
      SetCurrentTab(TASK_VIEW);
    ShowDownloadTask(m_pageRecords[TASK_VIEW].nCurrentPage);
    return;
  }

  // "All": the rows of the page are updated in place.
  const QVariantMap mapSpeeds = m_services.pRenderCore ? m_services.pRenderCore->GetDownloadSpeed() : QVariantMap();
  for (int nRow = 0; nRow < table->rowCount();) {
    QTableWidgetItem* name = table->item(nRow, 1);
    if (!name) {
      ++nRow;
      continue;
    }
    const QString strKey = name->data(Qt::UserRole).toString();
    const QVariant varTask = m_pDownloadTasks->value(strKey);
    if (!varTask.isValid()) {
      table->removeRow(nRow);
      continue;
    }
    const QVariantMap mapTask = varTask.toMap();
    SetText(table, nRow, 3, ProgressText(mapTask));
    RestoreRowCheck(table, strKey, nRow);
    SetText(table, nRow, 4, mapTask.value(QStringLiteral("startTime")).toString());
    SetText(table, nRow, 5, mapTask.value(QStringLiteral("endTime")).toString());
    auto* notes = dynamic_cast<VNTaskNotesItem*>(table->item(nRow, NOTES_COLUMN));
    if (mapTask.value(QStringLiteral("status")).toInt() != DS_WAITING) {
      if (notes) {
        bool bIcon = true;
        if (m_services.pRenderCore && m_services.pRenderCore->GetJobStatus(strKey) == JOB_PAUSED_FOR_ZIP) {
          notes->setData(NOTES_ROLE,
                         tr("because of changing to compressed mode, non-compressed download tasks will be "
                            "paused, if they are wanted to continue, please change to non-compressed mode"));
        } else {
          // The counts of the task's files by state decide the icon; the
          // files themselves are read when the notes are.
          if (m_pDownloadFiles && m_pDownloadFiles->tallied())
            bIcon = HasProblemFiles(m_pDownloadFiles->tally(strKey));
          else
            bIcon = !DownloadTaskNotes(strKey).isEmpty();
          QPointer<VNZqClientPrivate> self(this);
          notes->ListOnRead([self, strKey] { return self ? self->DownloadTaskNotes(strKey) : QString(); });
        }
        // The icon is set again only when it changes, and every cell shows
        // the one icon of its path: a new icon each time would repaint the
        // cell and cache its picture once more.
        const QString strIcon = bIcon ? notes->data(Qt::UserRole).toString() : QString();
        if (notes->data(NOTES_ICON_ROLE).toString() != strIcon) {
          QIcon icon;
          if (bIcon) {
            QIcon& shared = m_mapNoteIcons[strIcon];
            if (shared.isNull())
              shared = QIcon(strIcon);
            icon = shared;
          }
          notes->setIcon(icon);
          notes->setData(NOTES_ICON_ROLE, strIcon);
        }
      }
      SetText(table, nRow, 7, mapSpeeds.value(strKey).toString());
    } else if (notes) {
      // A waiting task keeps the notes it had.
      notes->Freeze();
    }
    ++nRow;
  }
  RefitColumns(table);
}

void VNZqClientPrivate::DownloadStaus(int nStatus)
{
  if (nStatus != m_nDownloadStatus)
    m_setCheckedIds.clear();
  if (m_pCheckAll)
    m_pCheckAll->setChecked(false);
  m_nDownloadStatus = nStatus;
  const int nCount = CountDownloadTasks();
  if (tbwContainer && tbwContainer->currentIndex() != TASK_VIEW)
    SetCurrentTab(TASK_VIEW);
  ShowDownloadTask(1);
  ShowPageButtons(TASK_VIEW, nCount);
}

void VNZqClientPrivate::TriggerDownloadListChanged()
{
  const int nCount = CountDownloadTasks();
  m_pageRecords[TASK_VIEW].nTotal = nCount;
  if (!tbwContainer || tbwContainer->currentIndex() != TASK_VIEW)
    return;
  ShowPageButtons(TASK_VIEW, nCount);
  ShowDownloadTask(m_pageRecords[TASK_VIEW].nCurrentPage);
  if (!m_pDownloadTaskTimer->isActive())
    m_pDownloadTaskTimer->start();
}

void VNZqClientPrivate::DownloadTaskContextMenu(QPoint pos)
{
  if (!twtDownloadTask || !m_pDownloadTaskMenu)
    return;
  QTableWidgetItem* item = twtDownloadTask->itemAt(pos);
  if (!item || item->row() < 0)
    return;
  // "Download lacked files" is offered when a task it would act on (this
  // row's, or every checked one's when this row is checked) is not compressed.
  const auto plain = [this](int nRow) {
    QTableWidgetItem* name = twtDownloadTask->item(nRow, 1);
    return !(name && name->data(Qt::UserRole + 1).toBool());
  };
  const auto checked = [this](int nRow) {
    auto* box = qobject_cast<QCheckBox*>(twtDownloadTask->cellWidget(nRow, 0));
    return box && box->isChecked();
  };
  bool bPlain = plain(item->row());
  for (int nRow = 0; !bPlain && checked(item->row()) && nRow < twtDownloadTask->rowCount(); ++nRow)
    bPlain = checked(nRow) && plain(nRow);
  m_pDownloadLackedAction->setEnabled(bPlain);
  RememberMenuRow(m_pDownloadTaskMenu, twtDownloadTask, item->row());
  m_pDownloadTaskMenu->popup(QCursor::pos());
}

void VNZqClientPrivate::HandleDownloadRightButton(QAction* action)
{
  m_nDownloadListStatus = -1;
  if (action == m_pReDownloadAction) {
    Redownload();
    return;
  }
  if (action == m_pDownloadLackedAction) {
    DownloadLackedFiles();
    return;
  }
  if (action == m_pDownloadFirstAction) {
    // Each goes to the head of the queue in turn: the list, shown from the
    // tail, keeps their order.
    for (const QString& strKey : IdsToActOn(m_pDownloadTaskMenu, twtDownloadTask)) {
      if (m_services.pRenderCore)
        m_services.pRenderCore->SetDownloadPriority(strKey, 0);
    }
    return;
  }
  if (!twtDownloadTask)
    return;
  const int nRow = MenuRow(m_pDownloadTaskMenu, twtDownloadTask);
  QTableWidgetItem* number = nRow >= 0 ? twtDownloadTask->item(nRow, 0) : nullptr;
  const QString strKey = number ? number->data(Qt::UserRole).toString() : QString();
  if (strKey.isEmpty())
    return;
  if (action == m_pDownloadDetailsAction) {
    m_pageRecords[FILE_VIEW].nTotal =
        m_pDownloadTasks ? m_pDownloadTasks->value(strKey).toMap().value(QStringLiteral("total")).toInt() : 0;
    ShowDownloadList(1, strKey);
    SetCurrentTab(FILE_VIEW);
  }
}

void VNZqClientPrivate::Redownload()
{
  const QStringList keys = IdsToActOn(m_pDownloadTaskMenu, twtDownloadTask);
  if (!keys.isEmpty() && m_services.pRenderCore)
    m_services.pRenderCore->ReDownload(keys);
}

void VNZqClientPrivate::DownloadLackedFiles()
{
  // Of a compressed task the archive is fetched whole: it has no files to miss.
  QStringList keys;
  for (int nRow : RowsToActOn(m_pDownloadTaskMenu, twtDownloadTask)) {
    QTableWidgetItem* name = twtDownloadTask->item(nRow, 1);
    if (!name || !name->data(Qt::UserRole + 1).toBool())
      keys.append(twtDownloadTask->item(nRow, 0)->data(Qt::UserRole).toString());
  }
  if (!keys.isEmpty() && m_services.pRenderCore)
    m_services.pRenderCore->DownloadLackedFiles(keys);
}

void VNZqClientPrivate::HandleDownloadTasksDoubleClicked(QTableWidgetItem* item)
{
  if (!item || !twtDownloadTask || item->row() < 0)
    return;
  const int nRow = item->row();
  if (item->column() == NOTES_COLUMN) {
    const QString strNotes = item->data(Qt::UserRole + 1).toString();
    if (!strNotes.isEmpty())
      ShowMessage(strNotes);
    return;
  }
  m_nDownloadListStatus = -1;
  QTableWidgetItem* name = twtDownloadTask->item(nRow, 1);
  const QString strKey = name ? name->data(Qt::UserRole).toString() : QString();
  PageRecord& record = m_pageRecords[FILE_VIEW];
  record.nTotal =
      m_pDownloadTasks ? m_pDownloadTasks->value(strKey).toMap().value(QStringLiteral("total")).toInt() : 0;
  record.nCurrentPage = 1;
  record.nCurrentGroup = 1;
  ShowDownloadList(1, strKey);
  SetCurrentTab(FILE_VIEW);
  emit sigResetGroupStatus(TASK_VIEW, -1);
}

void VNZqClientPrivate::OpenFilePosition()
{
  if (!twtDownload)
    return;
  const int nRow = MenuRow(m_pDownloadFileMenu, twtDownload);
  QTableWidgetItem* name = nRow >= 0 ? twtDownload->item(nRow, 0) : nullptr;
  if (!name)
    return;
  // The path the download manager keeps for the file, not the cell's text.
  QVariantList lstRecords;
  if (!ReadDownloadFiles({name->data(Qt::UserRole).toString()}, lstRecords) || lstRecords.isEmpty())
    return;
  QString strPath = lstRecords.first().toMap().value(QStringLiteral("destFile")).toString();
  if (strPath.isEmpty())
    return;
  strPath.replace(QLatin1String("//"), QLatin1String("/"));
  ShowFolderOf(strPath);
}

void VNZqClientPrivate::Prompt(QString strFile)
{
  if (m_pTrayIcon)
    m_pTrayIcon->showMessage(QStringLiteral("Download tips"), QStringLiteral("%1 finish!").arg(strFile),
                             QSystemTrayIcon::Information, 10000);
}

// ------------------------------------------------------------ file list

QString VNZqClientPrivate::DownloadStatusText(int nStatus) const
{
  return mapDownloadStatus.contains(nStatus) ? QCoreApplication::translate(
                                                   "QObject", mapDownloadStatus.value(nStatus).toUtf8().constData())
                                             : TrText(QT_TRANSLATE_NOOP("QObject", "Unkown"));
}

void VNZqClientPrivate::FillDownloadFileRow(int nRow, const QString& strFileId, const QVariantMap& mapFile,
                                            const QVariantMap& mapSpeeds)
{
  QTableWidget* table = twtDownload;
  const QString strDest = mapFile.value(QStringLiteral("destFile")).toString();
  PutItem(table, nRow, 0, AT_START, strFileId, QFileInfo(strDest).fileName());
  const bool bCompress = mapFile.value(QStringLiteral("compress")).toBool();
  PutItem(table, nRow, 1, AT_START,
          mapFile.value(bCompress ? QStringLiteral("compressId") : QStringLiteral("jobId")).toString(),
          mapFile.value(QStringLiteral("srcFile")).toString());
  PutItem(table, nRow, 2, AT_START, QString(), strDest);
  const int nProgress = mapFile.value(QStringLiteral("progress")).toInt();
  if (auto* bar = qobject_cast<QProgressBar*>(table->cellWidget(nRow, 3))) {
    FollowProgress(bar, nProgress, mapProgressStyle);
  } else {
    table->setCellWidget(nRow, 3, GetANewProgressBar(nProgress));
  }
  const int nStatus = mapFile.value(QStringLiteral("status")).toInt();
  PutItem(table, nRow, 4, CENTRED, nStatus, DownloadStatusText(nStatus));
  const QString strStart = mapFile.value(QStringLiteral("startTime")).toString();
  PutItem(table, nRow, 5, CENTRED, strStart, strStart);
  const QString strSpeed = mapSpeeds.value(strFileId).toString();
  PutItem(table, nRow, 6, CENTRED, strSpeed, strSpeed);
}

void VNZqClientPrivate::ShowDownloadList(int nPage, QString strJobId)
{
  QTableWidget* table = twtDownload;
  if (!table)
    return;
  const QVariantMap mapTask = m_pDownloadTasks ? m_pDownloadTasks->value(strJobId).toMap() : QVariantMap();
  table->setProperty("jobId", strJobId);
  table->setProperty("jobNumber", mapTask.value(QStringLiteral("jobNumber")).toString());
  table->setProperty("jobName", mapTask.value(QStringLiteral("jobName")).toString());
  if (tbwContainer && tbwContainer->currentIndex() == FILE_VIEW)
    ShowJobOfView(FILE_VIEW);
  const QStringList sltFiles = FilesOf(mapTask);
  const int nFirst = qMax(0, PAGE_ROWS * (nPage - 1));
  // The page's files: without a filter a slice of the task's files. With a
  // state the file table's tally counts, the tally also knows each file's
  // state: it picks the files that pass, and only the page's records are
  // read; none to show reads nothing. Otherwise the task's files are read a
  // chunk at a time until the page is full, the files before it counting
  // only when they pass.
  const int nPassing =
      m_nDownloadListStatus == -1 ? -1 : TalliedFiles(m_pDownloadFiles, strJobId, m_nDownloadListStatus);
  QStringList sltPageIds;
  QVariantList lstPage;
  if (nPassing >= 0) {
    // Unreadable: the rows stay as they are.
    if (nPassing > nFirst &&
        !ReadFilesInState(m_pDownloadFiles, sltFiles, m_nDownloadListStatus, nFirst, sltPageIds, lstPage))
      return;
  } else {
    const int nChunk = m_nDownloadListStatus == -1 ? PAGE_ROWS : 512;
    int nFrom = m_nDownloadListStatus == -1 ? nFirst : 0;
    int nPosition = nFrom;
    while (nFrom < sltFiles.size() && lstPage.size() < PAGE_ROWS) {
      const QStringList sltChunk = sltFiles.mid(nFrom, nChunk);
      nFrom += nChunk;
      QVariantList lstRecords;
      // Unreadable: the rows stay as they are.
      if (!ReadDownloadFiles(sltChunk, lstRecords))
        return;
      for (int nIndex = 0; nIndex < lstRecords.size() && lstPage.size() < PAGE_ROWS; ++nIndex) {
        const int nStatus = lstRecords.at(nIndex).toMap().value(QStringLiteral("status")).toInt();
        if (m_nDownloadListStatus != -1 && nStatus != m_nDownloadListStatus)
          continue;
        if (nPosition >= nFirst) {
          sltPageIds << sltChunk.at(nIndex);
          lstPage << lstRecords.at(nIndex);
        }
        ++nPosition;
      }
      if (m_nDownloadListStatus == -1)
        break;
    }
  }
  ResizePage(table, 0, sltPageIds);
  const QVariantMap mapSpeeds = m_services.pRenderCore ? m_services.pRenderCore->GetDownloadSpeed() : QVariantMap();
  for (int nRow = 0; nRow < lstPage.size(); ++nRow)
    FillDownloadFileRow(nRow, sltPageIds.at(nRow), lstPage.at(nRow).toMap(), mapSpeeds);
  AdjustTableSize(table);
}

int VNZqClientPrivate::CountTaskFiles(const QString& strJobId, int nStatus) const
{
  // A state with a bucket of its own is counted by the file table's tally.
  const int nCount = TalliedFiles(m_pDownloadFiles, strJobId, nStatus);
  if (nCount >= 0)
    return nCount;
  const QStringList sltFiles = m_pDownloadTasks ? FilesOf(m_pDownloadTasks->value(strJobId).toMap()) : QStringList();
  QVariantList lstRecords;
  if (!ReadDownloadFiles(sltFiles, lstRecords))
    return -1;
  int nMatching = 0;
  for (const QVariant& varFile : qAsConst(lstRecords)) {
    if (varFile.toMap().value(QStringLiteral("status")).toInt() == nStatus)
      ++nMatching;
  }
  return nMatching;
}

void VNZqClientPrivate::ShowDownloadList()
{
  QTableWidget* table = twtDownload;
  if (!table)
    return;
  PageRecord& record = m_pageRecords[FILE_VIEW];
  record.nScrollPos = table->verticalScrollBar()->value();
  const QString strJobId = table->property("jobId").toString();

  if (m_nDownloadListStatus >= 0) {
    const int nCount = CountTaskFiles(strJobId, m_nDownloadListStatus);
    if (nCount >= 0) {
      ShowPageButtons(FILE_VIEW, nCount);
      if (tbwContainer && tbwContainer->currentIndex() != FILE_VIEW)
        SetCurrentTab(FILE_VIEW);
      ShowDownloadList(record.nCurrentPage, strJobId);
    }
  } else if (m_pDownloadTasks) {
    // "All": the rows of the page are updated in place.
    const QVariantMap mapSpeeds =
        m_services.pRenderCore ? m_services.pRenderCore->GetDownloadSpeed() : QVariantMap();
    const int nRows = table->rowCount();
    QStringList sltIds;
    for (int nRow = 0; nRow < nRows; ++nRow) {
      QTableWidgetItem* name = table->item(nRow, 0);
      sltIds << (name ? name->data(Qt::UserRole).toString() : QString());
    }
    QVariantList lstRecords;
    if (ReadDownloadFiles(sltIds, lstRecords)) {
      for (int nRow = 0; nRow < nRows && nRow < lstRecords.size(); ++nRow) {
        QTableWidgetItem* source = table->item(nRow, 1);
        if (!source || !table->item(nRow, 0) || !m_pDownloadTasks->contains(source->data(Qt::UserRole).toString()))
          continue;
        const QVariantMap mapFile = lstRecords.at(nRow).toMap();
        if (auto* bar = qobject_cast<QProgressBar*>(table->cellWidget(nRow, 3)))
          FollowProgress(bar, mapFile.value(QStringLiteral("progress")).toInt(), mapProgressStyle);
        if (QTableWidgetItem* status = table->item(nRow, 4)) {
          const int nStatus = mapFile.value(QStringLiteral("status")).toInt();
          const QString strStatus = DownloadStatusText(nStatus);
          status->setText(strStatus);
          status->setToolTip(strStatus);
          status->setData(Qt::UserRole, nStatus);
        }
        if (QTableWidgetItem* start = table->item(nRow, 5)) {
          const QString strStart = mapFile.value(QStringLiteral("startTime")).toString();
          start->setText(strStart);
          start->setToolTip(strStart);
        }
        if (QTableWidgetItem* speed = table->item(nRow, 6)) {
          const QString strSpeed = mapSpeeds.value(sltIds.at(nRow)).toString();
          speed->setText(strSpeed);
          speed->setToolTip(strSpeed);
        }
      }
    }
    RefitColumns(table);
  }
  table->verticalScrollBar()->setValue(record.nScrollPos);
}

void VNZqClientPrivate::DownloadListStaus(int nStatus)
{
  if (nStatus != m_nDownloadListStatus)
    m_setCheckedIds.clear();
  m_nDownloadListStatus = nStatus;
  const QString strJobId = twtDownload ? twtDownload->property("jobId").toString() : QString();
  const QVariantMap mapTask = m_pDownloadTasks ? m_pDownloadTasks->value(strJobId).toMap() : QVariantMap();
  int nCount = 0;
  if (nStatus >= 0) {
    nCount = qMax(0, CountTaskFiles(strJobId, nStatus));
  } else {
    nCount = mapTask.value(QStringLiteral("total")).toInt();
  }
  ShowPageButtons(FILE_VIEW, nCount);
  if (tbwContainer && tbwContainer->currentIndex() != FILE_VIEW)
    SetCurrentTab(FILE_VIEW);
  ShowDownloadList(1, strJobId);
}

void VNZqClientPrivate::DownloadListContextMenu(QPoint pos)
{
  QTableWidgetItem* item = twtDownload && m_pDownloadFileMenu ? twtDownload->itemAt(pos) : nullptr;
  if (!item)
    return;
  RememberMenuRow(m_pDownloadFileMenu, twtDownload, item->row());
  m_pDownloadFileMenu->popup(QCursor::pos());
}

void VNZqClientPrivate::RedownloadFiles()
{
  if (!twtDownload)
    return;
  const int nRow = MenuRow(m_pDownloadFileMenu, twtDownload);
  QTableWidgetItem* name = nRow >= 0 ? twtDownload->item(nRow, 0) : nullptr;
  if (!name || !m_services.pRenderCore)
    return;
  m_services.pRenderCore->ReDownloadFiles({name->data(Qt::UserRole).toString()});
}

// ------------------------------------------------------------ manual download and search

void VNZqClientPrivate::ManualDownload()
{
  QTableWidget* table = twtMyRender;
  if (!table)
    return;
  bool bChecked = false;
  const QList<int> rows = RowsToActOn(m_pJobMenu, table, &bChecked);
  QVariantMap mapJobIdType;
  for (int nRow : rows) {
    QTableWidgetItem* number = table->item(nRow, 0);
    QTableWidgetItem* name = table->item(nRow, 1);
    QTableWidgetItem* submitted = table->item(nRow, 2);
    auto* box = qobject_cast<QCheckBox*>(table->cellWidget(nRow, 0));
    // A row short of its cells: the table is not what it should be, send nothing.
    if (!number || !name || !submitted || !box)
      return;
    const QString strTime = submitted->text().trimmed();
    const QString strDate = strTime.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    const QDateTime time = QDateTime::fromString(strTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const qint64 nSeconds = time.isValid() ? qint64(quint32(time.toSecsSinceEpoch())) : NO_SECONDS;
    mapJobIdType.insert(number->data(Qt::UserRole).toString(),
                        QVariantMap{{QStringLiteral("jobName"), name->text().trimmed()},
                                    {QStringLiteral("jobNumber"), number->text()},
                                    {QStringLiteral("startTime"), strDate.isEmpty() ? strTime : strDate},
                                    {QStringLiteral("seconds"), nSeconds}});
  }
  if (mapJobIdType.isEmpty())
    return;
  emit manualDownload(mapJobIdType);
  AwaitDownloadListing(mapJobIdType);
  // A row menu opened on a row that is not checked leaves the checked ones be.
  if (!bChecked)
    return;
  m_setCheckedIds.clear();
  if (m_pCheckAll)
    m_pCheckAll->setChecked(false);
  RestoreRowChecks(table);
}

// The download manager asks the service about each job before it makes or
// updates a task, and answers every job the user asked for: the user hears
// what came of the request once each job has its answer.
void VNZqClientPrivate::AwaitDownloadListing(const QVariantMap& mapJobs)
{
  AskedDownload asked;
  for (auto it = mapJobs.cbegin(); it != mapJobs.cend(); ++it) {
    asked.mapWaiting.insert(it.key(), it.value().toMap().value(QStringLiteral("jobNumber")).toString());
    m_hshAskedJobNumbers.insert(it.key(), asked.mapWaiting.value(it.key()));
  }
  m_lstAskedDownloads.append(asked);
}

// A listing that failed for the user is asked for again in the background;
// its answer comes for a job no request waits for any more, and is told on
// its own as the first answer was.
void VNZqClientPrivate::AwaitRetriedListing(const QString& strJobId)
{
  for (const AskedDownload& asked : qAsConst(m_lstAskedDownloads)) {
    if (asked.mapWaiting.contains(strJobId))
      return;
  }
  AskedDownload asked;
  asked.mapWaiting.insert(strJobId, m_hshAskedJobNumbers.value(strJobId, strJobId));
  m_lstAskedDownloads.append(asked);
}

void VNZqClientPrivate::DownloadAdded(QString strJobId)
{
  AwaitRetriedListing(strJobId);
  for (AskedDownload& asked : m_lstAskedDownloads) {
    if (asked.mapWaiting.remove(strJobId) > 0)
      asked.bAdded = true;
  }
  ReportAskedDownloads();
}

void VNZqClientPrivate::NothingToDownload(QString strJobId)
{
  AwaitRetriedListing(strJobId);
  for (AskedDownload& asked : m_lstAskedDownloads) {
    if (asked.mapWaiting.contains(strJobId))
      asked.mapNoOutput.insert(strJobId, asked.mapWaiting.take(strJobId));
  }
  ReportAskedDownloads();
}

void VNZqClientPrivate::DownloadAskFailed(QString strJobId, QString strReason)
{
  AwaitRetriedListing(strJobId);
  for (AskedDownload& asked : m_lstAskedDownloads) {
    if (asked.mapWaiting.contains(strJobId))
      asked.mapFailed.insert(strJobId, {asked.mapWaiting.take(strJobId), strReason});
  }
  ReportAskedDownloads();
}

void VNZqClientPrivate::DownloadJobGone(QString strJobId)
{
  const QString strNumber =
      m_pDownloadTasks ? m_pDownloadTasks->value(strJobId).toMap().value(QStringLiteral("jobNumber")).toString()
                       : QString();
  const QString strJob = strNumber.isEmpty() ? strJobId : strNumber;
  ShowMessage([strJob] {
    return QObject::tr("Job %1 is no longer on the service; its download task was left as it is.").arg(strJob);
  });
}

void VNZqClientPrivate::ReportAskedDownloads()
{
  for (int i = 0; i < m_lstAskedDownloads.size();) {
    const AskedDownload asked = m_lstAskedDownloads.at(i);
    if (!asked.mapWaiting.isEmpty()) {
      ++i;
      continue;
    }
    m_lstAskedDownloads.removeAt(i);
    // The box waits for its answer: the list may change meanwhile, and so
    // may the language, in which it is worded again. A job that failed
    // makes it a warning.
    ShowNote(asked.mapFailed.isEmpty() ? ICON_INFORMATION : ICON_WARNING, [asked] {
      QStringList sltLines;
      if (asked.bAdded)
        sltLines << QObject::tr("The checked items are already added to the download list");
      const QStringList sltNoOutput = asked.mapNoOutput.values();
      if (sltNoOutput.size() == 1)
        sltLines << QObject::tr("Job %1 has no output to download").arg(sltNoOutput.first());
      else if (!sltNoOutput.isEmpty())
        sltLines << QObject::tr("Jobs %1 have no output to download").arg(sltNoOutput.join(QStringLiteral(", ")));
      for (const QPair<QString, QString>& failed : asked.mapFailed)
        sltLines << QObject::tr("Job %1 could not be added to the download list: %2").arg(failed.first, failed.second);
      return sltLines.join(QLatin1Char('\n'));
    });
  }
}

void VNZqClientPrivate::onBtnSearchDownloadClicked()
{
  if (m_pSearchDownload)
    m_pSearchDownload->Show();
}

void VNZqClientPrivate::DownloadTaskSearch(QString strText)
{
  QVariantMap mapTasks;
  if (!CopyDownloadTables(mapTasks, nullptr))
    return;
  const QVariantMap mapSpeeds = m_services.pRenderCore ? m_services.pRenderCore->GetDownloadSpeed() : QVariantMap();
  for (auto it = mapTasks.cbegin(); it != mapTasks.cend(); ++it) {
    const QVariantMap mapTask = it.value().toMap();
    if (it.key().isEmpty() || mapTask.isEmpty() || mapTask.value(QStringLiteral("jobNumber")).toString() != strText)
      continue;
    if (twtDownloadTask) {
      twtDownloadTask->clearContents();
      twtDownloadTask->setRowCount(0);
    }
    ShowDownloadTaskData(it.key(), mapTask, mapSpeeds.value(it.key()).toString());
    ShowPageButtons(TASK_VIEW, 1);
    return;
  }
  ShowMessage([strText] { return QObject::tr("[%1] is not exist, please check again!").arg(strText); });
}
