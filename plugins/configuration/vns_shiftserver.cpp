#include "vns_shiftserver.h"

#include "vns_inikey.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QStringList>

namespace {

// The route names, for the translations.
const char* const ROUTE_NAMES[] = {QT_TRANSLATE_NOOP("QObject", "telecom"), QT_TRANSLATE_NOOP("QObject", "unicom"),
                                   QT_TRANSLATE_NOOP("QObject", "mobile")};

QSettings* OpenIni(const QString& strPath)
{
  auto* settings = new QSettings(strPath, QSettings::IniFormat);
  settings->setIniCodec("UTF-8");
  return settings;
}

// Writes through the spelling the file already holds: the settings service
// reads keys without regard to case, so a second spelling would be a second,
// unread value. A value already stored is not written again: every Apply
// writes the chosen route, and a rewrite of the file costs every plugin a
// look at it.
void WriteIni(QSettings* settings, const QString& strKey, const QString& strValue)
{
  const QString strStored = VNIniKey(*settings, strKey);
  if (settings->contains(strStored) && settings->value(strStored).toString() == strValue)
    return;
  settings->setValue(strStored, strValue);
  settings->sync();
}

} // namespace

vns_shiftserver::vns_shiftserver(QComboBox* cmbMode, QComboBox* cmbRoute, QPushButton* btnApply,
                                 QPushButton* btnCancel, const QString& strServerId, const QString& strAccount,
                                 const QString& strProgramFolder)
  : m_pRoute(cmbRoute), m_pMode(cmbMode), m_pApply(btnApply), m_strAccount(strAccount), m_strServerId(strServerId)
{
  Q_UNUSED(ROUTE_NAMES);
  m_pMainConfig = OpenIni(QStringLiteral("%1/Conf/com.vns.zqclient.ini").arg(strProgramFolder));
  m_pUsers = OpenIni(QStringLiteral("%1/Data/com.vns.users.ini").arg(strProgramFolder));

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

vns_shiftserver::~vns_shiftserver()
{
  delete m_pMainConfig;
  delete m_pUsers;
}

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
  if (routes.isEmpty())
    return;
  for (auto it = routes.constBegin(); it != routes.constEnd(); ++it) {
    const QStringList pair{it.key(), it.value().toString()};
    m_pRoute->addItem(QCoreApplication::translate("QObject", it.key().toUtf8().constData()), pair);
  }
  LoadRoute(strMode);
}

void vns_shiftserver::LoadRoute(const QString& strMode)
{
  m_pUsers->sync();
  const QString strRemembered = m_pUsers->value(VNIniKey(*m_pUsers, RouteKey(strMode))).toString();
  for (int i = 0; i < m_pRoute->count(); ++i) {
    const QStringList pair = m_pRoute->itemData(i).toStringList();
    if (pair.value(0) == strRemembered) {
      m_pRoute->setCurrentIndex(i);
      WriteServerAddress(strMode, pair.value(1));
      return;
    }
  }
}

void vns_shiftserver::WriteServerAddress(const QString& strMode, const QString& strAddress)
{
  if (strAddress.isEmpty())
    return;
  QString strName;
  if (strMode == QLatin1String("ftp"))
    strName = QStringLiteral("ftpserver");
  else if (strMode == QLatin1String("ruxo"))
    strName = QStringLiteral("udtserver");
  else if (strMode == QLatin1String("aspera"))
    strName = QStringLiteral("asperaserver");
  else
    return;
  WriteIni(m_pMainConfig, QStringLiteral("vns.web.%1/%2").arg(m_strServerId, strName), strAddress);
}

void vns_shiftserver::slotCurrentRouteIndexChanged(int nIndex)
{
  Q_UNUSED(nIndex);
  m_pApply->setEnabled(true);
}

void vns_shiftserver::slotApplyClicked()
{
  const QStringList pair = m_pRoute->currentData().toStringList();
  if (pair.value(0).isEmpty())
    return;
  const QString strMode = m_pMode->currentText().toLower();
  WriteServerAddress(strMode, pair.value(1));
  m_nAppliedRoute = m_pRoute->currentIndex();
  m_pUsers->sync();
  const QString strKey = VNIniKey(*m_pUsers, RouteKey(strMode));
  const QString strOld = m_pUsers->value(strKey).toString();
  WriteIni(m_pUsers, strKey, pair.value(0));
  emit sigRouteSetted(strOld != pair.value(0));
}

void vns_shiftserver::slotCancelClicked()
{
  if (m_nAppliedRoute >= 0)
    m_pRoute->setCurrentIndex(m_nAppliedRoute);
}
