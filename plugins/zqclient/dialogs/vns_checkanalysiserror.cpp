/*
 * Drives a warning dialog that lists the files a scene analysis could not find and, for Maya, the
 * layers in error. The constructor binds the form's widgets; a Show...AnalyzeErrorDialog call then
 * stores the analysis id, fills the lists and opens the window. Recheck tests the files still
 * lacking and shortens the list; Submit closes the dialog and hands the collected file states to
 * the render core under that id. An item may show a local path, but the listed text remains the
 * key throughout.
 */
#include "vns_checkanalysiserror.h"

#include "../vns_zqclient_p.h"
#include "vns_rendercoreinterface.h"
#include "vns_uiloaderinterface.h"
#include "vns_winpath.h"

#include <algorithm>

#include <QDebug>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedLayout>
#include <QTabWidget>

namespace {

const int CANCEL_GAP = 6;

// Returns null when the form has no such child, with a warning in the log; a null form gives null
// silently. Callers therefore test every widget before using it.
template <class T>
T* Child(QWidget* form, const char* name)
{
  T* widget = form ? form->findChild<T*>(QLatin1String(name)) : nullptr;
  if (form && !widget)
    qWarning().noquote() << QStringLiteral("[com.vns.analysiserror] The form has no %1").arg(QLatin1String(name));
  return widget;
}

} // namespace

// The form is the QObject parent and deletes this object with itself. If pForm is not a QDialog,
// m_pForm is null, no widget is found and no window is shown.
VNCheckAnalysisError::VNCheckAnalysisError(QWidget* pForm) : QObject(pForm), m_pForm(qobject_cast<QDialog*>(pForm))
{
  // Must come first: the two calls after it skip widgets whose pointers are still null.
  FindWidgets();
  ConnectSignals();
  SetTexts();
  VNZqClientPrivate* window = VNZqClientPrivate::GetInstance();
  VNUiLoaderInterface* loader = window ? window->Services().pUiLoader : nullptr;
  // The listed paths name drives of the program folder's table, the one the
  // render core reads them with.
  const QString strProgram = window ? window->Services().properties.value(QStringLiteral("app_path")).toString()
                                    : QString();
  if (!strProgram.isEmpty())
    VNWinPath::SetTableFile(strProgram + QStringLiteral("/Data/drives.ini"));
  if (m_pForm && loader) {
    // The skin is read once, here. If it has no such sheet, the form keeps the style it came with.
    QFile sheet(QStringLiteral(":/%1/com.vns.analysiserror.qss").arg(loader->GetCurrentSkin()));
    if (sheet.open(QIODevice::ReadOnly))
      m_pForm->setStyleSheet(QString::fromUtf8(sheet.readAll()));
  }
}

void VNCheckAnalysisError::FindWidgets()
{
  QWidget* form = m_pForm;
  btnClose = Child<QPushButton>(form, "btnClose");
  btnCancel = Child<QPushButton>(form, "btnCancel");
  btnRecheck = Child<QPushButton>(form, "btnRecheck");
  btnSubmit = Child<QPushButton>(form, "btnSubmit");
  lblMessage = Child<QLabel>(form, "lblMessage");
  lblTips = Child<QLabel>(form, "lblTips");
  lwtLackedFiles = Child<QListWidget>(form, "lwtLackedFiles");
  lwtLayerError = Child<QListWidget>(form, "lwtLayerError");
  tbwContainer = Child<QTabWidget>(form, "tbwContainer");
  tabLackedFiles = Child<QWidget>(form, "tabLackedFiles");
  tabLayerError = Child<QWidget>(form, "tabLayerError");
  for (QLabel* label : {lblMessage, lblTips}) {
    if (label)
      label->setWordWrap(true);
  }
  // A double click opens an editor so that the path can be copied; HandleListWidgetChanged undoes
  // any change to it.
  if (lwtLackedFiles)
    lwtLackedFiles->setEditTriggers(QAbstractItemView::DoubleClicked);
  if (lwtLayerError)
    lwtLayerError->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Each page holds its list alone.
  const QList<QPair<QWidget*, QListWidget*>> pages{{tabLackedFiles, lwtLackedFiles}, {tabLayerError, lwtLayerError}};
  // A page that already has a layout is skipped, because a widget can hold only one.
  for (const auto& page : pages) {
    if (!page.first || !page.second || page.first->layout())
      continue;
    auto* layout = new QStackedLayout(page.first);
    layout->addWidget(page.second);
  }
}

