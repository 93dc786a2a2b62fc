// Display tables and texts: the code-to-text tables, the web-site addresses,
// the progress bars and every caption of the window.
//
// The tables hold source texts; a text is translated when it is shown, so a
// language switch reaches the cells that are already on screen.
#include "vns_zqclient_p.h"

#include "dialogs/vns_checkanalysiserror.h"
#include "dialogs/vns_setjobpriority.h"
#include "dialogs/vns_setparent.h"
#include "dialogs/vns_taskdetails.h"
#include "dialogs/vns_searchdownload.h"
#include "dialogs/vns_setargument.h"

#include "vns_settingsinterface.h"
#include "vns_uiloaderinterface.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// Looks a source text up in the "QObject" context, the same one the QT_TRANSLATE_NOOP marks and
// QObject::tr use here, so table texts and direct captions share their translations. A text with
// no translation comes back unchanged.
QString Tr(const QString& strSource)
{
  // The UTF-8 bytes are a temporary that lives until the end of this statement, long enough for
  // translate, which returns its own QString. Don't keep the pointer in a variable.
  return QCoreApplication::translate("QObject", strSource.toUtf8().constData());
}

// Builds one bar style from a "r,g,b" triple. A single arg call replaces every %1, so border, text
// and filled chunk share the colour.
QString ProgressStyle(const char* rgb)
{
  return QStringLiteral("QProgressBar{margin: 9px 55px 9px 0px;text-align: right;background: white;border: 1px "
                        "solid rgb(%1);border-radius: 5px;color: rgb(%1);} QProgressBar::chunk{border-radius: "
                        "5px;background: rgb(%1);}")
      .arg(QLatin1String(rgb));
}

} // namespace

// Fills the lookup tables and the web settings that the other methods read. It has to run before
// GetANewProgressBar and RetranslateUi: until then the maps are empty, so bars get no style and
// status cells fall back to the unknown text. Each member is assigned whole, so a second call
// replaces the old content.
void VNZqClientPrivate::LoadGlobalSettings()
{
  // The key is the percentage divided by 50 in whole numbers, as GetANewProgressBar computes it,
  // not a status code.
  mapProgressStyle = {{0, ProgressStyle("255,99,79")}, {1, ProgressStyle("255,161,94")}, {2, ProgressStyle("125,180,75")}};
  // QT_TRANSLATE_NOOP only marks a text for extraction and leaves it as it is; Tr translates it
  // later. The exact spelling is the lookup key, so a text changed here no longer matches its
  // entry in the translation files. Code 3 has no entry and is shown with the caller's unknown
  // text.
  mapJobStatus = {{0, QT_TRANSLATE_NOOP("QObject", "Waitting")},
                  {1, QT_TRANSLATE_NOOP("QObject", "Running")},
                  {2, QT_TRANSLATE_NOOP("QObject", "Pause")},
                  {4, QT_TRANSLATE_NOOP("QObject", "Finished")},
                  {5, QT_TRANSLATE_NOOP("QObject", "Deleted")},
                  {6, QT_TRANSLATE_NOOP("QObject", "Wait for formal rendering")},
                  {7, QT_TRANSLATE_NOOP("QObject", "Failed")},
                  {8, QT_TRANSLATE_NOOP("QObject", "Arrears")},
                  {9, QT_TRANSLATE_NOOP("QObject", "Pause due to arrears")},
                  {10, QT_TRANSLATE_NOOP("QObject", "(Time out)")}};
  mapSubmitStage = {{0, QT_TRANSLATE_NOOP("QObject", "wait")},
                    {1, QT_TRANSLATE_NOOP("QObject", "analyze")},
                    {2, QT_TRANSLATE_NOOP("QObject", "compress")},
                    {3, QT_TRANSLATE_NOOP("QObject", "checksum")},
                    {4, QT_TRANSLATE_NOOP("QObject", "copysame")},
                    {5, QT_TRANSLATE_NOOP("QObject", "upload")},
                    {6, QT_TRANSLATE_NOOP("QObject", "decompress")},
                    {7, QT_TRANSLATE_NOOP("QObject", "submit")},
                    {8, QT_TRANSLATE_NOOP("QObject", "Waiting for upload")},
                    {9, QT_TRANSLATE_NOOP("QObject", "Waiting for compress")}};
  // The last four entries are identifiers rather than words. They are lookup keys too, and appear
  // on screen as written if a language has no translation for them.
  mapDownloadStatus = {{0, QT_TRANSLATE_NOOP("QObject", "Waitting")},
                       {1, QT_TRANSLATE_NOOP("QObject", "Downloading")},
                       {2, QT_TRANSLATE_NOOP("QObject", "Finished")},
                       {3, QT_TRANSLATE_NOOP("QObject", "Failed")},
                       {4, QT_TRANSLATE_NOOP("QObject", "Stopped")},
                       {5, QT_TRANSLATE_NOOP("QObject", "NotExist")},
                       {6, QT_TRANSLATE_NOOP("QObject", "DS_WAITCOMPRESS")},
                       {7, QT_TRANSLATE_NOOP("QObject", "DS_COMPRESS")},
                       {8, QT_TRANSLATE_NOOP("QObject", "DS_COMPRESSFAILED")},
                       {9, QT_TRANSLATE_NOOP("QObject", "DS_FRAMELACK")}};
  // Plain strings, not marked for translation. The keys 0 to 5 line up with the six column titles
  // RetranslateUi gives twtMyRender, so a column moved there needs the same move here.
  mapSortField = {{0, QStringLiteral("job_increasement")}, {1, QStringLiteral("job_name")},
                  {2, QStringLiteral("job_submit_time")},  {3, QStringLiteral("job_progress")},
                  {4, QStringLiteral("job_status")},       {5, QStringLiteral("job_cost")}};
  mapCostUnit = {{QStringLiteral("Credit"), QT_TRANSLATE_NOOP("QObject", "Credit")},
                 {QStringLiteral("RMB"), QT_TRANSLATE_NOOP("QObject", "RMB")}};
  // A setting without a value turns into an empty string. Only the hotline and the group number
  // are trimmed, so one made of blanks counts as empty when RetranslateUi tests strQQGroup.
  strHelpSite = SettingsValue(m_services.nMainHandle, QStringLiteral("vns.web/helpsite")).toString();
  strRechargeSite = SettingsValue(m_services.nMainHandle, QStringLiteral("vns.web/rechargesite")).toString();
  strPackageSite = SettingsValue(m_services.nMainHandle, QStringLiteral("vns.web/packagesite")).toString();
  strHotline = SettingsValue(m_services.nMainHandle, QStringLiteral("vns.web/hotline")).toString().trimmed();
  strQQGroup = SettingsValue(m_services.nMainHandle, QStringLiteral("vns.web/qqgroup")).toString().trimmed();
}

