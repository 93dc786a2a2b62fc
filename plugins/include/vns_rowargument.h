#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// A row's message is kept in English with its arguments apart, so that the
// window shows it in the language it shows now. An argument may be a text
// of its own with arguments ("%1 ... and %2 more"): it travels as one
// argument, its text and then each of its own arguments after a unit
// separator, and the window translates it as it translates the message.
namespace VNRowArgument {

inline QChar Separator()
{
  return QChar(0x1f);
}

inline QString Compose(const char* szText, const QStringList& sltArgs)
{
  QString strArgument = QLatin1String(szText);
  for (const QString& strArg : sltArgs)
    strArgument += Separator() + strArg;
  return strArgument;
}

inline QString Translated(const char* szContext, const QString& strArgument)
{
  if (!strArgument.contains(Separator()))
    return strArgument;
  const QStringList sltParts = strArgument.split(Separator());
  QString strText = QCoreApplication::translate(szContext, sltParts.first().toUtf8().constData());
  for (int i = 1; i < sltParts.size(); ++i)
    strText = strText.arg(sltParts.at(i));
  return strText;
}

} // namespace VNRowArgument