// These string-based connections are resolved at run time: renaming a slot or changing its
// parameters still compiles, but the connection then fails with only a logged warning.
void VNCheckAnalysisError::ConnectSignals()
{
  if (btnClose)
    connect(btnClose, SIGNAL(clicked(bool)), this, SLOT(HandleDialogClose()));
  if (btnCancel)
    connect(btnCancel, SIGNAL(clicked(bool)), this, SLOT(HandleDialogClose()));
  if (btnRecheck)
    connect(btnRecheck, SIGNAL(clicked(bool)), this, SLOT(HandleRecheckResponse()));
  if (btnSubmit)
    connect(btnSubmit, SIGNAL(clicked(bool)), this, SLOT(HandleResubmitResponse()));
  if (lwtLackedFiles)
    connect(lwtLackedFiles, SIGNAL(itemChanged(QListWidgetItem*)), this,
            SLOT(HandleListWidgetChanged(QListWidgetItem*)));
  if (tbwContainer)
    connect(tbwContainer, SIGNAL(currentChanged(int)), this, SLOT(HandleTabChanged(int)));
}

void VNCheckAnalysisError::SetTexts()
{
  m_strLackedMessage = tr("Missing files, you can copy the link above and add the files to appropriate directory. "
                          "You can finish submit after click 'Recheck'.");
  m_strLayerMessage =
      tr("Above is the wrong layer of scene, please modify the scene to ensure that the correct rendering.");
  m_strNoneLacked = tr("No file(s) lacked, please submit!");
  if (btnCancel)
    btnCancel->setText(tr("Cancel"));
  if (btnRecheck)
    btnRecheck->setText(tr("Recheck"));
  if (btnSubmit)
    btnSubmit->setText(tr("Submit"));
  if (lblMessage)
    lblMessage->setText(m_strLackedMessage);
  if (lblTips)
    lblTips->setText(tr("Tips: We will not take any responsibility for the issues caused by ignoring the warning shown "
                        "above."));
  if (m_pForm)
    m_pForm->setWindowTitle(tr("Analysis warning"));
  if (QLabel* title = m_pForm ? m_pForm->findChild<QLabel*>(QStringLiteral("lblTitle")) : nullptr)
    title->setText(tr("Analysis warning"));
}

// SetTexts resets the label to the missing-files message, so the message on show is identified
// first and put back in the new language. With m_strNoneLacked on show, nShown is 2 and the
// translated m_strNoneLacked returns. A text matching none of the three gives 3 and is restored
// unchanged.
void VNCheckAnalysisError::ChangeLanguage()
{
  const QString strShown = lblMessage ? lblMessage->text() : QString();
  const QList<QString*> messages{&m_strLackedMessage, &m_strLayerMessage, &m_strNoneLacked};
  const int nShown = std::find_if(messages.begin(), messages.end(),
                                  [&](const QString* message) { return *message == strShown; }) -
                     messages.begin();
  SetTexts();
  if (lblMessage)
    lblMessage->setText(nShown < messages.size() ? *messages.at(nShown) : strShown);
  SetTabTitles();
}

void VNCheckAnalysisError::SetTabTitles()
{
  if (!tbwContainer)
    return;
  const QList<QPair<QWidget*, const char*>> tabs{{tabLackedFiles, QT_TR_NOOP("Lacked Files")},
                                                  {tabLayerError, QT_TR_NOOP("Layer Error")}};
  for (const auto& tab : tabs) {
    // indexOf gives -1 for a page that is not inserted at the moment, such as the layer page when
    // only files are lacking.
    const int nIndex = tab.first ? tbwContainer->indexOf(tab.first) : -1;
    if (nIndex >= 0)
      tbwContainer->setTabText(nIndex, tr(tab.second));
  }
}

