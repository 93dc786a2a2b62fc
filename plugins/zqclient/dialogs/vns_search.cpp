// The job search panel.
#include "vns_search.h"
#include "vns_dialogkeys.h"
#include "vns_dialogskin.h"
#include "vns_placeover.h"

#include "vns_zqclient_p.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QWidget>

namespace {

// The service reads the time conditions in this form: the texts the edits
// display are sent as they are.
const char* const TIME_FORMAT = "yyyy-MM-dd hh:mm:ss";

// Finds a control by object name anywhere below the form. A null form, an unknown name or a
// control of another type gives null, so callers have to test the result.
template <class T>
T* Child(QWidget* form, const char* name)
{
  return form ? form->findChild<T*>(QLatin1String(name)) : nullptr;
}

// The folder the settings file is looked up in: the window's "app_path" property, or the program's
// own folder when there is no window yet or the property is empty.
QString AppPath()
{
  VNZqClientPrivate* window = VNZqClientPrivate::GetInstance();
  const QString strPath =
      window ? window->Services().properties.value(QStringLiteral("app_path")).toString() : QString();
  return strPath.isEmpty() ? QCoreApplication::applicationDirPath() : strPath;
}

} // namespace

VNSearch::VNSearch(QWidget* pForm) : m_pForm(pForm)
{
  if (m_pForm)
    m_pForm->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint |
                            Qt::FramelessWindowHint);
  // The keys are the status codes ClickSearch sends. The map is ordered by key, so the status box
  // lists the texts by ascending code: 0, 1, 2, then 4 to 9, with no entry for 3.
  m_mapStatusTexts = {{0, QObject::tr("Waitting")},  {1, QObject::tr("Running")},
                      {2, QObject::tr("Stopped")},   {4, QObject::tr("Finished")},
                      {5, QObject::tr("Deleted")},   {6, QObject::tr("Wait for formal rendering")},
                      {7, QObject::tr("Failed")},    {8, QObject::tr("Arrears")},
                      {9, QObject::tr("Stopped due to Arrears")}};
  // Owned by this object through the parent argument. Update reads the software versions from it.
  m_pSettings = new QSettings(QStringLiteral("%1/Conf/com.vns.zqclient.ini").arg(AppPath()), QSettings::IniFormat, this);
}

VNSearch::~VNSearch() = default;

// Looks the controls up by name and wires them. A control the form lacks stays null, and the later
// methods test for that, so the rest of the panel still works. Run it once: a second run would
// connect the buttons again, and one click would then search twice.
void VNSearch::InitUi()
{
  QWidget* form = m_pForm;
  lblJobID = Child<QLabel>(form, "lblJobID");
  lblJobName = Child<QLabel>(form, "lblJobName");
  lblJobType = Child<QLabel>(form, "lblJobType");
  lblJobStatus = Child<QLabel>(form, "lblJobStatus");
  lblProjectName = Child<QLabel>(form, "lblProjectName");
  lblBusinessType = Child<QLabel>(form, "lblBusinessType");
  lblSearchTitle = Child<QLabel>(form, "lblSearchTitle");
  checkBox_startTimeRange = Child<QCheckBox>(form, "checkBox_startTimeRange");
  checkBox_endTimeRange = Child<QCheckBox>(form, "checkBox_endTimeRange");
  lneJobId = Child<QLineEdit>(form, "lneJobId");
  lneJobName = Child<QLineEdit>(form, "lneJobName");
  cmbJobType = Child<QComboBox>(form, "cmbJobType");
  cmbJobStatus = Child<QComboBox>(form, "cmbJobStatus");
  cmbProjectName = Child<QComboBox>(form, "cmbProjectName");
  cmbBusinessType = Child<QComboBox>(form, "cmbBusinessType");
  dteStartTimeLower = Child<QDateTimeEdit>(form, "dteStartTimeLower");
  dteStartTimeUpper = Child<QDateTimeEdit>(form, "dteStartTimeUpper");
  dteEndTimeLower = Child<QDateTimeEdit>(form, "dteEndTimeLower");
  dteEndTimeUpper = Child<QDateTimeEdit>(form, "dteEndTimeUpper");
  btnCloseSearch = Child<QPushButton>(form, "btnCloseSearch");
  btnSearchJob = Child<QPushButton>(form, "btnSearchJob");
  btnReset = Child<QPushButton>(form, "btnReset");

  // A combo box does not take ownership of its delegate, so one object can serve all four boxes
  // and is freed with this panel.
  auto* delegate = new QStyledItemDelegate(this);
  for (QComboBox* box : {cmbJobType, cmbJobStatus, cmbProjectName, cmbBusinessType}) {
    if (box)
      box->setItemDelegate(delegate);
  }
  for (QDateTimeEdit* edit : {dteStartTimeLower, dteStartTimeUpper, dteEndTimeLower, dteEndTimeUpper}) {
    if (edit)
      edit->setDisplayFormat(QLatin1String(TIME_FORMAT));
  }
  if (btnReset)
    connect(btnReset, SIGNAL(clicked()), this, SLOT(ClickReset()));
  if (btnSearchJob)
    connect(btnSearchJob, SIGNAL(clicked()), this, SLOT(ClickSearch()));
  // Goes straight to the form's own slot, so closing this way sends no search and leaves the
  // inputs as they are.
  if (btnCloseSearch && form)
    connect(btnCloseSearch, SIGNAL(clicked()), form, SLOT(close()));
  // Keys as in a dialog: Enter on a button presses it, anywhere else it
  // searches; Escape leaves the panel.
  for (QPushButton* button : {btnReset, btnSearchJob}) {
    if (button)
      button->setAutoDefault(true);
  }
  if (form)
    new VNDialogKeys(
        form,
        [this] {
          // Clicking the button instead of calling ClickSearch means that a disabled button also
          // stops the Enter key.
          if (btnSearchJob)
            btnSearchJob->click();
        },
        [this] { Close(); });
  for (QCheckBox* box : {checkBox_startTimeRange, checkBox_endTimeRange}) {
    if (box)
      connect(box, SIGNAL(stateChanged(int)), this, SLOT(UpdateTimeEditStatus()));
  }
}

