#pragma once

#include <QChar>
#include <QString>
#include <QVector>

// Whether an account name that a service reply hands us may name the
// account's group of the users file ("vns.account.%1"). Qt's settings read
// "/" and "\\" as group separators and merge doubled ones, so "bob/" would
// read and write account bob's keys; an empty name would file every such
// login under one nameless group. Control characters and names of more than
// 256 characters are no account name either.
inline bool VNIsUsableAccountName(const QString& strName)
{
  const int nLimit = 256;
  // Each character takes one or two UTF-16 units.
  if (strName.isEmpty() || strName.size() > 2 * nLimit || strName.toUcs4().size() > nLimit)
    return false;
  for (const QChar ch : strName) {
    if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.category() == QChar::Other_Control)
      return false;
  }
  return true;
}
