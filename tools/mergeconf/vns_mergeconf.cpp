#include "vns_mergeconf.h"

#include "vns_inifile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopedPointer>
#include <QSet>
#include <QSettings>

namespace {

// The transfer settings, merged in this order.
const char* const kMergedGroups[] = {"vns.aspera", "vns.ruxo", "vns.ftp"};

// An INI file that exists but cannot be read as one: opening it fails, or
// the settings library finds no INI text in it.
bool Readable(const QString& strPath)
{
  QFile file(strPath);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  file.close();
  QScopedPointer<QSettings> settings(VNOpenIni(strPath));
  return settings->status() == QSettings::NoError;
}

// Key names by their lower-case form: the client reads and writes these
// files as if key names had no case (they were written where INI keys have
// none), so "maxUpload" in the template and "maxupload" in the users file
// are one key, which keeps the user's value and spelling.
QHash<QString, QString> KeysByFold(const QStringList& sltKeys)
{
  QHash<QString, QString> keys;
  for (const QString& strKey : sltKeys)
    keys.insert(strKey.toLower(), strKey);
  return keys;
}

} // namespace

VNMergeConf::VNMergeConf(const QString& strProgramFolder)
    : m_strProgramFolder(strProgramFolder),
      m_strTemplate(strProgramFolder + QStringLiteral("/Conf/com.vns.users.ini")),
      m_strUsers(strProgramFolder + QStringLiteral("/Data/com.vns.users.ini"))
{
}

void VNMergeConf::Run()
{
  qDebug() << "app path: " << m_strProgramFolder;

  if (!QFileInfo::exists(m_strUsers)) {
    QDir().mkpath(m_strProgramFolder + QStringLiteral("/Data"));
    QFile::copy(m_strTemplate, m_strUsers);
    qDebug() << "old conf: " << m_strUsers;
    return;
  }

  // Merged with an empty template, every transfer key of the user would go;
  // with no template to follow, the users file stays as it is. The same for a
  // users file that cannot be read: writing the merge back would replace it
  // with little more than the template's groups.
  if (!Readable(m_strTemplate)) {
    qDebug() << "template missing or unreadable, users file left alone: " << m_strTemplate;
    return;
  }
  if (!Readable(m_strUsers)) {
    qDebug() << "users file unreadable, left alone: " << m_strUsers;
    return;
  }

  qDebug() << "new conf: " << m_strTemplate;
  QScopedPointer<QSettings> users(VNOpenIni(m_strUsers));
  QScopedPointer<QSettings> conf(VNOpenIni(m_strTemplate));
  bool bChanged = false;
  for (const char* pszGroup : kMergedGroups)
    bChanged = MergeGroup(QString::fromLatin1(pszGroup), *users, *conf) || bChanged;
  // Written only when something changed, so an up-to-date file keeps its bytes.
  if (bChanged)
    VNSaveIni(*users);
}

bool VNMergeConf::MergeGroup(const QString& strGroup, QSettings& users, QSettings& conf)
{
  qDebug() << "beging group: " << strGroup;
  users.beginGroup(strGroup);
  conf.beginGroup(strGroup);

  const QHash<QString, QString> userKeys = KeysByFold(users.childKeys());
  const QHash<QString, QString> confKeys = KeysByFold(conf.childKeys());
  QStringList sltBoth;
  for (auto it = userKeys.cbegin(); it != userKeys.cend(); ++it) {
    if (confKeys.contains(it.key()))
      sltBoth.append(it.value());
  }
  sltBoth.sort();
  qDebug() << "intersect: " << sltBoth;

  bool bChanged = false;
  for (auto it = confKeys.cbegin(); it != confKeys.cend(); ++it) {
    if (!userKeys.contains(it.key())) {
      users.setValue(it.value(), conf.value(it.value()));
      bChanged = true;
    }
  }
  for (auto it = userKeys.cbegin(); it != userKeys.cend(); ++it) {
    if (!confKeys.contains(it.key())) {
      users.remove(it.value());
      bChanged = true;
    }
  }

  conf.endGroup();
  users.endGroup();
  return bChanged;
}