// Empties the two text fields and hands each choice box to reset.
void VNSearch::ClearInputs(void (*reset)(QComboBox*))
{
  for (QLineEdit* edit : {lneJobId, lneJobName}) {
    if (edit)
      edit->clear();
  }
  // The callback is a plain function pointer, so a lambda passed here cannot capture anything.
  // Update passes one that removes the entries, ClickReset one that goes back to the first entry.
  for (QComboBox* box : {cmbJobType, cmbJobStatus, cmbProjectName, cmbBusinessType}) {
    if (box)
      reset(box);
  }
}

// Refills the panel from scratch. The boxes are emptied first because the code below only appends:
// without that, a second call would list each entry twice.
void VNSearch::Update()
{
  ClearInputs([](QComboBox* box) { box->clear(); });

  if (cmbJobType) {
    // The blank first entry stands for "no condition": ClickSearch leaves out a box whose choice
    // is blank.
    cmbJobType->addItem(QString(), QString());
    m_pSettings->beginGroup(QStringLiteral("vns.rendering"));
    const QStringList keys = m_pSettings->childKeys();
    for (const QString& strKey : keys) {
      // A key holds a list of texts of the form "a&b". Under key "k", the text "a&b" is shown as
      // "b" and carries {"k", "a", "b"}, from which ClickSearch later builds "a@b". A text that
      // does not split into exactly two parts is skipped.
      const QStringList values = m_pSettings->value(strKey).toStringList();
      for (const QString& strValue : values) {
        const QStringList parts = strValue.split(QLatin1Char('&'));
        if (parts.size() == 2)
          cmbJobType->addItem(parts.at(1), QStringList{strKey, parts.at(0), parts.at(1)});
      }
    }
    // Has to match beginGroup above: a group left open would prefix the keys read on the next
    // call.
    m_pSettings->endGroup();
    cmbJobType->setCurrentIndex(0);
  }

  if (cmbJobStatus) {
    // The -1 is not sent, because ClickSearch looks at the text first and skips a blank one.
    cmbJobStatus->addItem(QString(), -1);
    for (auto it = m_mapStatusTexts.cbegin(); it != m_mapStatusTexts.cend(); ++it)
      cmbJobStatus->addItem(it.value(), it.key());
  }

  FillProjects();

  if (cmbBusinessType) {
    cmbBusinessType->addItem(QString(), QString());
    cmbBusinessType->addItem(QObject::tr("Animation"), QStringLiteral("0"));
    cmbBusinessType->addItem(QObject::tr("Still Image"), QStringLiteral("1"));
  }

  // A refill gives all four times a new default, even those the user changed. The check boxes keep
  // their state, so the edits are then enabled or disabled to match them.
  SetDefaultTimes(true);
  UpdateTimeEditStatus();
}

