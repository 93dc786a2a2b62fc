/*
 * Turns the service's replies about one job into the contents of one shared table, either as
 * label/value pairs or as a page of frames. A view request keeps the job's id and account in
 * members, is tagged with a kind and goes out through the communication interface; the reply comes
 * back by signal and may redraw the table if it is still the newest of its kind. m_bFrames and
 * m_mapShownJob record which layout stands, so a language change can redo it without asking the
 * service. InitUi makes the signal connections, so it has to run before the first request. A
 * successful skip or reset of frames reads the current page again.
 */
#include "vns_taskdetails.h"

#include "vns_communicationinterface.h"
#include "vns_replyvalues.h"
#include "vns_webapi.h"
#include "../vns_zqclient_p.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QHeaderView>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// Sent as the page size and used again as the limit on rows taken from a reply, so both sides stay
// in step.
const int FRAME_PAGE_ROWS = 20;
// The longest list has 21 pairs (with "Card number" and "Split Render"): ten go left and eleven
// right, hence 11 rows. A further pair would be dropped by FillJobDetail.
const int DETAIL_ROWS = 11;
const int JOB_STATUS_DELETED = 5;

// Identifiers of job-info requests: the reply echoes them.
const int IDENTIFIER_DETAIL = 2;
// A reply with this identifier never fills the table; it can only empty it, when the job turns out
// to be deleted.
const int IDENTIFIER_RECHECK = 3;

// The context must stay "QObject", the one the QT_TRANSLATE_NOOP marks below use; under another
// context the lookup fails and the source text comes back.
QString Tr(const char* text)
{
  return QCoreApplication::translate("QObject", text);
}

VNZqClientPrivate* Window()
{
  return VNZqClientPrivate::GetInstance();
}

// A non-null result also proves that Window() is not null, which the senders rely on when they use
// Window() unchecked afterwards.
VNCommunicationInterface* Web()
{
  return Window() ? Window()->Services().pCommunication : nullptr;
}

// The reply's "data" when it is a map; a reply of another shape is no reply.
bool DataMap(const QVariantMap& mapData, QVariantMap& data)
{
  const QVariant value = mapData.value(QStringLiteral("data"));
  // toMap() on another type would give an empty map that looks like a real but empty reply, so the
  // type is tested first. On failure data stays as the caller passed it.
  if (value.type() != QVariant::Map) {
    qDebug() << "[com.vns.zqclient] reply without a \"data\" map ignored";
    return false;
  }
  data = value.toMap();
  return true;
}

