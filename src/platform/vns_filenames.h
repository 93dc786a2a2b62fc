#pragma once

#include <QString>

// Where the client names a ".dll" it means a shared library with the same base
// name and this platform's suffix; where it names an ".exe", a program without one.
#define VN_LIBRARY_SUFFIX ".so"
#define VN_PROGRAM_SUFFIX ""

inline QString VNLibraryFileName(const QString& strBaseName)
{
  return strBaseName + QStringLiteral(VN_LIBRARY_SUFFIX);
}

inline QString VNProgramFileName(const QString& strBaseName)
{
  return strBaseName + QStringLiteral(VN_PROGRAM_SUFFIX);
}
