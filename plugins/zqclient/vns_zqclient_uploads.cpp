// Upload list: the rows of the render core's uploads on tab 1, their menu,
// the two prompts the render core asks through signals, the check-all
// handling that every view shares, the scene-limit message and the message
// about scenes held back as their file names are listed.
#include "vns_zqclient_p.h"
#include "vns_progresssheet.h"
#include "vns_namecheckbox.h"

#include "dialogs/vns_checkanalysiserror.h"
#include "dialogs/vns_setargument.h"
#include "vns_messageboxinterface.h"
#include "vns_rendercoreinterface.h"
#include "vns_rowargument.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace {

const int SUBMIT_PAGE_ROWS = 20;
const int STAGE_COPYSAME = 4;
const int STAGE_UPLOAD = 5;
const int STAGE_SUBMIT = 7;
const int ERROR_ANALYSIS = 9;
// The scenes a message about held-back scenes names; the rest it counts.
const int HELD_SCENES_NAMED = 3;

// The scenes whose held analysis a double click on the warning opens.
bool HasAnalysisDialog(const QString& strSuffix)
{
  return strSuffix == QLatin1String("ma") || strSuffix == QLatin1String("mb") || strSuffix == QLatin1String("max") ||
         strSuffix == QLatin1String("ass");
}

QString StageText(const QMap<int, QString>& map, int nStage)
{
  return map.contains(nStage) ? QObject::tr(map.value(nStage).toUtf8().constData()) : QString();
}

// An upload's message in the language the window shows now: the worker keeps
// its fixed messages as written, so that a switch reaches them too.
// A message with arguments ("%1") gets them after its translation.
QString Translated(const QVariantMap& entry, const char* textKey, const char* argsKey)
{
  QString strText =
    QCoreApplication::translate("VNSubmit", entry.value(QLatin1String(textKey)).toString().toUtf8().constData());
  for (const QString& strArg : entry.value(QLatin1String(argsKey)).toStringList())
    strText = strText.arg(VNRowArgument::Translated("VNSubmit", strArg));
  return strText;
}

QString ErrorText(const QVariantMap& entry)
{
  return Translated(entry, "errorMsg", "errorArgs");
}

// A row whose jobs are all on the service: what it tells is a notice for
// the user's word, not a failure, however its worker codes it.
bool JobsIn(const QVariantMap& entry)
{
  return entry.value(QStringLiteral("errorCode")).toInt() != 0 && entry.value(QStringLiteral("jobsIn")).toBool();
}

// The worker stops its count short of the end until the service confirms;
// a row confirmed is done.
int ShownProgress(const QVariantMap& entry)
{
  return JobsIn(entry) ? 100 : qMax(0, entry.value(QStringLiteral("progress")).toInt());
}

const char CELL_BUTTON_STYLE[] =
    "QPushButton#btnSetParameters, QPushButton#btnSubmitUpload { color: blue; text-decoration: underline; }\n";

// A row's bar, styled by the table's sheet through its "progressStyle"
// property: a sheet of its own on every bar and button made each page
// build parse and polish one sheet per widget.
QProgressBar* UploadBar(int nPercent)
{
  auto* bar = new QProgressBar();
  bar->setTextVisible(true);
  bar->setRange(0, 100);
  bar->setValue(nPercent);
  bar->setProperty("progressStyle", nPercent / 50);
  return bar;
}

} // namespace

// The render-arguments dialog, once the window made one.
QObject* VNZqClientPrivate::SetArgumentDialog() const
{
  return m_pSetArgument;
}

void VNZqClientPrivate::TriggerSubmitListChanged(bool bChangeTab)
{
  VNRenderCoreInterface* core = m_services.pRenderCore;
  if (!core)
    return;
  m_pageRecords[1].nTotal = core->GetSubmitCount();
  if ((!tbwContainer || tbwContainer->currentIndex() != 1) && !bChangeTab)
    return;
  if (bChangeTab) {
    ShowSubmitPage();
    return;
  }
  // An upload ended. A removal or a sign-out ends hundreds, one signal
  // each: the page is built once for all that ended meanwhile.
  if (m_bSubmitPageQueued)
    return;
  m_bSubmitPageQueued = true;
  QTimer::singleShot(0, this, [this]() {
    m_bSubmitPageQueued = false;
    if (tbwContainer && tbwContainer->currentIndex() == 1)
      ShowSubmitPage();
  });
}

