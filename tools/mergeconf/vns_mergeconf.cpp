#include "vns_mergeconf.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSaveFile>
#include <QSet>
#include <QStringList>

namespace {

// The transfer settings, merged in this order.
const char* const kMergedGroups[] = {"vns.aspera", "vns.ruxo", "vns.ftp"};

// A group or key name as the settings library reads it from an INI file:
// "\" stands for "/", "%XX" and "%UXXXX" for the characters they encode.
QString UnescapedName(const QByteArray& name)
{
  QString strResult;
  int i = 0;
  while (i < name.size()) {
    const char ch = name.at(i);
    if (ch == '\\') {
      strResult += QLatin1Char('/');
      ++i;
      continue;
    }
    if (ch == '%') {
      bool bOk = false;
      if (i + 5 < name.size() && name.at(i + 1) == 'U') {
        const ushort nCode = name.mid(i + 2, 4).toUShort(&bOk, 16);
        if (bOk) {
          strResult += QChar(nCode);
          i += 6;
          continue;
        }
      }
      const int nCode = name.mid(i + 1, 2).toInt(&bOk, 16);
      if (bOk && i + 2 < name.size()) {
        strResult += QChar(nCode);
        i += 3;
        continue;
      }
    }
    int j = i + 1;
    while (j < name.size() && name.at(j) != '%' && name.at(j) != '\\')
      ++j;
    strResult += QString::fromUtf8(name.constData() + i, j - i);
    i = j;
  }
  return strResult;
}

// An INI file as its lines, each with its own line end (the last may have
// none), and the sections and keys found in them. The merge edits lines, so
// whatever it does not add or remove keeps its bytes: a value in another
// encoding, a comment, the layout.
struct IniText
{
  struct Key
  {
    QString strFold;   // the name in lower case; empty for a line without a name
    int nFirst = 0;    // its lines, continuation lines included
    int nLast = 0;
  };
  struct Section
  {
    QString strName;
    int nLastLine = 0; // the header or the last line of its last key
    QList<Key> keys;
  };

  explicit IniText(const QByteArray& text)
  {
    m_eol = text.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    int nStart = 0;
    while (nStart < text.size()) {
      const int nEnd = text.indexOf('\n', nStart);
      const int nNext = nEnd < 0 ? text.size() : nEnd + 1;
      lines.append(text.mid(nStart, nNext - nStart));
      nStart = nNext;
    }
    bool bContinued = false;
    for (int i = 0; i < lines.size(); ++i) {
      QByteArray line = Content(i).trimmed();
      // The settings library reads past a UTF-8 byte-order mark; so does the merge.
      if (i == 0 && line.startsWith("\xef\xbb\xbf"))
        line = line.mid(3).trimmed();
      if (bContinued) {
        // A value ending in "\" goes on in the next line.
        sections.last().keys.last().nLast = i;
        sections.last().nLastLine = i;
        bContinued = line.endsWith('\\');
        continue;
      }
      if (line.startsWith('[')) {
        const int nClose = line.indexOf(']');
        Section section;
        section.strName = UnescapedName(line.mid(1, nClose < 0 ? -1 : nClose - 1));
        section.nLastLine = i;
        sections.append(section);
        continue;
      }
      if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
        continue;
      if (sections.isEmpty()) {
        // Keys before the first section belong to no merged group.
        Section general;
        general.nLastLine = -1;
        sections.append(general);
      }
      const int nEquals = line.indexOf('=');
      Key key;
      key.strFold = UnescapedName(line.left(nEquals < 0 ? line.size() : nEquals).trimmed()).toLower();
      key.nFirst = key.nLast = i;
      sections.last().keys.append(key);
      sections.last().nLastLine = i;
      bContinued = nEquals >= 0 && line.endsWith('\\');
    }
  }

  // A line without its line end.
  QByteArray Content(int nLine) const
  {
    QByteArray line = lines.at(nLine);
    while (line.endsWith('\n') || line.endsWith('\r'))
      line.chop(1);
    return line;
  }

  QList<const Section*> SectionsNamed(const QString& strName) const
  {
    QList<const Section*> found;
    for (const Section& section : sections) {
      if (section.strName == strName)
        found.append(&section);
    }
    return found;
  }

  bool HasSection(const QString& strName) const { return !SectionsNamed(strName).isEmpty(); }

  // The lines of a key with this file's line ends.
  QList<QByteArray> KeyLines(const Key& key) const
  {
    QList<QByteArray> result;
    for (int i = key.nFirst; i <= key.nLast; ++i)
      result.append(Content(i));
    return result;
  }

  QByteArray Eol() const { return m_eol; }

  QList<QByteArray> lines;
  QList<Section> sections;

private:
  QByteArray m_eol;
};

// Only the keys right inside a group take part, and a line without a name
// (a "=1" left by hand) is no key: the settings library would take it for
// the whole group, and removing it would empty the group.
bool Merged(const IniText::Key& key)
{
  return !key.strFold.isEmpty() && !key.strFold.contains(QLatin1Char('/'));
}

// What a merge does to the users file: lines that go, lines that come after
// a line, and groups that come at the end.
struct Edit
{
  QSet<int> removed;
  QMap<int, QList<QByteArray>> added;
  QList<QByteArray> appended;