// Returns a bar without a parent, so the caller has to place it in a widget that takes ownership,
// or delete it.
QProgressBar* VNZqClientPrivate::GetANewProgressBar(int nPercent) const
{
  auto* bar = new QProgressBar();
  bar->setTextVisible(true);
  bar->setRange(0, 100);
  bar->setValue(nPercent);
  // Integer division picks the style: 0 to 49 gives key 0, 50 to 99 gives key 1, and only 100
  // gives key 2. So 75 / 50 is 1, the middle colour. A key outside the map yields an empty style
  // sheet.
  bar->setStyleSheet(mapProgressStyle.value(nPercent / 50));
  return bar;
}

// Rewrites one status column from the codes stored in its cells, not from the visible text, so it
// works whatever language the cells were last shown in. The unknown argument is an untranslated
// source text as well.
void VNZqClientPrivate::RetranslateStatusCells(QTableWidget* table, int nColumn, const QMap<int, QString>& map,
                                               const char* unknown)
{
  if (!table)
    return;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    QTableWidgetItem* item = table->item(nRow, nColumn);
    // A cell that was never given an item is null and stays empty.
    if (!item)
      continue;
    // The code sits in the item's user role. With mapJobStatus, a stored 4 gives "Finished" and a
    // stored 3 gives the unknown text. An item without that data reads as 0 and gets the text for
    // code 0.
    const int nCode = item->data(Qt::UserRole).toInt();
    SetCellText(item, Tr(map.contains(nCode) ? map.value(nCode) : QLatin1String(unknown)));
  }
}

