#pragma once

#include <QString>
#include <QStringList>

// What a download into a partial file P keeps beside it while P is not yet
// whole. The transfer paths write them; whoever removes or moves P takes
// them along.
namespace VNPartialFiles {

// The identity of the server's file that P continues: its size and its
// modification time as the server gives them, one per line. A part is only
// continued while the server's file still has both.
inline QString SourceFile(const QString& strPartial)
{
  return strPartial + QStringLiteral(".source");
}

// The RUXO transfer's own temporary file of P: it writes there and renames
// it to P once whole.
inline QString RuxoCache(const QString& strPartial)
{
  return strPartial + QStringLiteral(".RUXO.cache");
}

// P's companions, the files above.
inline QStringList Companions(const QString& strPartial)
{
  return {SourceFile(strPartial), RuxoCache(strPartial)};
}

} // namespace VNPartialFiles