  bool IsEmpty() const { return removed.isEmpty() && added.isEmpty() && appended.isEmpty(); }

  QByteArray Apply(const IniText& users) const
  {
    const QByteArray eol = users.Eol();
    QByteArray result;
    auto addLine = [&result, &eol](const QByteArray& line) {
      if (!result.isEmpty() && !result.endsWith('\n'))
        result += eol;
      result += line + eol;
    };
    for (int i = 0; i < users.lines.size(); ++i) {
      if (!removed.contains(i))
        result += users.lines.at(i);
      for (const QByteArray& line : added.value(i))
        addLine(line);
    }
    if (!appended.isEmpty() && !result.isEmpty()) {
      // A blank line before a new group, as the groups before it have.
      if (!result.endsWith('\n'))
        result += eol;
      if (!result.endsWith(eol + eol) && result != eol)
        result += eol;
    }
    for (const QByteArray& line : appended)
      addLine(line);
    return result;
  }
};

bool ReadAll(const QString& strPath, QByteArray* pText)
{
  QFile file(strPath);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  *pText = file.readAll();
  return file.error() == QFileDevice::NoError;
}

// One group's merge: new keys take the template's lines, keys the template
// dropped go, the rest keep the user's lines.
void MergeGroup(const QString& strGroup, const IniText& users, const IniText& conf, Edit& edit)
{
  qDebug() << "beging group: " << strGroup;

  // The template's keys in their order; of a key written twice the settings
  // library reads the last.
  QStringList sltConfOrder;
  QHash<QString, IniText::Key> confKeys;
  for (const IniText::Section* section : conf.SectionsNamed(strGroup)) {
    for (const IniText::Key& key : section->keys) {
      if (!Merged(key))
        continue;
      if (!confKeys.contains(key.strFold))
        sltConfOrder.append(key.strFold);
      confKeys.insert(key.strFold, key);
    }
  }

  // Key names are matched without regard to case: the client reads and
  // writes these files as if key names had none (they were written where
  // INI keys have none), so "maxUpload" in the template and "maxupload" in
  // the users file are one key, which keeps the user's value and spelling.
  const QList<const IniText::Section*> userSections = users.SectionsNamed(strGroup);
  QSet<QString> userKeys;
  QStringList sltBoth;
  for (const IniText::Section* section : userSections) {
    for (const IniText::Key& key : section->keys) {
      if (!Merged(key))
        continue;
      if (confKeys.contains(key.strFold)) {
        if (!userKeys.contains(key.strFold))
          sltBoth.append(key.strFold);
      } else {
        for (int i = key.nFirst; i <= key.nLast; ++i)
          edit.removed.insert(i);
      }
      userKeys.insert(key.strFold);
    }
  }
  sltBoth.sort();
  qDebug() << "intersect: " << sltBoth;

  QList<QByteArray> newLines;
  for (const QString& strFold : qAsConst(sltConfOrder)) {
    if (!userKeys.contains(strFold))
      newLines += conf.KeyLines(confKeys.value(strFold));
  }
  if (newLines.isEmpty())
    return;
  if (userSections.isEmpty()) {
    edit.appended.append('[' + strGroup.toUtf8() + ']');
    edit.appended += newLines;
  } else {
    edit.added[userSections.last()->nLastLine] += newLines;
  }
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

  // Merged with an empty template, every transfer key of the user would go.
  // A template that holds none of the transfer groups (a failed copy, a full
  // disk, a file in another encoding) is no template to follow: the users
  // file stays as it is. The same for a users file that is not INI text.
  QByteArray confText;
  QByteArray usersText;
  if (!ReadAll(m_strTemplate, &confText) || confText.contains('\0')) {
    qDebug() << "template missing or unreadable, users file left alone: " << m_strTemplate;
    return;
  }
  const IniText conf(confText);
  bool bAnyGroup = false;
  for (const char* pszGroup : kMergedGroups)
    bAnyGroup = bAnyGroup || conf.HasSection(QString::fromLatin1(pszGroup));
  if (!bAnyGroup) {
    qDebug() << "template holds no transfer group, users file left alone: " << m_strTemplate;
    return;
  }
  if (!ReadAll(m_strUsers, &usersText) || usersText.contains('\0')) {
    qDebug() << "users file unreadable, left alone: " << m_strUsers;
    return;
  }

  qDebug() << "new conf: " << m_strTemplate;
  const IniText users(usersText);
  Edit edit;
  for (const char* pszGroup : kMergedGroups)
    MergeGroup(QString::fromLatin1(pszGroup), users, conf, edit);
  // Written only when something changed, so an up-to-date file keeps its bytes.
  if (edit.IsEmpty())
    return;
  QSaveFile file(m_strUsers);
  if (!file.open(QIODevice::WriteOnly) || file.write(edit.Apply(users)) < 0 || !file.commit())
    qDebug() << "users file could not be written: " << m_strUsers << file.errorString();
}