// Puts every caption into the current language and can be called again after each switch. Widgets
// and dialogs that may not exist yet are tested for null first, while most menu actions are not.
void VNZqClientPrivate::RetranslateUi()
{
  // Done before the window test, so the language name is up to date even when there is no window
  // yet. Without a loader the earlier name stays.
  if (m_services.pUiLoader)
    m_strCurrentLanguage = QFileInfo(m_services.pUiLoader->GetCurrentLanguage()).fileName();
  if (!m_pMainForm)
    return;
  // The product's name stays as it is in every language.
  m_pMainForm->setWindowTitle(QStringLiteral("NIMBRALO Render Farm Client"));
  for (QWidget* form : {m_pInputDialogForm.data(), m_pSearchForm.data(), m_pSetArgumentForm.data(),
                        m_pSetParentForm.data()}) {
    if (!form)
      continue;
    form->setWindowTitle(QObject::tr("NIMBRALO Render Farm Client"));
    form->setWindowIcon(SkinIcon());
  }
  // Drops the extension and then the first four characters: a file named abc_de.qm gives abc_de
  // and then de. A name of four characters or fewer leaves an empty code.
  QString strCode = QFileInfo(m_strCurrentLanguage).completeBaseName().mid(4);
  // No language chosen yet: the forms' own texts, which are English.
  if (strCode.isEmpty())
    strCode = QStringLiteral("en");
  if (btnLang)
    btnLang->setStyleSheet(m_strLangStyleTemplate.arg(strCode, strCode, strCode));
  if (m_pSetArgument)
    m_pSetArgument->ChangeLanguage();
  ShowCurrentServer();

  if (twtMyRender)
    twtMyRender->setHorizontalHeaderLabels({QObject::tr("Job Id"), QObject::tr("Name"), QObject::tr("Start Time"),
                                            QObject::tr("Total/Completed/Rendering/Failed/Waitting"),
                                            QObject::tr("Status"), QObject::tr("Cost")});
  // The actions are used without a null test, so they must exist before this runs with a window.
  // Only m_pPriorityAction may be missing.
  m_pDownloadAction->setText(QObject::tr("Download"));
  m_pSetParentAction->setText(QObject::tr("Set parent"));
  m_pDetailAction->setText(QObject::tr("Assignment Detail"));
  m_pFrameListAction->setText(QObject::tr("Frame List"));
  m_pResetFailedAction->setText(QObject::tr("Reset failed frames"));
  if (m_pPriorityAction)
    m_pPriorityAction->setText(QObject::tr("Set Priority"));
  // Column 4 is the "Status" title set above, counted from 0. The number has to follow if the
  // columns are reordered, and the same holds for column 2 of twtLocalTask and column 4 of
  // twtDownload.
  RetranslateStatusCells(twtMyRender, 4, mapJobStatus, QT_TRANSLATE_NOOP("QObject", "Unknown"));
  RetranslateJobCells(twtMyRender);
  if (m_pSetParent)
    m_pSetParent->ChangeLanguage();
  if (m_pTaskDetails)
    m_pTaskDetails->ChangeLanguage();
  if (m_pSetJobPriority)
    m_pSetJobPriority->ChangeLanguage();
  if (m_pCheckAnalysisError)
    m_pCheckAnalysisError->ChangeLanguage();
  // The group's number itself is the same in every language.
  if (lblQQValue)
    lblQQValue->setText(strQQGroup.isEmpty() ? QString() : QObject::tr("QQ group: %1").arg(strQQGroup));

  if (twtLocalTask)
    twtLocalTask->setHorizontalHeaderLabels({QObject::tr("Name"), QObject::tr("Start Time"), QObject::tr("Status"),
                                             QObject::tr("Progress"), QObject::tr("Scene File"),
                                             QObject::tr("Warning")});
  m_pSetParametersAction->setText(QObject::tr("Set Parameters"));
  m_pContinueSubmitAction->setText(QObject::tr("Continue submit"));
  m_pDeleteTasksAction->setText(QObject::tr("Delete Tasks"));
  RetranslateStatusCells(twtLocalTask, 2, mapSubmitStage, QT_TRANSLATE_NOOP("QObject", "Unknown"));

  if (twtDownloadTask)
    twtDownloadTask->setHorizontalHeaderLabels(
        {QObject::tr("Job Id"), QObject::tr("Name"), QObject::tr("Dest Dir"),
         QObject::tr("Total/Completed/Failed/Waitting"), QObject::tr("Start Time"), QObject::tr("End Time"),
         QObject::tr("Warning"), QObject::tr("Speed")});
  if (twtDownload)
    twtDownload->setHorizontalHeaderLabels({QObject::tr("Name"), QObject::tr("Source"), QObject::tr("Dest"),
                                            QObject::tr("Progress"), QObject::tr("Status"), QObject::tr("Start Time"),
                                            QObject::tr("Speed")});
  // The titles' widths follow the language, and so do the job detail's
  // labels: their columns keep the other language's widths otherwise.
  for (QTableWidget* table : {twtMyRender, twtLocalTask, twtDownloadTask, twtTaksDetails, twtDownload})
    AdjustTableSize(table);
  m_pOpenFilePathAction->setText(QObject::tr("Open file path"));
  m_pReDownloadFilesAction->setText(QObject::tr("Re-download"));
  m_pReDownloadAction->setText(QObject::tr("Re-download"));
  m_pDownloadLackedAction->setText(QObject::tr("Download lacked files"));
  m_pDownloadDetailsAction->setText(QObject::tr("Download Details"));
  m_pDownloadFirstAction->setText(QObject::tr("Download first"));
  RetranslateStatusCells(twtDownload, 4, mapDownloadStatus, QT_TRANSLATE_NOOP("QObject", "Unkown"));
  if (m_pSearchDownload)
    m_pSearchDownload->ChangeLanguage();

  // The tab's data holds a source text, so it goes through Tr here. With no data, or no fourth
  // tab, the string is empty and "Assignment Detail" is used.
  if (tbwContainer) {
    // The fourth tab names what it holds, the job's detail or its frames.
    const QString strDetailTab = tbwContainer->tabBar()->tabData(3).toString();
    const QStringList tabs{QObject::tr("My Render"), QObject::tr("Task"), QObject::tr("Download"),
                           strDetailTab.isEmpty() ? QObject::tr("Assignment Detail") : Tr(strDetailTab),
                           QObject::tr("Download Details")};
    // Bounded by both counts, so a window with fewer tabs than titles is fine, and extra tabs keep
    // their text.
    for (int nTab = 0; nTab < tabs.size() && nTab < tbwContainer->count(); ++nTab)
      tbwContainer->setTabText(nTab, tabs.at(nTab));
    ShowJobOfView(tbwContainer->currentIndex());
  }

  // The list is built on each call, so it picks up the label pointers as they are now; null ones
  // are skipped below.
  const QList<QPair<QLabel*, const char*>> labels{
      {lblRmbU, QT_TRANSLATE_NOOP("QObject", "XEB RMB")},      {lblCybU, QT_TRANSLATE_NOOP("QObject", "XEB Coin")},
      {lblHotline, QT_TRANSLATE_NOOP("QObject", "Hotline")},
      {lblVersion, QT_TRANSLATE_NOOP("QObject", "Version")},   {lblProject, QT_TRANSLATE_NOOP("QObject", "Project")}};
  for (const auto& label : labels) {
    if (label.first)
      label.first->setText(Tr(QLatin1String(label.second)));
  }
  // The number itself, not a caption: the same in every language.
  if (lblHotlineV)
    lblHotlineV->setText(strHotline);
  ShowAccountRows();
  const QList<QPair<QAbstractButton*, const char*>> captions{
      {btnRecharge, QT_TRANSLATE_NOOP("QObject", "Recharge")},
      {btnBuyPackage, QT_TRANSLATE_NOOP("QObject", "Recommended packages")},
      {btnHelp, QT_TRANSLATE_NOOP("QObject", "Help")},
      {btnNextPage, QT_TRANSLATE_NOOP("QObject", "Next")},
      {btnPrePage, QT_TRANSLATE_NOOP("QObject", "Pre")},
      {btnFrames, QT_TRANSLATE_NOOP("QObject", "Check Frames")}};
  for (const auto& caption : captions) {
    if (caption.first)
      caption.first->setText(Tr(QLatin1String(caption.second)));
  }
  // Comes after the caption loop, so btnNextPage and btnPrePage already carry their new texts,
  // whose lengths differ between languages.
  RefitPageButtons();
  m_pQuitAction->setText(QObject::tr("Quit"));

  // These buttons get a tooltip instead of a caption. Equal source texts, such as "Restart" for
  // btnRestart and btnResetFrame, share one translation and can't be worded differently.
  const QList<QPair<QAbstractButton*, const char*>> tips{
      {btnFullRender, QT_TRANSLATE_NOOP("QObject", "Formal render")},
      {btnSearch, QT_TRANSLATE_NOOP("QObject", "Search")},
      {btnDelete, QT_TRANSLATE_NOOP("QObject", "Delete job")},
      {btnPause, QT_TRANSLATE_NOOP("QObject", "Pause")},
      {btnRecover, QT_TRANSLATE_NOOP("QObject", "Resume")},
      {btnClearDownloadTask, QT_TRANSLATE_NOOP("QObject", "Clear")},
      {btnDownloadTaskSearch, QT_TRANSLATE_NOOP("QObject", "Search")},
      {btnRestart, QT_TRANSLATE_NOOP("QObject", "Restart")},
      {btnStop, QT_TRANSLATE_NOOP("QObject", "Stop")},
      {btnSkipFrame, QT_TRANSLATE_NOOP("QObject", "Skip")},
      {btnResetFrame, QT_TRANSLATE_NOOP("QObject", "Restart")},
      {btnRefreshFrames, QT_TRANSLATE_NOOP("QObject", "Refresh")},
      {btnRestartFailedFrames, QT_TRANSLATE_NOOP("QObject", "Restart failed frames")}};
  for (const auto& tip : tips) {
    if (tip.first)
      tip.first->setToolTip(Tr(QLatin1String(tip.second)));
  }
  // The navigation, parent-job, search and arguments panels retranslate
  // themselves, in this order; the parent-job and arguments panels once they exist.
  RetranslateJobPanels();
}