void VNZqClientPrivate::ShowSubmitPage()
{
  VNRenderCoreInterface* core = m_services.pRenderCore;
  if (!core)
    return;
  const int nCount = core->GetSubmitCount();
  m_pageRecords[1].nTotal = nCount;
  ShowPageButtons(1, nCount);
  FillSubmitList(m_pageRecords[1].nCurrentPage);
  if (!m_pSubmitListTimer->isActive())
    m_pSubmitListTimer->start();
  if (twtLocalTask)
    AdjustTableSize(twtLocalTask);
  SetCurrentTab(1);
}

void VNZqClientPrivate::FillSubmitList(int nPage)
{
  VNRenderCoreInterface* core = m_services.pRenderCore;
  if (!twtLocalTask || !core)
    return;
  const QString strSheet = VNProgressSheet(mapProgressStyle) + QLatin1String(CELL_BUTTON_STYLE);
  if (twtLocalTask->styleSheet() != strSheet)
    twtLocalTask->setStyleSheet(strSheet);
  ClearTableWidget(twtLocalTask);
  twtLocalTask->clearContents();
  twtLocalTask->setRowCount(0);
  const QString strIcon = QStringLiteral(":/%1/warning.png").arg(CurrentSkin());
  const QStringList ids = core->GetSubmitList();
  const int nFirst = (nPage - 1) * SUBMIT_PAGE_ROWS;
  for (int nIndex = qMax(0, nFirst); nIndex < ids.size() && nIndex < nFirst + SUBMIT_PAGE_ROWS; ++nIndex) {
    const QString& strId = ids.at(nIndex);
    const QVariantMap entry = core->GetSubmitInfo(strId);
    const QString strScene = entry.value(QStringLiteral("sceneFile")).toString();
    const int nRow = twtLocalTask->rowCount();
    twtLocalTask->insertRow(nRow);

    QTableWidgetItem* name = AddItem(twtLocalTask, nRow, 0, Qt::AlignCenter, strId, QString());
    name->setData(Qt::UserRole + 1, QFileInfo(strScene).suffix());
    auto* box = new VNNameCheckBox(QFileInfo(strScene).completeBaseName());
    box->setToolTip(box->text());
    box->setProperty("id", strId);
    box->setChecked(m_setCheckedIds.contains(strId));
    connect(box, SIGNAL(clicked(bool)), this, SLOT(CheckBoxStateChanged(bool)));
    twtLocalTask->setCellWidget(nRow, 0, box);

    AddItem(twtLocalTask, nRow, 1, Qt::AlignCenter, 0, entry.value(QStringLiteral("startTime")).toString());
    const int nStage = entry.value(QStringLiteral("status")).toInt();
    const QString strStage =
        mapSubmitStage.contains(nStage) ? StageText(mapSubmitStage, nStage) : QObject::tr("Unknown");
    AddItem(twtLocalTask, nRow, 2, Qt::AlignCenter, nStage, strStage);
    twtLocalTask->setCellWidget(nRow, 3, UploadBar(ShownProgress(entry)));
    AddItem(twtLocalTask, nRow, 4, Qt::AlignCenter, 0, strScene);

    // The error shows as the icon with its text in the tool tip, as every
    // refresh after this one shows it: a text here for one refresh's time
    // would be cut by a column sized for the rows' icons.
    const QString strError = ErrorText(entry);
    QTableWidgetItem* warning = AddItem(twtLocalTask, nRow, 5, Qt::AlignCenter, 0, QString());
    // A notice of jobs that are all in is told by the row's state, not by
    // the failure's icon; its text opens from the cell all the same.
    const bool bIcon = !strError.isEmpty() && !JobsIn(entry);
    warning->setIcon(bIcon ? QIcon(strIcon) : QIcon());
    warning->setData(Qt::UserRole, bIcon ? strIcon : QString());
    if (!strError.isEmpty()) {
      warning->setWhatsThis(strError);
      warning->setToolTip(strError);
    }
  }
  // A tab switch sizes the columns for the rows of before, then builds the
  // page anew: a stage that moved on meanwhile may need more room.
  RefitColumns(twtLocalTask);
}

