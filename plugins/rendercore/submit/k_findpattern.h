#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct pcre2_real_code_8;

// The search's regular expression, compiled once per search and shared
// read-only by the pool threads. It matches UTF-8 bytes where they lie (a
// mapping of the file), with the Perl-compatible syntax the search has
// always taken. Bytes that are not valid UTF-8 never match and never end a
// search early.
class KFindPattern
{
public:
  explicit KFindPattern(const QString& strPattern);
  ~KFindPattern();
  KFindPattern(const KFindPattern&) = delete;
  KFindPattern& operator=(const KFindPattern&) = delete;

  bool isValid() const { return m_pCode != nullptr; }
  QString errorString() const { return m_strError; }
  // The bytes that every match holds, which the search finds first and
  // runs the pattern only around; empty where the pattern's text does not
  // prove them (and a bound on a match's length).
  QByteArray requiredLiteral() const { return m_literal; }

  // Scans pData from its start as one text and appends the first capture
  // group (an empty text for a pattern without a group) of every match that
  // starts in [nOwnFrom, nOwnTo). Matches that start earlier are stepped
  // over whole, so that the scan keeps the same course as one over the
  // text before it; after an empty match the scan moves on by a character.
  void search(const char* pData, qint64 nLength, qint64 nOwnFrom, qint64 nOwnTo, QStringList& results) const;

private:
  pcre2_real_code_8* m_pCode = nullptr;
  quint32 m_nCaptures = 0;
  QString m_strError;
  QByteArray m_literal;
  // How far before a hit of the literal a match can start.
  qint64 m_nReach = 0;
  // The literal's byte that is sought first.
  int m_nRare = 0;
};