// The default range runs from the start of the day a week ago to now. Now is
// when the panel opens: set once when the window was built, it would leave
// out every job submitted since. A time the user set stays as set.
void VNSearch::SetDefaultTimes(bool bAll)
{
  // Opened on the 20th at 14:30, the range runs from the 13th at 00:00:00 to the 20th at 14:30.
  const QDateTime upper = QDateTime::currentDateTime();
  const QDateTime lower(QDate::currentDate().addDays(-7), QTime(0, 0, 0));
  const QList<QPair<QDateTimeEdit*, QDateTime>> defaults{
      {dteStartTimeLower, lower}, {dteEndTimeLower, lower}, {dteStartTimeUpper, upper}, {dteEndTimeUpper, upper}};
  for (const auto& time : defaults) {
    QDateTimeEdit* edit = time.first;
    // An edit counts as untouched while it still shows the default recorded for it. Without a
    // record the lookup gives an invalid time, which differs from what the edit shows, so with
    // bAll false the edit is skipped. Update therefore has to set the first defaults before Show
    // can renew them.
    if (!edit || (!bAll && edit->dateTime() != m_mapDefaultTimes.value(edit)))
      continue;
    edit->setDateTime(time.second);
    // The value is read back from the edit, so that whatever the edit does to a time it is given
    // is part of the record and an untouched edit still compares equal later.
    m_mapDefaultTimes.insert(edit, edit->dateTime());
  }
}

// Appends a blank entry and the stored projects to the box; the caller has to empty it first. The
// data of an entry is its "project_pool", which ClickSearch sends as "pool_id".
void VNSearch::FillProjects()
{
  if (!cmbProjectName)
    return;
  cmbProjectName->addItem(QString(), QString());
  for (const QVariant& entry : qAsConst(m_lstProjects)) {
    const QVariantMap project = entry.toMap();
    cmbProjectName->addItem(project.value(QStringLiteral("project_name")).toString(),
                            project.value(QStringLiteral("project_pool")).toString());
  }
}

void VNSearch::ForgetProjects()
{
  // The stored list goes even when there is no box, since the next Update would otherwise bring
  // the old projects back.
  m_lstProjects.clear();
  if (!cmbProjectName)
    return;
  cmbProjectName->clear();
  FillProjects();
}

void VNSearch::Show()
{
  // Moves the times the user has not changed up to now, before the panel is seen.
  SetDefaultTimes(false);
  if (!m_pForm)
    return;
  // Opened by a button of the main window, the panel shows over it.
  const auto* opener = qobject_cast<QWidget*>(sender());
  // A panel already on screen stays where it is. When the slot was not triggered by a widget, the
  // active window takes the opener's place.
  if (!m_pForm->isVisible())
    VNPlaceOver(m_pForm, opener ? opener->window() : QApplication::activeWindow());
  m_pForm->show();
  m_pForm->activateWindow();
}

void VNSearch::Close()
{
  if (m_pForm)
    m_pForm->close();
}

// Gathers the filled-in inputs into a condition map, emits it and closes the panel. An input left
// blank adds no key at all, rather than a key with an empty value.
void VNSearch::ClickSearch()
{
  QVariantMap mapCondition;
  auto put = [&mapCondition](const char* key, const QString& strValue) {
    if (!strValue.isEmpty())
      mapCondition.insert(QLatin1String(key), strValue);
  };
  put("job_increasement", lneJobId ? lneJobId->text().trimmed() : QString());
  put("job_name", lneJobName ? lneJobName->text().trimmed() : QString());

  QString strJobType;
  if (cmbJobType && !cmbJobType->currentText().trimmed().isEmpty()) {
    // The first element is the settings key, which is only needed to tell the groups apart; {"k",
    // "a", "b"} is sent as "a@b".
    QStringList parts = cmbJobType->currentData().toStringList();
    if (!parts.isEmpty())
      parts.removeFirst();
    strJobType = parts.join(QLatin1Char('@'));
  }
  put("job_type", strJobType);

  QString strStatus;
  // The text decides and not the number, because 0 is a real status and has to be sent, while the
  // blank entry carries -1.
  if (cmbJobStatus && !cmbJobStatus->currentText().trimmed().isEmpty())
    strStatus = QString::number(cmbJobStatus->currentData().toInt());
  put("status", strStatus);
  // The blank entry's data is an empty text, and a box without a choice has no data; both end up
  // empty and are dropped by put.
  put("pool_id", cmbProjectName ? cmbProjectName->currentData().toString().trimmed() : QString());
  put("job_business_type", cmbBusinessType ? cmbBusinessType->currentData().toString().trimmed() : QString());

  // The two limits go in together and without put, so a ticked range has both keys, the one of a
  // missing edit being empty.
  if (checkBox_startTimeRange && checkBox_startTimeRange->isChecked()) {
    mapCondition.insert(QStringLiteral("start_min_time"), dteStartTimeLower ? dteStartTimeLower->text() : QString());
    mapCondition.insert(QStringLiteral("start_max_time"), dteStartTimeUpper ? dteStartTimeUpper->text() : QString());
  }
  if (checkBox_endTimeRange && checkBox_endTimeRange->isChecked()) {
    mapCondition.insert(QStringLiteral("end_min_time"), dteEndTimeLower ? dteEndTimeLower->text() : QString());
    mapCondition.insert(QStringLiteral("end_max_time"), dteEndTimeUpper ? dteEndTimeUpper->text() : QString());
  }
  // The signal passes the local map by reference, so a receiver has to be connected directly and
  // must not keep the reference.
  emit search(mapCondition);
  Close();
}