// A lacked file as the user can find it: the analysis names it the way the
// scene does ("Z:\proj\tex\a.png"), which names no file here; the drive
// table says which local file that is. A path of a drive the table does not
// know stays as the scene wrote it.
QString VNCheckAnalysisError::ShownPath(const QString& strListed)
{
  const QString strLocal = VNWinPath::Local(strListed);
  return strLocal.isEmpty() ? strListed : strLocal;
}

void VNCheckAnalysisError::FillList(QListWidget* list, const QStringList& texts)
{
  if (!list)
    return;
  // Filling is not an edit.
  const QSignalBlocker blocker(list);
  list->clear();
  // Only the missing-files list holds paths to translate; layer names are shown as they are.
  const bool bPaths = list == lwtLackedFiles;
  for (const QString& strText : texts) {
    // The listed text stays the item's data: the render core learns the
    // files' states under it.
    auto* item = new QListWidgetItem(bPaths ? ShownPath(strText) : strText, list);
    item->setToolTip(strText);
    item->setData(Qt::UserRole, strText);
    item->setSizeHint(QSize(60, 25));
    QFont font = item->font();
    font.setPixelSize(18);
    item->setFont(font);
    // Leaving out ItemIsSelectable means items cannot be selected. The editable flag has no effect
    // for the user in the layer list, whose edit triggers are off.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
  }
}

void VNCheckAnalysisError::ShowMaxAnalyzeErrorDialog(QMap<QString, QVariant> mapAnalysisResult, QString strId)
{
  const QStringList lacked = mapAnalysisResult.value(QStringLiteral("missingFiles")).toStringList();
  m_strId = strId;
  FillList(lwtLackedFiles, lacked);
  if (tbwContainer) {
    // clear() removes the tabs without deleting the pages, so the same page widgets can be
    // inserted again for each analysis.
    tbwContainer->clear();
    // The first tab put into an empty tab widget becomes current, so HandleTabChanged(0) runs and
    // brings back a Recheck button that an earlier layer-only result had hidden.
    if (tabLackedFiles)
      tbwContainer->insertTab(0, tabLackedFiles, tr("Lacked Files"));
  }
  // States are keyed by file only, so those of the previous analysis must go before this one is
  // submitted.
  m_hsLackedFileStates.clear();
  m_lstStillLacked = lacked;
  if (lblMessage)
    lblMessage->setText(m_strLackedMessage);
  if (m_pForm)
    m_pForm->show();
}

// Unlike the Max variant, this opens the window only if at least one tab was inserted. nIndex
// packs the tabs: with both kinds, files get 0 and layers 1; with layers alone, the layer page
// gets 0.
void VNCheckAnalysisError::ShowMayaAnalyzeErrorDialog(QMap<QString, QVariant> mapAnalysisResult, QString strId)
{
  m_strId = strId;
  qDebug() << mapAnalysisResult;
  const QStringList layers = mapAnalysisResult.value(QStringLiteral("errorLayer")).toStringList();
  const QStringList lacked = mapAnalysisResult.value(QStringLiteral("missingFiles")).toStringList();
  m_hsLackedFileStates.clear();
  m_lstStillLacked = lacked;
  if (tbwContainer)
    tbwContainer->clear();
  int nIndex = 0;
  if (!lacked.isEmpty()) {
    FillList(lwtLackedFiles, lacked);
    if (tbwContainer && tabLackedFiles)
      tbwContainer->insertTab(nIndex++, tabLackedFiles, tr("Lacked Files"));
    if (lblMessage)
      lblMessage->setText(m_strLackedMessage);
  }
  if (!layers.isEmpty()) {
    FillList(lwtLayerError, layers);
    if (tbwContainer && tabLayerError)
      tbwContainer->insertTab(nIndex++, tabLayerError, tr("Layer Error"));
    // Must follow insertTab: a lone layer page sits at index 0, which HandleTabChanged takes for
    // the missing-files page, so its message and buttons are corrected here.
    if (lacked.isEmpty())
      ShowLayerErrorState();
  }
  if (nIndex > 0 && m_pForm)
    m_pForm->show();
}

