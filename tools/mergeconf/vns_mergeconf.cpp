#include "vns_mergeconf.h"

#include "vns_inifile.h"
#include "vns_iniline.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMap>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>

namespace {

// The transfer settings, merged in this order.
const char* const kMergedGroups[] = {"vns.aspera", "vns.ruxo", "vns.ftp"};

// A group or key name as the settings library reads it from an INI file:
// "\" stands for "/", "%XX" and "%UXXXX" for the characters they encode, a
// "%" that starts no such code stands for itself, and every other byte is
// one Latin-1 character.
QString UnescapedName(const QByteArray& name)
{
  QString strResult;
  const int nEnd = name.size();
  int i = 0;
  while (i < nEnd) {
    const char ch = name.at(i);
    if (ch == '\\') {
      strResult += QLatin1Char('/');
      ++i;
      continue;
    }
    if (ch != '%' || i == nEnd - 1) {
      strResult += QLatin1Char(ch);
      ++i;
      continue;
    }
    const bool bWide = name.at(i + 1) == 'U';
    const int nFirstDigit = bWide ? i + 2 : i + 1;
    const int nDigits = bWide ? 4 : 2;
    bool bOk = false;
    const int nCode = nFirstDigit + nDigits > nEnd ? 0 : name.mid(nFirstDigit, nDigits).toInt(&bOk, 16);
    if (!bOk) {
      strResult += QLatin1Char('%');
      ++i;
      continue;
    }
    strResult += QChar(ushort(nCode));
    i = nFirstDigit + nDigits;
  }
  return strResult;
}

bool IsLineEnd(char ch)
{
  return ch == '\n' || ch == '\r';
}

bool EndsWithLineEnd(const QByteArray& text)
{
  return !text.isEmpty() && IsLineEnd(text.at(text.size() - 1));
}

// An INI file as its lines, each with its own line end (the last may have
// none), and the sections and keys found in them. The merge edits lines, so
// whatever it does not add or remove keeps its bytes: a value in another
// encoding, a comment, the layout.
struct IniText
{
  struct Key
  {
    QString strName;   // the name as the settings library reads it
    QString strFold;   // ... in lower case; empty for a line without a name
    int nFirst = 0;    // its lines, continuation lines included
    int nLast = 0;
    bool bUnfinished = false; // the text ends inside it, without a line end
    bool bLeftOpen = false;   // a quote in it runs on over a line end
  };
  struct Section
  {
    QString strName;
    int nLastLine = 0; // the header or the last line of its last key
    // The text ends inside it, or a quote left open in it runs on: it may
    // hold more keys than are read.
    bool bCut = false;
    QList<Key> keys;
  };

  explicit IniText(const QByteArray& text)
  {
    // "\r\n", "\n" and "\r" all end a line for the settings library.
    int nStart = 0;
    while (nStart < text.size()) {
      int nNext = nStart;
      while (nNext < text.size() && !IsLineEnd(text.at(nNext)))
        ++nNext;
      if (nNext < text.size())
        nNext += text.mid(nNext, 2) == "\r\n" ? 2 : 1;
      m_starts.append(nStart);
      lines.append(text.mid(nStart, nNext - nStart));
      nStart = nNext;
    }
    if (text.contains("\r\n"))
      m_eol = QByteArrayLiteral("\r\n");
    else if (!text.contains('\n') && text.contains('\r'))
      m_eol = QByteArrayLiteral("\r");
    else
      m_eol = QByteArrayLiteral("\n");

    // The settings library reads past a UTF-8 byte-order mark; so does the merge.
    int nPos = text.startsWith("\xef\xbb\xbf") ? 3 : 0;
    VNIniLine line;
    while (VNNextIniLine(text, nPos, &line)) {
      // A line takes in the file's lines up to the one whose line end ends it.
      const int nFirst = LineAt(line.nStart);
      const int nLast = LineAt(line.bAtEnd ? line.nEnd - 1 : line.nEnd);
      if (line.bAtEnd)
        m_closing = Closing(line);
      if (text.at(line.nStart) == '[') {
        const int nClose = text.indexOf(']', line.nStart);
        const int nNameEnd = nClose < 0 || nClose >= line.nEnd ? line.nEnd : nClose;
        Section section;
        section.strName = SectionName(text.mid(line.nStart + 1, nNameEnd - line.nStart - 1).trimmed());
        section.nLastLine = nLast;
        section.bCut = line.bAtEnd || line.nRunOn >= 0;
        sections.append(section);
        continue;
      }
      // Whatever the line was to be, its group ends inside it; a quote left
      // open over a line end takes the lines after it, keys and groups, into
      // the line: the group may hold more keys than are read.
      if ((line.bAtEnd || line.nRunOn >= 0) && !sections.isEmpty())
        sections.last().bCut = true;
      // The library skips a line without "=".
      if (line.nEquals < 0)
        continue;
      if (sections.isEmpty()) {
        // Keys before the first section belong to no merged group.
        Section general;
        general.nLastLine = -1;
        sections.append(general);
      }
      int nNameEnd = line.nEquals;
      while (nNameEnd > line.nStart && (text.at(nNameEnd - 1) == ' ' || text.at(nNameEnd - 1) == '\t'))
        --nNameEnd;
      Key key;
      key.strName = UnescapedName(text.mid(line.nStart, nNameEnd - line.nStart));
      key.strFold = key.strName.toLower();
      key.nFirst = nFirst;
      key.nLast = nLast;
      key.bUnfinished = line.bAtEnd;
      key.bLeftOpen = line.nRunOn >= 0;
      Section& section = sections.last();
      section.keys.append(key);
      section.nLastLine = nLast;
    }
    // A text that ends without a line end, or right after a group's header,
    // may have lost more of that group than is left.
    if (!sections.isEmpty() && (!EndsWithLineEnd(text) || sections.last().keys.isEmpty()))
      sections.last().bCut = true;
  }

