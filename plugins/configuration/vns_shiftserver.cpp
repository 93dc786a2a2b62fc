#include "vns_shiftserver.h"

#include "vns_inifile.h"
#include "vns_inikey.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStringList>

namespace {

// The route names, for the translations.
const char* const ROUTE_NAMES[] = {QT_TRANSLATE_NOOP("QObject", "telecom"), QT_TRANSLATE_NOOP("QObject", "unicom"),
                                   QT_TRANSLATE_NOOP("QObject", "mobile")};

// Writes through the spelling the file already holds: the settings service
// reads keys without regard to case, so a second spelling would be a second,
// unread value. A value already stored is not written again: every Apply
// writes the chosen route, and a rewrite of the file costs every plugin a
// look at it. The caller saves.
bool WriteIni(QSettings* settings, const QString& strKey, const QString& strValue)
{
  const QString strStored = VNIniKey(*settings, strKey);
  if (settings->contains(strStored) && settings->value(strStored).toString() == strValue)
    return false;
  settings->setValue(strStored, strValue);
  return true;
}

} // namespace

vns_shiftserver::vns_shiftserver(QComboBox* cmbMode, QComboBox* cmbRoute, QPushButton* btnApply,
                                 QPushButton* btnCancel, const QString& strServerId, const QString& strAccount,
                                 const QString& strProgramFolder, QSettings* pMainConfig, QSettings* pUsers)
  : m_pMainConfig(pMainConfig), m_pUsers(pUsers), m_pRoute(cmbRoute), m_pMode(cmbMode), m_pApply(btnApply),
    m_strAccount(strAccount), m_strServerId(strServerId)
{
  Q_UNUSED(ROUTE_NAMES);

  QFile file(QStringLiteral("%1/Conf/server.conf").arg(strProgramFolder));
  if (file.open(QIODevice::ReadOnly)) {
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (document.isObject())
      m_routes = document.object().value(strServerId).toObject().toVariantMap();
  }

  connect(cmbMode, SIGNAL(currentIndexChanged(QString)), this, SLOT(slotCurrentModeIndexChanged(QString)));
  connect(btnApply, SIGNAL(clicked(bool)), this, SLOT(slotApplyClicked()));
  connect(btnCancel, SIGNAL(clicked(bool)), this, SLOT(slotCancelClicked()));
  connect(cmbRoute, SIGNAL(currentIndexChanged(int)), this, SLOT(slotCurrentRouteIndexChanged(int)));
}

vns_shiftserver::~vns_shiftserver() = default;

QString vns_shiftserver::RouteKey(const QString& strMode) const
{
  return QStringLiteral("vns.account.%1/%2type").arg(m_strAccount, strMode);
}

void vns_shiftserver::slotCurrentModeIndexChanged(QString text)
{
  const QString strMode = text.toLower();
  const QString strListKey = strMode == QLatin1String("aspera") ? QStringLiteral("ruxo") : strMode;
  if (strListKey != QLatin1String("ftp") && strListKey != QLatin1String("ruxo"))
    return;
  m_pRoute->clear();
  const QVariantMap routes = m_routes.value(strListKey).toMap();
  ShowRouteBox(!routes.isEmpty());
  if (routes.isEmpty())
    return;
  for (auto it = routes.constBegin(); it != routes.constEnd(); ++it) {
    const QStringList pair{it.key(), it.value().toString()};
    m_pRoute->addItem(QCoreApplication::translate("QObject", it.key().toUtf8().constData()), pair);
  }
  LoadRoute(strMode);
}

// A server without routes to choose from shows no empty box for them, nor
// its caption.
void vns_shiftserver::ShowRouteBox(bool bShow)
{
  m_pRoute->setVisible(bShow);
  if (!m_pRoute->parentWidget())
    return;
  for (QLabel* label : m_pRoute->parentWidget()->findChildren<QLabel*>()) {
    if (label->buddy() == m_pRoute)
      label->setVisible(bShow);
  }
}

void vns_shiftserver::LoadRoute(const QString& strMode)
{
  // No sync before the read: the object shares its copy of the file with
  // the settings service, which reads in what changed on disk, and a sync
  // would save the other plugins' waiting writes apart from their own save.
  const QString strRemembered = m_pUsers->value(VNIniKey(*m_pUsers, RouteKey(strMode))).toString();
  for (int i = 0; i < m_pRoute->count(); ++i) {
    const QStringList pair = m_pRoute->itemData(i).toStringList();
    if (pair.value(0) == strRemembered) {
      m_pRoute->setCurrentIndex(i);
      if (WriteServerAddress(strMode, pair.value(1)))
        VNSaveIni(*m_pMainConfig);
      return;
    }
  }
}

bool vns_shiftserver::WriteServerAddress(const QString& strMode, const QString& strAddress)
{
  if (strAddress.isEmpty())
    return false;
  QString strName;
  if (strMode == QLatin1String("ftp"))
    strName = QStringLiteral("ftpserver");
  else if (strMode == QLatin1String("ruxo"))
    strName = QStringLiteral("udtserver");
  else if (strMode == QLatin1String("aspera"))
    strName = QStringLiteral("asperaserver");
  else
    return false;
  return WriteIni(m_pMainConfig, QStringLiteral("vns.web.%1/%2").arg(m_strServerId, strName), strAddress);
}

void vns_shiftserver::slotCurrentRouteIndexChanged(int nIndex)
{
  Q_UNUSED(nIndex);
  m_pApply->setEnabled(true);
}

void vns_shiftserver::slotApplyClicked()
{
  const QStringList pair = m_pRoute->currentData().toStringList();
  const bool bRouteChosen = !pair.value(0).isEmpty();
  bool bChanged = false;
  if (bRouteChosen) {
    const QString strMode = m_pMode->currentText().toLower();
    WriteServerAddress(strMode, pair.value(1));
    m_nAppliedRoute = m_pRoute->currentIndex();
    bChanged = WriteIni(m_pUsers, VNIniKey(*m_pUsers, RouteKey(strMode)), pair.value(0));
  }
  // One save of each file per Apply, also without a route: the settings
  // window's slot for the same click ran first, and its writes wait in the
  // copies of the files these objects share with the settings service, so
  // they reach the disk with them now rather than after the service's save
  // delay.
  VNSaveIni(*m_pMainConfig);
  VNSaveIni(*m_pUsers);
  if (bRouteChosen)
    emit sigRouteSetted(bChanged);
}

void vns_shiftserver::slotCancelClicked()
{
  if (m_nAppliedRoute >= 0)
    m_pRoute->setCurrentIndex(m_nAppliedRoute);
}
