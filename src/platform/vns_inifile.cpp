#include "vns_inifile.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QSettings>

QString VNIniFileName(const QString& strPath)
{
  const QFileInfo file(strPath);
  const QString strCanonical = file.canonicalFilePath();
  if (!strCanonical.isEmpty())
    return strCanonical;
  const QString strFolder = QFileInfo(file.absolutePath()).canonicalFilePath();
  return strFolder.isEmpty() ? strPath : strFolder + QLatin1Char('/') + file.fileName();
}

QSettings* VNOpenIni(const QString& strPath, QObject* parent)
{
  auto* settings = new QSettings(VNIniFileName(strPath), QSettings::IniFormat, parent);
  settings->setIniCodec("UTF-8");
  return settings;
}

void VNSaveIni(QSettings& settings)
{
  settings.sync();
  QCoreApplication::removePostedEvents(&settings, QEvent::UpdateRequest);
}
