#include "vns_inifile.h"

#include "vns_iniline.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

bool VNMendIniFile(const QString& strPath)
{
  QFile file(strPath);
  if (strPath.startsWith(QLatin1Char(':')) || !file.open(QIODevice::ReadOnly))
    return false;
  QByteArray text = file.readAll();
  file.close();
  if (!VNMendIniText(text))
    return false;
  // Replaced whole, keeping the file's permissions: a kill meanwhile leaves
  // the file as it was, never half of it.
  QSaveFile mended(strPath);
  return mended.open(QIODevice::WriteOnly) && mended.write(text) == text.size() && mended.commit();
}

QSettings* VNOpenIni(const QString& strPath, QObject* parent)
{
  const QString strName = VNIniFileName(strPath);
  VNMendIniFile(strName);
  auto* settings = new QSettings(strName, QSettings::IniFormat, parent);
  settings->setIniCodec("UTF-8");
  return settings;
}

void VNSaveIni(QSettings& settings)
{
  settings.sync();
  QCoreApplication::removePostedEvents(&settings, QEvent::UpdateRequest);
}