void VNZqClientPrivate::ShowSubmitList()
{
  VNRenderCoreInterface* core = m_services.pRenderCore;
  if (!twtLocalTask || !core)
    return;
  const QStringList ids = core->GetSubmitList();
  const QString strIcon = QStringLiteral(":/%1/warning.png").arg(CurrentSkin());
  bool bRefit = false;
  for (int nRow = 0; nRow < twtLocalTask->rowCount();) {
    QTableWidgetItem* name = twtLocalTask->item(nRow, 0);
    if (!name) {
      ++nRow;
      continue;
    }
    const QString strId = name->data(Qt::UserRole).toString();
    QTableWidgetItem* start = twtLocalTask->item(nRow, 1);
    QTableWidgetItem* status = twtLocalTask->item(nRow, 2);
    QTableWidgetItem* scene = twtLocalTask->item(nRow, 4);
    QTableWidgetItem* warning = twtLocalTask->item(nRow, 5);
    if (!ids.contains(strId) || !start || !status || !scene || !warning) {
      twtLocalTask->removeRow(nRow);
      continue;
    }
    const QVariantMap entry = core->GetSubmitInfo(strId);
    const int nStage = entry.value(QStringLiteral("status")).toInt();
    const int nError = entry.value(QStringLiteral("errorCode")).toInt();
    const QString strError = ErrorText(entry);

    const bool bJobsIn = JobsIn(entry);

    SetCellText(start, entry.value(QStringLiteral("startTime")).toString());
    if (bJobsIn) {
      // Its jobs are on the service; the row waits for the user's word on
      // what it tells, and nothing of it failed.
      SetCellText(status, QObject::tr("Submitted"));
    } else if (nError != 0) {
      SetCellText(status, nStage == 3 ? QObject::tr("Analysis warning")
                                      : QObject::tr("%1 failed").arg(StageText(mapSubmitStage, nStage)));
    } else {
      SetCellText(status, StageText(mapSubmitStage, nStage));
    }
    if (auto* box = qobject_cast<QCheckBox*>(twtLocalTask->cellWidget(nRow, 0)))
      box->setChecked(m_setCheckedIds.contains(strId));
    status->setData(Qt::UserRole, nStage);

    const int nProgress = ShownProgress(entry);
    if (auto* bar = qobject_cast<QProgressBar*>(twtLocalTask->cellWidget(nRow, 3))) {
      bar->setValue(nProgress);
      // Polished again only when its colour changes, not every second.
      if (bar->property("progressStyle").toInt() != nProgress / 50) {
        bar->setProperty("progressStyle", nProgress / 50);
        bar->style()->unpolish(bar);
        bar->style()->polish(bar);
      }
    }
    if (!strError.isEmpty())
      status->setToolTip(strError);
    if (nStage > 2 && start->data(Qt::UserRole).toInt() == 0)
      start->setData(Qt::UserRole, 1);
    scene->setData(Qt::UserRole, entry.value(QStringLiteral("analyzeErrors")));

    const bool bIcon = !warning->data(Qt::UserRole).toString().isEmpty();
    auto setIcon = [&](bool bShow) {
      warning->setIcon(bShow ? QIcon(strIcon) : QIcon());
      warning->setData(Qt::UserRole, bShow ? strIcon : QString());
    };
    // What the worker waits for (the service's confirmation of a submit),
    // in the window's language.
    const QString strNotice = entry.value(QStringLiteral("notice")).toString();
    if (nStage == STAGE_UPLOAD && nError == 0) {
      SetCellText(warning, entry.value(QStringLiteral("speed")).toString());
      if (bIcon)
        setIcon(false);
    } else if (nStage == STAGE_SUBMIT && nError == 0 && !strNotice.isEmpty()) {
      twtLocalTask->removeCellWidget(nRow, 5);
      // A few words in the cell, the whole notice in its tool tip; the
      // columns make room for the words, the scene's path giving way.
      const QString strText = Translated(entry, "notice", "noticeArgs");
      QString strBrief = Translated(entry, "noticeBrief", "noticeBriefArgs");
      if (strBrief.isEmpty())
        strBrief = strText;
      bRefit = bRefit || warning->text() != strBrief;
      warning->setText(strBrief);
      warning->setToolTip(strText);
      if (bIcon)
        setIcon(false);
    } else if (nStage == STAGE_SUBMIT && bSetArgument) {
      warning->setText(QString());
      if (!twtLocalTask->cellWidget(nRow, 5)) {
        QWidget* buttons = CreateSubmitCellButtons(scene->text());
        twtLocalTask->setCellWidget(nRow, 5, buttons);
        if (twtLocalTask->columnWidth(5) < buttons->sizeHint().width())
          AdjustTableSize(twtLocalTask);
      }
      if (bIcon)
        setIcon(false);
    } else if (nStage == STAGE_SUBMIT) {
      twtLocalTask->removeCellWidget(nRow, 5);
      if (nError != 0 && !bJobsIn && !bIcon)
        setIcon(true);
      else if ((nError == 0 || bJobsIn) && bIcon)
        setIcon(false);
      warning->setWhatsThis(strError);
      warning->setText(QString());
      warning->setToolTip(strError);
    } else {
      warning->setStatusTip(nStage == STAGE_COPYSAME
                                ? QObject::tr("Lacked of texture files, please add them to the path as follows.")
                                : QString());
      warning->setWhatsThis(strError);
      warning->setText(QString());
      if (nError != 0 && !bJobsIn && !bIcon)
        setIcon(true);
      else if ((nError == 0 || bJobsIn) && bIcon)
        setIcon(false);
      // Nothing on the row tells that the icon opens the list of what the
      // analysis found.
      QString strTip = strError;
      if (nError == ERROR_ANALYSIS && HasAnalysisDialog(name->data(Qt::UserRole + 1).toString()))
        strTip += (strTip.isEmpty() ? QString() : QStringLiteral("\n")) +
                  QObject::tr("Double click to open the analysis warning");
      warning->setToolTip(strTip);
    }
    ++nRow;
  }
  if (bRefit)
    AdjustTableSize(twtLocalTask);
  else
    RefitColumns(twtLocalTask);
}

