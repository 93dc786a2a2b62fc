/*
 * Opens, mends, rewrites and saves INI files under one resolved name per file, so that lock, read
 * and write meet on the same path. VNOpenIni mends the text before it builds the QSettings, which
 * would otherwise parse the damaged values. Mending goes through VNRewriteIniFile, which locks,
 * reads, edits and replaces in that order.
 */
#include "vns_inifile.h"

#include "vns_iniline.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>

QString VNIniFileName(const QString& strPath)
{
  const QFileInfo file(strPath);
  const QString strCanonical = file.canonicalFilePath();
  if (!strCanonical.isEmpty())
    return strCanonical;
  // The canonical path is empty for a file that does not exist, so the folder alone is resolved:
  // with "data" a link to "Data", "data/new.ini" ends in "Data/new.ini". If the folder is missing
  // too, strPath comes back unchanged.
  const QString strFolder = QFileInfo(file.absolutePath()).canonicalFilePath();
  return strFolder.isEmpty() ? strPath : strFolder + QLatin1Char('/') + file.fileName();
}

namespace {

std::function<void(const QString&)>& RewriteProbe()
{
  static std::function<void(const QString&)> probe;
  return probe;
}

bool ReadWhole(const QString& strPath, QByteArray* pText, QString* pError)
{
  QFile file(strPath);
  if (!file.open(QIODevice::ReadOnly)) {
    if (pError)
      *pError = file.errorString();
    return false;
  }
  *pText = file.readAll();
  if (file.error() == QFileDevice::NoError)
    return true;
  if (pError)
    *pError = file.errorString();
  return false;
}

} // namespace

QString VNIniLockName(const QString& strPath)
{
  return VNIniFileName(strPath) + QStringLiteral(".lock");
}

bool VNRewriteIniFile(const QString& strPath, const std::function<bool(QByteArray&)>& edit, QString* pError)
{
  if (pError)
    pError->clear();
  const QString strName = VNIniFileName(strPath);
  // A leading ':' names a Qt resource, which cannot be written; *pError stays empty.
  if (strName.startsWith(QLatin1Char(':')))
    return false;
  // The settings library's own lock, with its own wait for a lock that a
  // writer gone or hung left behind.
  QLockFile lock(VNIniLockName(strName));
  if (!lock.lock()) {
    if (pError)
      *pError = QStringLiteral("the lock file %1 cannot be taken").arg(VNIniLockName(strName));
    return false;
  }
  QByteArray text;
  if (!ReadWhole(strName, &text, pError))
    return false;
  if (RewriteProbe())
    RewriteProbe()(strName);
  if (!edit(text))
    return false;
  // A short write counts as a failure: without commit() the old file stays in place.
  QSaveFile file(strName);
  if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
    return true;
  if (pError)
    *pError = file.errorString();
  return false;
}

void VNSetIniRewriteProbe(const std::function<void(const QString&)>& probe)
{
  RewriteProbe() = probe;
}

bool VNMendIniFile(const QString& strPath)
{
  // Read first without the lock: a file that needs no mending, nearly
  // every one, is neither locked nor written.
  QByteArray text;
  if (strPath.startsWith(QLatin1Char(':')) || !ReadWhole(strPath, &text, nullptr) || !VNMendIniText(text))
    return false;
  // The text is mended afresh from the bytes read under the lock, since another writer may have
  // changed the file after the first read.
  return VNRewriteIniFile(strPath, [](QByteArray& locked) { return VNMendIniText(locked); });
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
