#pragma once

#include <QString>

// A dropped scene survives a restart as one key of the users file below the
// account's scene group. The settings file takes "/" and "\" in a key as
// group separators, so the path is encoded: "/" becomes "|" and ":" becomes
// "@". Paths may hold "|", "@" and "%" themselves, so keys escape those (and
// "\") as %25, %7c, %40 and %5c first; keys without "%" come from older
// versions and decode as they always did.
//
// The settings library finds keys without regard to case, while scene paths
// here are case-sensitive: every character that case folding changes (every
// capital letter among them) is written as %u and four hex digits, so no two
// paths share a key. Keys of earlier versions (capitals as they are) still
// decode; Current tells them apart, so that they can be moved to the key of
// this version.
class VNSceneRecord
{
public:
  static QString Key(const QString& strPath);
  static QString Path(const QString& strKey);
  // Whether strKey is the key this version writes for its path.
  static bool Current(const QString& strKey);
  // Whether the scene file exists (a drop or a restored record).
  static bool Exists(const QString& strPath);
};
