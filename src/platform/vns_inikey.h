#pragma once

#include <QString>

class QSettings;

// The client's INI files spell some keys in more than one case for one value
// ("enableRendertimeout" and "enablerendertimeout"), written by programs that
// relied on Windows matching them alike. The spelling already stored in the
// file for strKey ("group/key", relative to the object's current group),
// matched without regard to case; strKey itself when the file holds none.
// Read and write through it so that every spelling reaches one value.
QString VNIniKey(const QSettings& settings, const QString& strKey);

// The same for many keys written together, with one pass over the file's keys
// however many are asked (a file of many records makes a pass per key
// quadratic). A key of the list that the file lacks counts as stored for the
// keys after it, as when each is written in turn.
QStringList VNIniKeys(const QSettings& settings, const QStringList& sltKeys);