  // A line without its line end.
  QByteArray Content(int nLine) const
  {
    QByteArray line = lines.at(nLine);
    while (EndsWithLineEnd(line))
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

  // What must follow the text before a line can be added after it, so that
  // the added line is not read as part of the text's last one: a quote left
  // open takes every line after it into its value, a backslash at the very
  // end takes the next line end. Closing them leaves that value as it reads.
  QByteArray ClosingText() const { return m_closing; }

  QList<QByteArray> lines;
  QList<Section> sections;

private:
  int LineAt(int nOffset) const
  {
    return int(std::upper_bound(m_starts.cbegin(), m_starts.cend(), nOffset) - m_starts.cbegin()) - 1;
  }

  QByteArray Closing(const VNIniLine& line) const
  {
    // A backslash before a line end joins the two lines; with an empty line
    // or the closing quote after it, it joins nothing.
    QByteArray closing = line.bEscape ? m_eol : QByteArray();
    if (line.bQuoted)
      closing += '"';
    else if (line.bEscape || line.bContinued)
      closing += m_eol;
    return closing;
  }

  static QString SectionName(const QByteArray& name)
  {
    if (qstricmp(name.constData(), "general") == 0)
      return QString();
    if (qstricmp(name.constData(), "%general") == 0)
      return QString::fromLatin1(name.mid(1));
    return UnescapedName(name);
  }

  QList<int> m_starts;
  QByteArray m_eol;
  QByteArray m_closing;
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
  // The keys that go and come, as "group/key".
  QStringList removedKeys;
  QStringList addedKeys;

  bool IsEmpty() const { return removed.isEmpty() && added.isEmpty() && appended.isEmpty(); }

  QByteArray Apply(const IniText& users) const
  {
    const QByteArray eol = users.Eol();
    QByteArray result;
    auto addLine = [&result, &eol](const QByteArray& line) {
      if (!result.isEmpty() && !EndsWithLineEnd(result))
        result += eol;
      result += line + eol;
    };
    const int nLast = users.lines.size() - 1;
    for (int i = 0; i <= nLast; ++i) {
      if (!removed.contains(i))
        result += users.lines.at(i);
      if (i == nLast && !removed.contains(i) && (added.contains(i) || !appended.isEmpty()))
        result += users.ClosingText();
      for (const QByteArray& line : added.value(i))
        addLine(line);
    }
    if (!appended.isEmpty() && !result.isEmpty()) {
      // A blank line before a new group, as the groups before it have.
      if (!EndsWithLineEnd(result))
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

  // A template cut short (a full disk, a failed copy) says nothing about
  // the keys after the cut: a group it lacks keeps every key, a group it
  // ends in loses none, and its unfinished last line is no value to copy.
  const QList<const IniText::Section*> confSections = conf.SectionsNamed(strGroup);
  if (confSections.isEmpty()) {
    qDebug() << "not in the template, kept: " << strGroup;
    return;
  }
  // The template's keys in their order; of a key written twice the settings
  // library reads the last.
  bool bConfCut = false;
  QStringList sltConfOrder;
  QHash<QString, IniText::Key> confKeys;
  for (const IniText::Section* section : confSections) {
    bConfCut = bConfCut || section->bCut;
    for (const IniText::Key& key : section->keys) {
      if (!Merged(key) || key.bUnfinished)
        continue;
      if (!confKeys.contains(key.strFold))
        sltConfOrder.append(key.strFold);
      confKeys.insert(key.strFold, key);
    }
  }

  // A group the template names without a key says nothing about the
  // user's keys, wherever it stands: it removes none.
  if (confKeys.isEmpty()) {
    qDebug() << "no keys in the template, kept: " << strGroup;
    return;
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
      } else if (!bConfCut) {
        for (int i = key.nFirst; i <= key.nLast; ++i)
          edit.removed.insert(i);
        edit.removedKeys.append(strGroup + QLatin1Char('/') + key.strName);
      }
      userKeys.insert(key.strFold);
    }
  }
  sltBoth.sort();
  qDebug() << "intersect: " << sltBoth;

  QList<QByteArray> newLines;
  for (const QString& strFold : qAsConst(sltConfOrder)) {
    if (userKeys.contains(strFold))
      continue;
    const IniText::Key& key = confKeys[strFold];
    // A value left open in the template (the settings library never writes a
    // line end inside quotes) is damaged: where it was meant to end is lost,
    // and copied it would take in every line after it in the users file.
    if (key.bLeftOpen) {
      qDebug() << "value left open in the template, not copied: " << strGroup + QLatin1Char('/') + key.strName;
      continue;
    }
    newLines += conf.KeyLines(key);
    edit.addedKeys.append(strGroup + QLatin1Char('/') + key.strName);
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

// Every key of an INI text with its value as the settings library reads
// them, the file opened as the client opens it: a private copy of exactly
// these bytes in strFolder, read with no text codec of its own.
bool LibraryReading(const QString& strFolder, const QByteArray& text, QVariantMap* pValues)
{
  QTemporaryFile file(strFolder + QStringLiteral("/.mergeconf.XXXXXX"));
  if (!file.open() || file.write(text) != text.size())
    return false;
  file.close();
  QSettings settings(file.fileName(), QSettings::IniFormat);
  if (settings.status() == QSettings::AccessError)
    return false;
  for (const QString& strKey : settings.allKeys())
    pValues->insert(strKey, settings.value(strKey));
  return true;
}

// The merge edits lines as it reads them; the result must read as the merge
// meant it: the keys it removed gone, those it added with the template's
// values, and every other key as the users file had it.
bool ReadsAsMerged(const QString& strFolder, const QByteArray& users, const QByteArray& conf, const QByteArray& merged,
                   const Edit& edit)
{
  QVariantMap before;
  QVariantMap confValues;
  QVariantMap after;
  if (!LibraryReading(strFolder, users, &before) || !LibraryReading(strFolder, conf, &confValues) ||
      !LibraryReading(strFolder, merged, &after))
    return false;
  QVariantMap expected = before;
  for (const QString& strKey : edit.removedKeys)
    expected.remove(strKey);
  for (const QString& strKey : edit.addedKeys)
    expected.insert(strKey, confValues.value(strKey));
  return after == expected;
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
    // Under the settings library's lock, as every other writer of the file:
    // a copy never lands between another program's read and its save.
    QLockFile lock(VNIniLockName(m_strUsers));
    if (lock.lock())
      QFile::copy(m_strTemplate, m_strUsers);
    qDebug() << "old conf: " << m_strUsers;
    return;
  }

  // Merged with an empty template, every transfer key of the user would go.
  // A template that holds none of the transfer groups (a failed copy, a full
  // disk, a file in another encoding) is no template to follow: the users
  // file stays as it is. The same for a users file that is not INI text.
  QByteArray confText;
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

  // Read, merged and written under the settings library's lock (the client
  // may already have opened the file; it waits for this program 5 s at
  // most): a save of the client or another program in between would be lost.
  QString strError;
  const bool bWritten = VNRewriteIniFile(m_strUsers, [this, &confText, &conf](QByteArray& usersText) {
    if (usersText.contains('\0')) {
      qDebug() << "users file unreadable, left alone: " << m_strUsers;
      return false;
    }
    // A value left open over its line end would hide the groups after it
    // from the merge, which would then add them again: it is ended at its
    // line first, as the client does before it opens the file.
    const bool bMended = VNMendIniText(usersText);

    qDebug() << "new conf: " << m_strTemplate;
    const IniText users(usersText);
    Edit edit;
    for (const char* pszGroup : kMergedGroups)
      MergeGroup(QString::fromLatin1(pszGroup), users, conf, edit);
    // Written only when something changed, so an up-to-date file keeps its bytes.
    if (edit.IsEmpty())
      return bMended;
    const QByteArray merged = edit.Apply(users);
    if (!ReadsAsMerged(QFileInfo(m_strUsers).absolutePath(), usersText, confText, merged, edit)) {
      qDebug() << "the merged users file would not read as merged, left alone: " << m_strUsers;
      return bMended;
    }
    usersText = merged;
    return true;
  }, &strError);
  if (!bWritten && !strError.isEmpty())
    qDebug() << "users file could not be merged: " << m_strUsers << strError;
}