QWidget* VNZqClientPrivate::CreateSubmitCellButtons(const QString& strSceneFile)
{
  auto* widget = new QWidget(m_pMainForm);
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* argument = new QPushButton(QObject::tr("Set Parameters"), widget);
  argument->setObjectName(QStringLiteral("btnSetParameters"));
  argument->setFocusPolicy(Qt::NoFocus);
  argument->setProperty("sceneFile", strSceneFile);
  argument->setProperty("type", QStringLiteral("argument"));
  Connect(argument, SIGNAL(clicked()), SetArgumentDialog(), SLOT(TriggerSetArgument()));
  layout->addWidget(argument);

  auto* submit = new QPushButton(QObject::tr("Submit"), widget);
  submit->setObjectName(QStringLiteral("btnSubmitUpload"));
  submit->setFocusPolicy(Qt::NoFocus);
  submit->setProperty("jobId", strSceneFile);
  submit->setProperty("type", QStringLiteral("submit"));
  connect(submit, SIGNAL(clicked()), this, SLOT(SubmitButtonClicked()));
  layout->addWidget(submit);
  return widget;
}

void VNZqClientPrivate::SubmitButtonClicked()
{
  auto* button = qobject_cast<QPushButton*>(sender());
  if (!button || button->property("type").toString() != QLatin1String("submit") || !m_services.pRenderCore)
    return;
  m_services.pRenderCore->Submit(button->property("jobId").toString());
}

void VNZqClientPrivate::SubmitListContextMenu(QPoint pos)
{
  if (!twtLocalTask || !m_pSubmitMenu)
    return;
  QTableWidgetItem* clicked = twtLocalTask->itemAt(pos);
  if (!clicked)
    return;
  const int nRow = clicked->row();
  QTableWidgetItem* start = twtLocalTask->item(nRow, 1);
  QTableWidgetItem* status = twtLocalTask->item(nRow, 2);
  QTableWidgetItem* scene = twtLocalTask->item(nRow, 4);
  if (!start || !status || !scene)
    return;
  const QList<QAction*> actions = m_pSubmitMenu->actions();
  const bool bHasArgument = actions.contains(m_pSetParametersAction);
  const bool bHasContinue = actions.contains(m_pContinueSubmitAction);

  const QString strSuffix = QFileInfo(scene->text()).suffix();
  const bool bOfferArgument = start->data(Qt::UserRole).toInt() == 1 && bSetArgument &&
                              (strSuffix == QLatin1String("ma") || strSuffix == QLatin1String("mb") ||
                               strSuffix == QLatin1String("max")) &&
                              status->data(Qt::UserRole).toInt() == STAGE_SUBMIT;
  if (bOfferArgument) {
    if (!bHasArgument) {
      m_pSubmitMenu->insertAction(bHasContinue ? m_pContinueSubmitAction : m_pDeleteTasksAction,
                                  m_pSetParametersAction);
      // The dialog reads the scene from the action that triggered it.
      if (!m_pSetParametersAction->property("connected").toBool()) {
        if (QObject* dialog = SetArgumentDialog()) {
          connect(m_pSetParametersAction, SIGNAL(triggered()), dialog, SLOT(TriggerSetArgument()));
          m_pSetParametersAction->setProperty("connected", true);
        }
      }
    }
    m_pSetParametersAction->setProperty("type", QStringLiteral("argument"));
    m_pSetParametersAction->setProperty("sceneFile", scene->text());
  } else if (bHasArgument) {
    m_pSubmitMenu->removeAction(m_pSetParametersAction);
  }

  const bool bArgumentNow = m_pSubmitMenu->actions().contains(m_pSetParametersAction);
  if (status->text() == QObject::tr("Analysis warning")) {
    m_pSubmitMenu->removeAction(m_pContinueSubmitAction);
  } else if (!bHasContinue) {
    if (bArgumentNow)
      m_pSubmitMenu->insertAction(m_pSetParametersAction, m_pContinueSubmitAction);
    else
      m_pSubmitMenu->addAction(m_pContinueSubmitAction);
  }
  RememberMenuRow(m_pSubmitMenu, twtLocalTask, nRow);
  m_pSubmitMenu->popup(QCursor::pos());
}

