#include "vns_configcheck.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

QString VNConfigCheck::Problem(const QString& strPath, bool bRequired)
{
  const QFileInfo info(strPath);
  if (!info.exists() && !info.isSymLink())
    return bRequired ? tr("is missing") : QString();
  if (info.isDir())
    return tr("is a folder, not a file");
  // A pipe or a device would block or never end; a link to nothing fails
  // the open below with the system's own reason.
  if (info.exists() && !info.isFile())
    return tr("is not a regular file");

  QFile file(strPath);
  if (!file.open(QIODevice::ReadOnly))
    return tr("cannot be read (%1)").arg(file.errorString());
  const QByteArray text = file.readAll();
  if (file.error() != QFileDevice::NoError)
    return tr("cannot be read (%1)").arg(file.errorString());
  // A byte-order mark alone holds nothing either.
  if ((text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text).trimmed().isEmpty())
    return tr("is empty");
  // A file system that lost the end of a write after a crash hands back
  // zeros in its place; the settings library would read them as one long
  // line and every key after them as missing.
  if (text.contains('\0'))
    return tr("holds bytes that are not text: it was not written to the end");
  // Whatever else a hand or a cut left in it, the settings library reads
  // every line it can and passes over the others, as it always did: such a
  // file starts the client.
  return QString();
}

QString VNConfigCheck::Message(const QString& strPath, const QString& strReason)
{
  return tr("The configuration file %1 %2.\n\nThe client cannot start without it. Reinstall the client, or put a "
            "working copy of this file in its place.")
      .arg(strPath, strReason);
}

int VNConfigCheck::Report(const QString& strPath, const QString& strReason)
{
  qCritical().noquote() << QStringLiteral("The configuration file %1 %2, the application will quit.")
                               .arg(strPath, strReason);
  QMessageBox box(QMessageBox::Critical, tr("The client cannot start"), Message(strPath, strReason),
                  QMessageBox::Ok);
  box.setObjectName(QStringLiteral("configurationError"));
  box.exec();
  return EXIT_CODE;
}
