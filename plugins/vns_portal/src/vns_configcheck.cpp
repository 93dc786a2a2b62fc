#include "vns_configcheck.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// A line the settings library reads as a comment, a group or a key with its
// value.
bool LastLineWhole(const QByteArray& line)
{
  if (line.startsWith(';'))
    return true;
  if (line.startsWith('['))
    return line.contains(']');
  return line.indexOf('=') > 0;
}

} // namespace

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
  if (text.trimmed().isEmpty())
    return tr("is empty");
  // A file system that lost the end of a write after a crash hands back
  // zeros in its place; the settings library would read them as one long
  // line and every key after them as missing.
  if (text.contains('\0'))
    return tr("holds bytes that are not text: it was not written to the end");
  // A file cut off by a full disk ends inside a line. A last line without
  // its line end is still whole when it reads as an entry: a file edited by
  // hand and saved without a final line end must not keep the client from
  // starting.
  const int nLastEnd = std::max(text.lastIndexOf('\n'), text.lastIndexOf('\r'));
  const QByteArray last = text.mid(nLastEnd + 1).trimmed();
  if (!last.isEmpty() && !LastLineWhole(last))
    return tr("ends in the middle of a line: it was not written to the end");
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
