#pragma once

#include <QString>

// A dropped scene survives a restart as one key of the users file below the
// account's scene group. The settings file takes "/" and "\" in a key as
// group separators, so the path is encoded: "/" becomes "|" and ":" becomes
// "@". Paths may hold "|", "@" and "%" themselves, so keys written now escape
// those (and "\") as %7C, %40, %25 and %5C first; keys without "%" come from
// older versions and decode as they always did.
class VNSceneRecord
{
public:
  static QString Key(const QString& strPath);
  static QString Path(const QString& strKey);
  // Whether the scene file exists (a drop or a restored record).
  static bool Exists(const QString& strPath);
};
