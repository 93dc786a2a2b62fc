/*
 * Keeps two mutex-guarded sets of account-and-path keys, folders made and uploads begun, and
 * answers from both whether an upload can skip looking for a part.
 */
#include "vns_ftpuploadnotes.h"

#include <QMutexLocker>

QString VNFtpUploadNotes::Key(const QString& strAccount, const QString& strPath)
{
  // The line feed keeps the pair apart: without it "u1" with "2/a" and "u" with "12/a" would both
  // give "u12/a".
  return strAccount + QLatin1Char('\n') + strPath;
}

void VNFtpUploadNotes::FolderMade(const QString& strAccount, const QString& strFolder)
{
  QMutexLocker locker(&m_mutex);
  m_madeFolders.insert(Key(strAccount, strFolder));
}

bool VNFtpUploadNotes::WasFolderMade(const QString& strAccount, const QString& strFolder) const
{
  QMutexLocker locker(&m_mutex);
  return m_madeFolders.contains(Key(strAccount, strFolder));
}

void VNFtpUploadNotes::UploadStarted(const QString& strAccount, const QString& strTempName)
{
  QMutexLocker locker(&m_mutex);
  m_startedUploads.insert(Key(strAccount, strTempName));
}

void VNFtpUploadNotes::Renamed(const QString& strAccount, const QString& strTempName)
{
  QMutexLocker locker(&m_mutex);
  // Removing a name that was not noted does nothing.
  m_startedUploads.remove(Key(strAccount, strTempName));
}

bool VNFtpUploadNotes::StartsFresh(const QString& strAccount, const QString& strFolder,
                                   const QString& strTempName) const
{
  QMutexLocker locker(&m_mutex);
  // Both lookups share one lock, so no other thread's note falls between them. Paths match
  // exactly: "/a" noted and "/a/" asked gives false.
  return m_madeFolders.contains(Key(strAccount, strFolder)) &&
         !m_startedUploads.contains(Key(strAccount, strTempName));
}
