#pragma once

#include <QMutex>
#include <QSet>
#include <QString>

// What the sessions of one upload queue learnt from the server during this
// run, for each account on each server: the folders a session made (the
// server answered MKD with success, so they were empty then), and the
// temporary names of uploads that started and have not been renamed yet
// (they may hold a part on the server). An upload into a folder made this
// run, under a temporary name that no attempt of this run left, cannot find
// a part to continue: it skips the size question and sends from the start.
// Any other folder's contents are unknown, so its uploads ask as before.
// Thread-safe: every worker of the queue asks and tells on its own thread.
class VNFtpUploadNotes
{
public:
  // strAccount names the server and the account ("host:port user").
  void FolderMade(const QString& strAccount, const QString& strFolder);
  bool WasFolderMade(const QString& strAccount, const QString& strFolder) const;
  // Called before the transfer line goes out; Renamed once the upload is at
  // its destination.
  void UploadStarted(const QString& strAccount, const QString& strTempName);
  void Renamed(const QString& strAccount, const QString& strTempName);
  // Whether the upload under strTempName into strFolder starts on nothing.
  bool StartsFresh(const QString& strAccount, const QString& strFolder, const QString& strTempName) const;

private:
  static QString Key(const QString& strAccount, const QString& strPath);

  // Guards both sets.
  mutable QMutex m_mutex;
  QSet<QString> m_madeFolders;
  QSet<QString> m_startedUploads;
};