void VNSearch::ClickReset()
{
  // Goes back to the blank first entries without emptying the lists. The time ranges and their
  // check boxes are left as they are.
  ClearInputs([](QComboBox* box) { box->setCurrentIndex(0); });
}

void VNSearch::UpdateTimeEditStatus()
{
  // A missing check box counts as not ticked, in line with ClickSearch, which then sends no times
  // for that range.
  const bool bStart = checkBox_startTimeRange && checkBox_startTimeRange->isChecked();
  const bool bEnd = checkBox_endTimeRange && checkBox_endTimeRange->isChecked();
  for (QDateTimeEdit* edit : {dteStartTimeLower, dteStartTimeUpper}) {
    if (edit)
      edit->setEnabled(bStart);
  }
  for (QDateTimeEdit* edit : {dteEndTimeLower, dteEndTimeUpper}) {
    if (edit)
      edit->setEnabled(bEnd);
  }
}

void VNSearch::ChangeSkin(QString strSkin)
{
  VNApplyDialogSkin(m_pForm, strSkin, QStringLiteral("com.vns.search"));
}

void VNSearch::ChangeLanguage()
{
  const QList<QPair<QWidget*, QString>> texts{{lblJobID, QObject::tr("Job Id")},
                                              {lblJobName, QObject::tr("Name")},
                                              {lblJobType, QObject::tr("Software Version")},
                                              {lblJobStatus, QObject::tr("Status")},
                                              {lblProjectName, QObject::tr("Project Name")},
                                              {lblBusinessType, QObject::tr("Project Type")},
                                              {lblSearchTitle, QObject::tr("Search")},
                                              {checkBox_startTimeRange, QObject::tr("Start Time")},
                                              {checkBox_endTimeRange, QObject::tr("End Time")},
                                              {btnSearchJob, QObject::tr("Search")},
                                              {btnReset, QObject::tr("Reset")}};
  for (const auto& text : texts) {
    // Labels and buttons share no base class with setText, so each is tried in turn; the check
    // boxes are buttons too. A missing control fails both casts and is passed over.
    if (auto* label = qobject_cast<QLabel*>(text.first))
      label->setText(text.second);
    else if (auto* button = qobject_cast<QAbstractButton*>(text.first))
      button->setText(text.second);
  }
  // Renames the entries in place, which keeps their data and the current choice. The rows follow
  // the order in Update; fewer than three entries mean that the box has not been filled yet.
  if (cmbBusinessType && cmbBusinessType->count() >= 3) {
    cmbBusinessType->setItemText(1, QObject::tr("Animation"));
    cmbBusinessType->setItemText(2, QObject::tr("Still Image"));
  }
}

// The list arrives after sign-in, long after the panel was filled: only the
// project box is refilled, and the user's choice stays while it is listed.
void VNSearch::TriggerProjectListResponse(int nRet, QVariantMap mapData)
{
  VNZqClientPrivate* window = VNZqClientPrivate::GetInstance();
  if (!window || !window->TakeReply(nRet, mapData, VNZqClientPrivate::KIND_PROJECTS))
    return;
  m_lstProjects = mapData.value(QStringLiteral("data")).toList();
  if (!cmbProjectName)
    return;
  // The choice is remembered by its data and not by its row, since the new list may have the same
  // project in another row.
  const QString strChosen = cmbProjectName->currentData().toString();
  cmbProjectName->clear();
  FillProjects();
  const int nIndex = strChosen.isEmpty() ? 0 : cmbProjectName->findData(strChosen);
  // findData gives -1 for a project no longer listed, which becomes 0, the blank entry.
  cmbProjectName->setCurrentIndex(qMax(0, nIndex));
}