// Rechecking concerns files only, so the button is hidden and Cancel takes its place.
void VNCheckAnalysisError::ShowLayerErrorState()
{
  if (lblMessage)
    lblMessage->setText(m_strLayerMessage);
  if (btnRecheck) {
    btnRecheck->hide();
    if (btnCancel)
      btnCancel->move(btnRecheck->pos());
  }
}

// Index 0 is taken as the missing files and 1 as the layers. The -1 of an emptied tab widget
// matches neither and changes nothing.
void VNCheckAnalysisError::HandleTabChanged(int nIndex)
{
  if (nIndex == 0) {
    if (lblMessage)
      lblMessage->setText(m_strLackedMessage);
    if (btnRecheck) {
      btnRecheck->show();
      // Puts Cancel left of Recheck again: with Recheck at x 300 and Cancel 80 wide, it moves to
      // 300 - 80 - 6 = 214.
      if (btnCancel)
        btnCancel->move(btnRecheck->x() - btnCancel->width() - CANCEL_GAP, btnRecheck->y());
    }
  } else if (nIndex == 1) {
    ShowLayerErrorState();
  }
}

void VNCheckAnalysisError::RecheckLackedFiles(QStringList lstFiles)
{
  // A listed path names the file the way the scene does ("C:\tex\a.png");
  // the drive table says which file of this machine that is.
  QStringList remaining;
  for (const QString& strFile : lstFiles) {
    const bool bThere = VNWinPath::Exists(strFile);
    // States add up over several rechecks. If a and b are listed and only a is found, the hash is
    // {a: 1, b: 0}; the next round tests b alone, and a keeps its 1.
    m_hsLackedFileStates.insert(strFile, bThere ? 1 : 0);
    if (!bThere)
      remaining.append(strFile);
  }
  qDebug() << "ReCheck lacked file" << m_hsLackedFileStates;
  QString strMessage = m_strLackedMessage;
  if (remaining.isEmpty()) {
    strMessage = m_strNoneLacked;
    // ShowLackedFiles leaves the list untouched when given no files, so the old entries are
    // cleared here.
    if (lwtLackedFiles) {
      const QSignalBlocker blocker(lwtLackedFiles);
      lwtLackedFiles->clear();
    }
  }
  ShowLackedFiles(remaining, strMessage);
}

void VNCheckAnalysisError::ShowLackedFiles(const QStringList& lstFiles, const QString& strMessage)
{
  // The next Recheck starts from this shortened list, so files already found are not tested again.
  m_lstStillLacked = lstFiles;
  if (!lstFiles.isEmpty())
    FillList(lwtLackedFiles, lstFiles);
  if (lblMessage)
    lblMessage->setText(strMessage);
  if (m_pForm)
    m_pForm->show();
}

void VNCheckAnalysisError::HandleDialogClose()
{
  if (m_pForm)
    m_pForm->close();
}

void VNCheckAnalysisError::HandleRecheckResponse()
{
  RecheckLackedFiles(m_lstStillLacked);
}

// Submitting does not require that all files were found: those still absent go out as 0. Without a
// preceding Recheck the hash is empty.
void VNCheckAnalysisError::HandleResubmitResponse()
{
  if (m_pForm)
    m_pForm->close();
  VNZqClientPrivate* window = VNZqClientPrivate::GetInstance();
  VNRenderCoreInterface* core = window ? window->Services().pRenderCore : nullptr;
  if (core)
    core->LackedFilesRechecked(m_strId, QVariantHash(m_hsLackedFileStates));
}

// Restores the text after an edit. setText emits itemChanged again, but on that second call the
// texts are equal, which ends the recursion.
void VNCheckAnalysisError::HandleListWidgetChanged(QListWidgetItem* item)
{
  if (!item)
    return;
  const QString strShown = ShownPath(item->data(Qt::UserRole).toString());
  if (item->text() != strShown)
    item->setText(strShown);
}