void VNZqClientPrivate::TriggerSubmit()
{
  if (!twtLocalTask || !m_services.pRenderCore)
    return;
  for (const QString& strId : IdsToActOn(m_pSubmitMenu, twtLocalTask))
    m_services.pRenderCore->Submit(strId);
}

void VNZqClientPrivate::CellDoubleClicked(int nRow, int nColumn)
{
  if (nColumn != 5 || nRow < 0 || !twtLocalTask || !m_services.pRenderCore)
    return;
  QTableWidgetItem* name = twtLocalTask->item(nRow, 0);
  if (!name)
    return;
  const QVariantMap entry = m_services.pRenderCore->GetSubmitInfo(name->data(Qt::UserRole).toString());
  const int nStage = entry.value(QStringLiteral("status")).toInt();
  const int nError = entry.value(QStringLiteral("errorCode")).toInt();
  if ((nStage == STAGE_SUBMIT && nError != 7) || nError == 0)
    return;
  if (nError == ERROR_ANALYSIS) {
    QTableWidgetItem* scene = twtLocalTask->item(nRow, 4);
    const QVariantMap mapErrors = scene ? scene->data(Qt::UserRole).toMap() : QVariantMap();
    const QString strSuffix = name->data(Qt::UserRole + 1).toString();
    const QString strId = name->data(Qt::UserRole).toString();
    if (!m_pCheckAnalysisError)
      return;
    if (strSuffix == QLatin1String("ma") || strSuffix == QLatin1String("mb"))
      m_pCheckAnalysisError->ShowMayaAnalyzeErrorDialog(mapErrors, strId);
    else if (strSuffix == QLatin1String("max") || strSuffix == QLatin1String("ass"))
      m_pCheckAnalysisError->ShowMaxAnalyzeErrorDialog(mapErrors, strId);
    return;
  }
  // What the row says now, not what it said when its icon came up; worded
  // again when the language changes while it shows.
  if (!ErrorText(entry).isEmpty())
    ShowNote(JobsIn(entry) ? ICON_INFORMATION : ICON_WARNING, [entry] { return ErrorText(entry); });
}

void VNZqClientPrivate::TriggerFailFile(QString strId, QStringList lstFile)
{
  mapFailFiles.insert(strId, lstFile);
  if (!m_pUploadRetryTimer->isActive())
    m_pUploadRetryTimer->start();
}

void VNZqClientPrivate::TriggerLackedTexture(QString strId, QStringList lstFile)
{
  mapLackedTextures.insert(strId, lstFile);
  if (!m_pLackTextureTimer->isActive())
    m_pLackTextureTimer->start();
}

