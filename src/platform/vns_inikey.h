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