// Seconds since 1970 as local time; 0, empty or not a number gives nothing.
QString LocalTime(const QVariant& value)
{
  const QString strText = value.toString();
  if (strText.isEmpty())
    return QString();
  // Text that is no number converts to 0, so the test below catches it together with zero and
  // negative times. Where local time is UTC, 86400 gives "1970-01-02 00:00:00".
  const qint64 nSeconds = value.toLongLong();
  if (nSeconds < 1)
    return QString();
  return QDateTime::fromSecsSinceEpoch(nSeconds, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// A reply's text as a cell shows it; a text cut for the cell keeps more in
// its tool tip.
QTableWidgetItem* TextItem(const QString& strText)
{
  auto* item = new QTableWidgetItem(VNCellText(strText));
  if (item->text() != strText)
    item->setToolTip(VNTipText(strText));
  return item;
}

// Unlike TextItem, this sets the tool tip even when the text was not cut. The item belongs to the
// caller until setItem() hands it to the table.
QTableWidgetItem* Item(const QString& strText)
{
  QTableWidgetItem* item = TextItem(strText);
  item->setTextAlignment(Qt::AlignCenter);
  item->setToolTip(VNTipText(strText));
  return item;
}

} // namespace

VNTaskDetails::VNTaskDetails(QWidget* pMainForm, QTableWidget* pTable) : m_pMainForm(pMainForm), m_pTable(pTable) {}

void VNTaskDetails::InitUi()
{
  // The keys are compared with the unit a frame carries in "frame_cost_unit"; the values are what
  // the user reads.
  m_mapCostUnits.insert(QStringLiteral("RMB"), Tr("RMB"));
  m_mapCostUnits.insert(QStringLiteral("Credit"), Tr("Credit"));
  ConnectSignals();
}

void VNTaskDetails::ChangeLanguage()
{
  // The unit names come first because CostText reads them for the cost cells below.
  m_mapCostUnits.insert(QStringLiteral("RMB"), Tr("RMB"));
  m_mapCostUnits.insert(QStringLiteral("Credit"), Tr("Credit"));
  if (!m_pTable)
    return;
  // The settings are rebuilt from the kept job map. An empty map means no job is shown, and the
  // table is left alone.
  if (!m_bFrames) {
    if (!m_mapShownJob.isEmpty())
      FillJobDetail(m_mapShownJob);
    return;
  }
  SetFrameTitles();
  // Items are changed in place instead of filling the table again, which would replace the check
  // boxes and lose the user's checks.
  const auto retext = [](QTableWidgetItem* item, const QString& strText) {
    if (!item)
      return;
    item->setText(strText);
    item->setToolTip(VNTipText(strText));
  };
  for (int nRow = 0; nRow < m_pTable->rowCount(); ++nRow) {
    // The state number kept in the item is the source, since a translated text cannot be turned
    // back into a state.
    if (QTableWidgetItem* status = m_pTable->item(nRow, 2))
      retext(status, FrameStatusText(status->data(Qt::UserRole).toInt()));
    if (QTableWidgetItem* cost = m_pTable->item(nRow, 6)) {
      const QString strCost = CostText(cost->data(Qt::UserRole + 1), cost->data(Qt::UserRole + 2).toString());
      retext(cost, strCost);
      // This role repeats the displayed cost, so it has to follow the new text.
      cost->setData(Qt::UserRole, strCost);
    }
  }
}

// A price of 0 is a settled price and is shown as such; a missing or null one counts as not
// settled. 1.5 with "RMB" gives "1.5" and the translated unit, and an unknown unit leaves the bare
// number.
QString VNTaskDetails::CostText(const QVariant& price, const QString& strUnit) const
{
  if (!price.isValid() || price.isNull())
    return Tr("Waitting for settlement");
  return QStringLiteral("%1%2").arg(price.toString(), m_mapCostUnits.value(strUnit));
}

void VNTaskDetails::ConnectSignals()
{
  QObject* web = Web();
  if (!web)
    return;
  // These string connections are checked at run time, so a renamed slot must be renamed here too,
  // odd spelling included. Running this twice would make each reply arrive twice.
  connect(web, SIGNAL(JobInfoResponse(int, QVariantMap)), this, SLOT(HandleJobDetailRepsponse(int, QVariantMap)));
  connect(web, SIGNAL(GetFramesResponse(int, QVariantMap)), this, SLOT(HandleFramesDetailResponse(int, QVariantMap)));
  connect(web, SIGNAL(SkipFramesResponse(int, QVariantMap)), this, SLOT(HandleSkipFramesResponse(int, QVariantMap)));
  connect(web, SIGNAL(ResetFramesResponse(int, QVariantMap)), this,
          SLOT(HandleResetFramesResponse(int, QVariantMap)));
}

// Nothing is shown yet: the values reach the table's properties when the next accepted reply calls
// SetJobProperties.
void VNTaskDetails::SetShownJob(const QString& strNumber, const QString& strName)
{
  m_strJobNumber = strNumber;
  m_strJobName = strName;
}

void VNTaskDetails::Forget()
{
  // The empty job id also stops GetFrames, so a skip or reset reply that arrives after sign-out
  // requests no page.
  for (QString* text : {&m_strUsername, &m_strToken, &m_strJobId, &m_strJobType, &m_strJobNumber, &m_strJobName})
    text->clear();
  m_mapExtraData.clear();
  m_mapShownJob.clear();
  m_bFrames = false;
  m_nTotalFrames = 0;
  m_nCurrentPage = 0;
  // Done before the table is tested, because the tab belongs to the main form and can outlive the
  // table.
  SetTabText(QT_TRANSLATE_NOOP("QObject", "Assignment Detail"));
  if (!m_pTable)
    return;
  m_pTable->clearContents();
  m_pTable->setRowCount(0);
  // With the members cleared above, this overwrites the table's properties with empty texts, so
  // the last job cannot be read from them.
  SetJobProperties();
}

void VNTaskDetails::ShowJobDetail(VNParameters parameters)
{
  m_strUsername = parameters.value(QStringLiteral("username")).toString();
  m_strToken = parameters.value(QStringLiteral("token")).toString();
  m_strJobId = parameters.value(QStringLiteral("id")).toString();
  m_strJobType = parameters.value(QStringLiteral("jobtype")).toString();
  VNCommunicationInterface* web = Web();
  if (!web)
    return;
  // A re-check has its own kind so that it does not become the newest view request; otherwise it
  // would make a pending detail or frame reply look outdated.
  const bool bRecheck = parameters.value(QStringLiteral("identifier")).toInt() == IDENTIFIER_RECHECK;
  Window()->TagRequest(parameters, bRecheck ? VNZqClientPrivate::KIND_RECHECK : VNZqClientPrivate::KIND_JOB_VIEW);
  web->GetJobInfo(Window()->Services().nCommunicationInstance, parameters);
}

void VNTaskDetails::ShowFrameList(VNParameters parameters, int nPage)
{
  // The job and account are kept because GetFrames builds its request from them, so turning a page
  // later needs just the page number.
  m_nCurrentPage = nPage;
  m_strJobId = parameters.value(QStringLiteral("id")).toString();
  m_strUsername = parameters.value(QStringLiteral("username")).toString();
  m_strToken = parameters.value(QStringLiteral("token")).toString();
  m_strJobType = parameters.value(QStringLiteral("jobtype")).toString();
  GetFrames(nPage);
}

void VNTaskDetails::GetFrames(int nPage)
{
  // No job shown (signed out since): nothing to ask for.
  if (m_strJobId.isEmpty())
    return;
  // Remembered for the reload after a skip or reset.
  m_nCurrentPage = nPage;
  VNParameters parameters{{QStringLiteral("id"), m_strJobId},
                          {QStringLiteral("username"), m_strUsername},
                          {QStringLiteral("token"), m_strToken},
                          {QStringLiteral("page"), nPage},
                          {QStringLiteral("pageSize"), FRAME_PAGE_ROWS}};
  VNCommunicationInterface* web = Web();
  if (!web)
    return;
  // Frame lists and job details share this kind: whichever was asked for last wins, even if the
  // other is answered later.
  Window()->TagRequest(parameters, VNZqClientPrivate::KIND_JOB_VIEW);
  web->GetFrames(Window()->Services().nCommunicationInstance, parameters);
}

void VNTaskDetails::SkipFrames(const QStringList& lstFrameIds)
{
  SendFrameIds(lstFrameIds, &VNCommunicationInterface::SkipFrame);
}

void VNTaskDetails::ResetFrames(const QStringList& lstFrameIds)
{
  SendFrameIds(lstFrameIds, &VNCommunicationInterface::ResetFrame);
}

// Skip and reset differ only in the interface method passed as request. Neither is tagged, so
// their reply handlers act on each reply they receive.
void VNTaskDetails::SendFrameIds(const QStringList& lstFrameIds, FrameRequest request)
{
  if (lstFrameIds.isEmpty()) {
    // ShowMessage gets a function rather than a text, so the translation is looked up when that
    // function runs.
    if (Window())
      Window()->ShowMessage([] { return Tr("Please select at least one item!"); });
    return;
  }
  if (VNCommunicationInterface* web = Web())
    (web->*request)(Window()->Services().nCommunicationInstance,
                    VNZqClientPrivate::IdParameters(lstFrameIds, m_strUsername, m_strToken));
}

// Uses m_pTable unchecked, so callers test it first. Property names are case-sensitive: "jobtype"
// has no capital, unlike its neighbours, and readers must spell it the same way.
void VNTaskDetails::SetJobProperties()
{
  m_pTable->setProperty("jobId", m_strJobId);
  m_pTable->setProperty("jobtype", m_strJobType);
  m_pTable->setProperty("jobNumber", m_strJobNumber);
  m_pTable->setProperty("jobName", m_strJobName);
}

void VNTaskDetails::SetTabText(const char* text)
{
  // The form given to the constructor serves when there is no window instance.
  QWidget* form = Window() ? Window()->MainForm() : m_pMainForm;
  if (auto* tabs = form ? form->findChild<QTabWidget*>(QStringLiteral("tbwContainer")) : nullptr) {
    tabs->setTabText(3, Tr(text));
    // What the tab holds, for the window to name it again in another language.
    tabs->tabBar()->setTabData(3, QString::fromLatin1(text));
  }
}

void VNTaskDetails::SwitchToView()
{
  // The window re-checks the shown job when the user comes back to the view;
  // this switch is ours and the job was just read.
  m_bSwitching = true;
  // The flag covers just what happens inside this call. Callers have already tested Window().
  Window()->SetCurrentTab(3);
  m_bSwitching = false;
}

void VNTaskDetails::HandleJobDetailRepsponse(int nRet, QVariantMap mapData)
{
  VNZqClientPrivate* window = Window();
  if (!m_pTable || !window)
    return;
  // A missing identifier converts to 0 and is ignored like that of any other request answered
  // through the same signal.
  const int nIdentifier = mapData.value(QStringLiteral("identifier")).toInt();
  if (nIdentifier != IDENTIFIER_DETAIL && nIdentifier != IDENTIFIER_RECHECK)
    return;
  // The view shows the job asked for last: a detail or frame list of another
  // job asked for before it is dropped, and so is a re-check sent before it.
  const bool bCurrent =
      nIdentifier == IDENTIFIER_DETAIL
          ? window->AnswersNewest(mapData, VNZqClientPrivate::KIND_JOB_VIEW)
          : window->AnswersNewest(mapData, VNZqClientPrivate::KIND_RECHECK) &&
                VNZqClientPrivate::ReplySerial(mapData) > window->NewestSerial(VNZqClientPrivate::KIND_JOB_VIEW);
  // If the newest view request has serial 7, a re-check numbered 6 is dropped, while number 8 is
  // used unless a later re-check was sent.
  if (!bCurrent)
    return;
  QVariantMap data;
  // DataMap runs just for status 200. Otherwise data stays empty and the lookups below give
  // invalid values instead of failing.
  const bool bReply = nRet == 200 && DataMap(mapData, data);
  const QVariant jobValue = data.value(QStringLiteral("jobDatas"));
  const QVariantMap job = jobValue.toMap();
  // The state sits inside "jobDatas"; some services put it beside.
  QVariant state = job.value(QStringLiteral("jobStatus"));
  if (!state.isValid())
    state = data.value(QStringLiteral("jobStatus"));
  // Tells a missing or non-numeric state from a real 0.
  bool bState = false;
  const int nState = state.toInt(&bState);

  // The old contents go before the reply is judged, so a failed request leaves an empty view and
  // not the previous job under the new job's properties.
  if (nIdentifier == IDENTIFIER_DETAIL) {
    m_bFrames = false;
    m_mapShownJob.clear();
    SetTabText(QT_TRANSLATE_NOOP("QObject", "Assignment Detail"));
    // clear() also removes the header titles a frame list left behind, which clearContents() would
    // keep.
    m_pTable->clear();
    m_pTable->setRowCount(0);
    SetJobProperties();
    SwitchToView();
    if (bReply && jobValue.type() == QVariant::Map) {
      // Must be settled before FillJobDetail, which reads it for the split pair. Without
      // "maxDatas" that pair is left out.
      m_mapExtraData.clear();
      if (data.contains(QStringLiteral("maxDatas")))
        m_mapExtraData = data.value(QStringLiteral("maxDatas")).toMap();
      FillJobDetail(job);
    }
    window->ShowPageButtons(3, 0);
    window->SwitchTab(3, Tr("Assignment Detail"));
    window->AdjustTableSize(m_pTable);
    return;
  }

  // Anything less than a good reply with a numeric deleted state keeps the view as it is, so a
  // network failure does not wipe a job that still exists.
  if (bReply && bState && nState == JOB_STATUS_DELETED) {
    m_mapShownJob.clear();
    m_bFrames = false;
    window->ResetDetailPage();
    m_pTable->clearContents();
    m_pTable->setRowCount(0);
    window->ShowPageButtons(3, 0);
    window->HideFrameButtons();
  }
  window->AdjustTableSize(m_pTable);
}

QString VNTaskDetails::ShortenedPath(const QString& strPath)
{
  const int nStudio = strPath.indexOf(QLatin1String("studio_"));
  if (nStudio < 0)
    return strPath;
  // "/data/studio_12/scenes/a.ma" becomes "/scenes/a.ma". Without "studio_", or without a slash
  // after it, the path comes back whole.
  const int nSlash = strPath.indexOf(QLatin1Char('/'), nStudio);
  if (nSlash < 0)
    return strPath;
  return strPath.mid(nSlash);
}

void VNTaskDetails::FillJobDetail(const QVariantMap& mapJob)
{
  // On a language change mapJob is m_mapShownJob itself, so this assigns the map to itself.
  // Clearing the member earlier in this function would empty mapJob as well.
  m_mapShownJob = mapJob;
  m_pTable->clearContents();
  m_pTable->setColumnCount(4);
  m_pTable->setRowCount(DETAIL_ROWS);
  m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pTable->setShowGrid(false);
  m_pTable->horizontalHeader()->setVisible(false);
  m_pTable->verticalHeader()->setVisible(false);

  // A key the job lacks gives an empty text, so its label still appears with an empty value.
  auto text = [&mapJob](const char* key) { return mapJob.value(QLatin1String(key)).toString(); };
  struct Pair
  {
    QString strLabel;
    QString strValue;
    bool bTip;
  };
  QList<Pair> pairs;
  // An empty layer stands for all layers. Another name is passed through the translator, which
  // returns it unchanged when it has no entry.
  const QString strLayer = text("layer");
  pairs << Pair{Tr("Assignment Id"), text("jobId"), false} << Pair{Tr("Software Version"), text("renderType"), false}
        << Pair{Tr("Job Name"), text("jobName"), true}
        << Pair{Tr("Scene File"), ShortenedPath(text("sceneFile")), true} << Pair{Tr("Renderer"), text("render"), false}
        << Pair{Tr("Render Layers"),
                strLayer.isEmpty() ? Tr("All Layers") : QCoreApplication::translate("QObject", strLayer.toUtf8().constData()),
                false}
        << Pair{Tr("Image Format"), text("imageFormat"), false} << Pair{Tr("Image Size"), text("imageSize"), false}
        << Pair{Tr("File Prefix"), text("filenamePrefix"), false}
        << Pair{Tr("Average Rendering Time"), text("average_total_time"), false}
        << Pair{Tr("Project Path"), ShortenedPath(text("projectDir")), true}
        << Pair{Tr("Output Path"), ShortenedPath(text("outputDir")), true}
        << Pair{Tr("Frame Extension"), text("extension"), false} << Pair{Tr("Node Pool"), text("poolName"), false}
        << Pair{Tr("Rendering Time"), text("frames"), false} << Pair{Tr("Frame Padding"), text("framePadding"), false}
        << Pair{Tr("Camera"), text("camera"), false}
        << Pair{Tr("Pre-Rendering"),
                mapJob.value(QStringLiteral("preRender")).toBool() ? Tr("Yes %1").arg(text("preRenderFrames")) : Tr("No"),
                false};
  // The order of the list decides the cells, so this optional pair moves the ones after it down a
  // row.
  if (text("render") == QLatin1String("redshift"))
    pairs << Pair{Tr("Card number"), text("gpus"), false};
  pairs << Pair{Tr("Total Rendering Time"), text("total_rendering_time"), false};
  if (!m_mapExtraData.isEmpty()) {
    const QString strSplit = m_mapExtraData.value(QStringLiteral("splitRender")).toBool()
                                 ? Tr("Split blocks %1, Overlap pixeds %2")
                                       .arg(m_mapExtraData.value(QStringLiteral("splitBlock")).toInt())
                                       .arg(m_mapExtraData.value(QStringLiteral("splitPixel")).toInt())
                                 : Tr("No");
    pairs << Pair{Tr("Split Render"), strSplit, false};
  }

  for (int nIndex = 0; nIndex < pairs.size(); ++nIndex) {
    // Ten pairs down the left half, the rest down the right from the top.
    const int nRow = nIndex < 10 ? nIndex : nIndex - 10;
    // Index 12 lands in row 2, with its label in column 2 and its value in column 3.
    const int nColumn = nIndex < 10 ? 0 : 2;
    if (nRow >= DETAIL_ROWS)
      break;
    const Pair& pair = pairs.at(nIndex);
    m_pTable->setItem(nRow, nColumn, new QTableWidgetItem(pair.strLabel));
    QTableWidgetItem* value = TextItem(pair.strValue);
    if (pair.bTip)
      value->setToolTip(VNTipText(pair.strValue));
    m_pTable->setItem(nRow, nColumn + 1, value);
  }
}

// Undoes the settings layout, which has four columns, no grid and a hidden header.
void VNTaskDetails::InitFrameTable()
{
  m_pTable->clearContents();
  // Has to precede SetFrameTitles: labels beyond the column count are ignored, so with four
  // columns the last three titles would be lost.
  m_pTable->setColumnCount(7);
  m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pTable->setShowGrid(true);
  m_pTable->horizontalHeader()->setVisible(true);
  m_pTable->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  m_pTable->verticalHeader()->setVisible(false);
  SetFrameTitles();
}

// The order must match the column numbers used in FillFrameTable and ChangeLanguage.
void VNTaskDetails::SetFrameTitles()
{
  m_pTable->setHorizontalHeaderLabels({Tr("Frame No."), Tr("Queue Times"), Tr("Frame Status"), Tr("Start Time"),
                                       Tr("End Time"), Tr("Render Time"), Tr("Cost")});
}

void VNTaskDetails::HandleFramesDetailResponse(int nRet, QVariantMap mapData)
{
  VNZqClientPrivate* window = Window();
  if (!m_pTable || !window || !window->AnswersNewest(mapData, VNZqClientPrivate::KIND_JOB_VIEW))
    return;
  // Set even when the reply turns out to be unusable: the view then stands as an empty frame list,
  // and a language change treats it as one.
  m_bFrames = true;
  m_mapShownJob.clear();
  InitFrameTable();
  m_pTable->clearContents();
  m_pTable->setRowCount(0);
  SetTabText(QT_TRANSLATE_NOOP("QObject", "Frame List"));
  SetJobProperties();
  SwitchToView();

  QVariantMap data;
  bool bReply = nRet == 200 && DataMap(mapData, data) && data.value(QStringLiteral("list")).type() == QVariant::List;
  // A list with entries that are no frames is no list of frames. More than
  // the page asked for is a broken reply: the page is shown, the rest left out.
  const QVariantList lstFrames =
      VNPageOf(data.value(QStringLiteral("list")).toList(), FRAME_PAGE_ROWS, "the frame list");
  // One entry that is no map rejects the whole page, leaving the table empty.
  for (const QVariant& entry : lstFrames)
    bReply = bReply && entry.type() == QVariant::Map;
  if (bReply) {
    // The service sends the total as a number or as a numeric text.
    m_nTotalFrames = VNClampedCount(VNCount(data.value(QStringLiteral("total")), "the frame list's total"));
    FillFrameTable(lstFrames);
    window->ShowPageButtons(3, m_nTotalFrames);
  } else {
    if (nRet == 200)
      qDebug() << "[com.vns.zqclient] frames reply of an unknown shape ignored";
    window->ShowPageButtons(3, 0);
  }
  window->SwitchTab(3, Tr("Frame List"));
  window->AdjustTableSize(m_pTable);
  // The service's "no such job": the list is empty for a reason the user hears.
  if (nRet == API_RET_NOT_FOUND) {
    // Copied into the message function by value, so the text still names this job if the members
    // change before it is built.
    const QString strJob = m_strJobNumber.isEmpty() ? m_strJobId : m_strJobNumber;
    window->ShowMessage([strJob] { return Tr("Job %1 is no longer on the service.").arg(strJob); });
  }
}

// Frame states have their own numbering: 5 is a skipped frame here but a deleted job in
// JOB_STATUS_DELETED. An unknown state gives an empty cell.
QString VNTaskDetails::FrameStatusText(int nStatus)
{
  switch (nStatus) {
  case 0:
    return Tr("Waiting");
  case 1:
    return Tr("Running");
  case 2:
    return Tr("Finished");
  case 3:
    return Tr("Failed");
  case 4:
    return Tr("Terminated");
  case 5:
    return Tr("Skip");
  default:
    return QString();
  }
}

void VNTaskDetails::FillFrameTable(const QVariantList& lstFrames)
{
  VNZqClientPrivate* window = Window();
  m_pTable->clearContents();
  m_pTable->setRowCount(0);
  for (const QVariant& entry : lstFrames) {
    if (entry.type() != QVariant::Map) {
      qDebug() << "[com.vns.zqclient] frame entry that is no map skipped";
      continue;
    }
    const QVariantMap frame = entry.toMap();
    auto text = [&frame](const char* key) { return frame.value(QLatin1String(key)).toString(); };
    // The row comes from the table and not from a loop counter, so a skipped entry leaves no gap.
    const int nRow = m_pTable->rowCount();
    m_pTable->insertRow(nRow);

    const QString strFrameId = text("frame_id");
    // The cell shows the sequence number, while the id is kept beside it and on the check box.
    QTableWidgetItem* number = Item(text("frame_seqid"));
    number->setData(Qt::UserRole, strFrameId);
    m_pTable->setItem(nRow, 0, number);
    auto* box = new QCheckBox(m_pTable);
    box->setProperty("id", strFrameId);
    // clicked() fires for the user's clicks but not when code calls setChecked(), so changes made
    // by code do not reach the window this way.
    if (window)
      connect(box, SIGNAL(clicked(bool)), window, SLOT(CheckBoxStateChanged(bool)));
    m_pTable->setCellWidget(nRow, 0, box);

    m_pTable->setItem(nRow, 1, Item(text("frame_requeue")));
    // A missing or non-numeric state converts to 0 and is shown as "Waiting".
    const int nStatus = frame.value(QStringLiteral("frame_status")).toInt();
    QTableWidgetItem* status = Item(FrameStatusText(nStatus));
    // ChangeLanguage reads this number to write the state again.
    status->setData(Qt::UserRole, nStatus);
    m_pTable->setItem(nRow, 2, status);
    m_pTable->setItem(nRow, 3, Item(LocalTime(frame.value(QStringLiteral("frame_start_time")))));
    m_pTable->setItem(nRow, 4, Item(LocalTime(frame.value(QStringLiteral("frame_end_time")))));
    QTableWidgetItem* renderTime = Item(text("total_time_str"));
    renderTime->setData(Qt::UserRole, frame.value(QStringLiteral("total_time")).toInt());
    m_pTable->setItem(nRow, 5, renderTime);

    const QVariant price = frame.value(QStringLiteral("price"));
    const QString strCost = CostText(price, text("frame_cost_unit"));
    QTableWidgetItem* cost = Item(strCost);
    cost->setData(Qt::UserRole, strCost);
    // The raw price and unit are kept apart from the text so that ChangeLanguage can rebuild the
    // cost. An invalid price stays invalid and again reads as not settled.
    cost->setData(Qt::UserRole + 1, price);
    cost->setData(Qt::UserRole + 2, text("frame_cost_unit"));
    m_pTable->setItem(nRow, 6, cost);
  }
}

// The page is read again rather than changed locally, so the states shown are the service's. It is
// the page current at the time of the reply, which may differ from the one the skip was sent from.
void VNTaskDetails::HandleSkipFramesResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(mapData);
  if (nRet == 200)
    GetFrames(m_nCurrentPage);
  else if (Window())
    Window()->ShowMessage([] { return Tr("Skip Frame(s) failed!"); });
}

// Works like the skip reply: success reloads the current page, failure leaves the table as it is
// and tells the user.
void VNTaskDetails::HandleResetFramesResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(mapData);
  if (nRet == 200)
    GetFrames(m_nCurrentPage);
  else if (Window())
    Window()->ShowMessage([] { return Tr("Reset Frame(s) failed!"); });
}