// One queued prompt a tick. The message box runs its own loop while it waits
// for the click, so the timer fires meanwhile; the flag turns those ticks away.
void VNZqClientPrivate::AskQueued(QMap<QString, QStringList>& map, QTimer* timer, bool& bFree, bool bLacked)
{
  if (map.isEmpty()) {
    timer->stop();
    return;
  }
  if (!bFree)
    return;
  bFree = false;
  const QString strId = map.firstKey();
  const QStringList files = map.take(strId);
  const QVariantHash buttons{{QStringLiteral("btnMessageBox_1"), QObject::tr("Cancel")},
                             {QStringLiteral("btnMessageBox_2"), QObject::tr("Ok")}};
  const QString strFiles = files.join(QLatin1Char('\n'));
  const QString strTitle = QFileInfo(strId).completeBaseName();
  QString strClicked;
  if (m_services.pMessagebox) {
    if (bLacked)
      m_services.pMessagebox->ShowQueued(strClicked, 4, strTitle,
                                         QObject::tr("Continue next step? Below files are missing:%1").arg(strFiles),
                                         SkinIcon(), QString(), buttons, false);
    else
      m_services.pMessagebox->ShowQueued(strClicked, 4, strTitle,
                                         QObject::tr("Retry uploading?Failed to upload files:"), SkinIcon(),
                                         strFiles, buttons, true);
  }
  if (m_services.pRenderCore &&
      (strClicked == QLatin1String("btnMessageBox_1") || strClicked == QLatin1String("btnMessageBox_2"))) {
    const bool bOk = strClicked == QLatin1String("btnMessageBox_2");
    if (bLacked)
      m_services.pRenderCore->LackTextureOption(strId, bOk);
    else
      m_services.pRenderCore->UploadRetryOption(strId, bOk);
  }
  bFree = true;
}

void VNZqClientPrivate::UploadRetryOption()
{
  AskQueued(mapFailFiles, m_pUploadRetryTimer, m_bUploadRetryFree, false);
}

void VNZqClientPrivate::LackTextureOption()
{
  AskQueued(mapLackedTextures, m_pLackTextureTimer, m_bLackTextureFree, true);
}

// The check-all box of every view.
void VNZqClientPrivate::TriggerStateChanged(bool bState)
{
  if (!tbwContainer)
    return;
  const int nView = tbwContainer->currentIndex();
  if (nView == 3 && tbwContainer->tabText(3) == QObject::tr("Assignment Detail"))
    return;
  QTableWidget* table = GetTableByView(nView);
  if (!table)
    return;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    QTableWidgetItem* item = table->item(nRow, 0);
    if (!item)
      continue;
    const QString strId = item->data(Qt::UserRole).toString();
    if (bState)
      m_setCheckedIds.insert(strId);
    else
      m_setCheckedIds.remove(strId);
  }
  switch (nView) {
  case 0:
  case 3:
    RestoreRowChecks(table);
    break;
  case 1:
    ShowSubmitList();
    break;
  case 2:
    ShowDownloadTask();
    break;
  default:
    break;
  }
}

void VNZqClientPrivate::exceedMaximumSceneCount()
{
  ShowMessage([] { return QObject::tr("Exceed maximum scene count"); });
}

// One message for a whole drop, however many scenes it held: the first few
// by name, each with the listed scene in its way, and the count of the rest.
// A watch-folder index file is the user's (or a tool's) file: the message
// names it, the scene it names and the listed scene in its way, and says
// when it goes.
void VNZqClientPrivate::TriggerIndexFileHeldBack(QString strIndex, QString strScene, QString strListed)
{
  ShowMessage([strIndex, strScene, strListed] {
    return QObject::tr("The index file %1 waits: its scene %2 has the file name of a listed scene (%3). It is "
                       "taken once that scene leaves the list.")
      .arg(QDir::toNativeSeparators(strIndex), strScene, strListed);
  });
}

void VNZqClientPrivate::TriggerScenesHeldBack(QStringList sltScenes, QStringList sltListed)
{
  ShowMessage([sltScenes, sltListed] {
    const int nShown = qMin(sltScenes.size(), HELD_SCENES_NAMED);
    QStringList sltLines{QObject::tr("Not added, as the list already holds a scene of the same file name:")};
    for (int nIndex = 0; nIndex < nShown; ++nIndex) {
      const QString& strScene = sltScenes.at(nIndex);
      const QString strListed = sltListed.value(nIndex);
      sltLines << (strListed == strScene ? QObject::tr("%1 (listed already)").arg(strScene)
                                         : QObject::tr("%1 (listed: %2)").arg(strScene, strListed));
    }
    if (sltScenes.size() > nShown)
      sltLines << QObject::tr("and %1 more (%2 in all)").arg(sltScenes.size() - nShown).arg(sltScenes.size());
    return sltLines.join(QLatin1Char('\n'));
  });
}
