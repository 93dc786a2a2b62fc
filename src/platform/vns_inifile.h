#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;
class QSettings;

// Qt keeps one in-memory copy of an INI file, unsaved changes included, for
// all QSettings objects of a process that open it by the same absolute name,
// and a sync() of any of them (a constructor syncs too) saves the changes of
// all. The program folder's lower-case links give one file several names
// ("data/com.vns.users.ini", "Data/com.vns.users.ini"); by the name returned
// here every object of the file shares that copy, sees the others' writes at
// once and saves them together. A file that does not exist yet keeps its name
// below its folder's resolved name.
QString VNIniFileName(const QString& strPath);

// An INI object on that shared name, with the UTF-8 text the client's INI
// files are written in. The file is mended first (VNMendIniFile).
QSettings* VNOpenIni(const QString& strPath, QObject* parent = nullptr);

// The lock file that the settings library takes around every save of the
// INI file strPath, in this process or another: "<file>.lock" beside the
// name VNIniFileName gives the file.
QString VNIniLockName(const QString& strPath);

// Replaces an INI file with what edit makes of its bytes, as the settings
// library saves it: under its lock (VNIniLockName) from the read to the
// write, so that no save of another object or program falls in between and
// is lost, and replaced whole, keeping the file's permissions, so that a
// kill leaves the file as it was or as written, never half of it. edit
// returns false to leave the file as it is. True when the file was written;
// when it was not for a fault, *pError says which.
bool VNRewriteIniFile(const QString& strPath, const std::function<bool(QByteArray&)>& edit,
                      QString* pError = nullptr);

// For tests: called with the file's name under the lock between every
// rewrite's read and its write, where another writer's save would be lost
// without the lock. An empty function removes it.
void VNSetIniRewriteProbe(const std::function<void(const QString&)>& probe);

// Ends every quoted value of the file that runs on over its line end at that
// line end (VNMendIniText), and writes the file back by VNRewriteIniFile when
// one did: the settings library would read the sections after such a value
// as part of it, and its next save would keep them only as that value's text.
// True when the file was mended.
bool VNMendIniFile(const QString& strPath);

// Saves now. The object's first write also queued a save of its own for the
// next event-loop pass: dropped, since by then the shared copy may hold later
// writes of other objects, which would be saved apart from their own save.
void VNSaveIni(QSettings& settings);
