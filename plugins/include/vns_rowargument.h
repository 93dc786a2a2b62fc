#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// A row's message is kept in English with its arguments apart, so that the
// window shows it in the language it shows now. An argument may be a text
// of its own with arguments ("%1 ... and %2 more"): it travels as one
// argument, its text and then each of its own arguments after a unit
// separator, and the window translates it as it translates the message.
// A text whose words follow a number ("%n minute(s)") carries the number
// after a record separator behind its text: the translation picks the form
// the number asks for, which a plain "%1 minutes" cannot.
namespace VNRowArgument {

inline QChar Separator()
{
  return QChar(0x1f);
}

inline QChar CountSeparator()
{
  return QChar(0x1e);
}

inline QString Compose(const char* szText, const QStringList& sltArgs)
{
  QString strArgument = QLatin1String(szText);
  for (const QString& strArg : sltArgs)
    strArgument += Separator() + strArg;
  return strArgument;
}

inline QString ComposeCounted(const char* szText, int nCount, const QStringList& sltArgs = QStringList())
{
  QString strArgument = QLatin1String(szText) + CountSeparator() + QString::number(nCount);
  for (const QString& strArg : sltArgs)
    strArgument += Separator() + strArg;
  return strArgument;
}

inline QString Translated(const char* szContext, const QString& strArgument)
{
  if (!strArgument.contains(Separator()) && !strArgument.contains(CountSeparator()))
    return strArgument;
  const QStringList sltParts = strArgument.split(Separator());
  QString strSource = sltParts.first();
  int nCount = -1;
  if (const int nMark = strSource.indexOf(CountSeparator()); nMark >= 0) {
    nCount = strSource.mid(nMark + 1).toInt();
    strSource.truncate(nMark);
  }
  QString strText = QCoreApplication::translate(szContext, strSource.toUtf8().constData(), nullptr, nCount);
  for (int i = 1; i < sltParts.size(); ++i)
    strText = strText.arg(sltParts.at(i));
  return strText;
}

} // namespace VNRowArgument
