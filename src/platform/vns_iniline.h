#pragma once

#include <QByteArray>
#include <QVector>

// One line as the settings library's INI reader sees it, which is not always
// one line of the file: a line end inside quotes or right after a backslash
// goes on into the next line of the file, a ";" outside quotes ends it.
struct VNIniLine
{
  int nStart = 0;
  int nEnd = 0;            // past its last byte
  int nEquals = -1;        // its first "=" outside quotes
  bool bAtEnd = false;     // it runs to the end of the text, no line end closes it
  bool bQuoted = false;    // ... inside an open quote
  bool bEscape = false;    // ... with a backslash that has nothing left to escape
  bool bContinued = false; // ... with a line end that a backslash took into it
  // The first line end it takes in inside quotes (-1: none), and whether a
  // backslash before it took it in. The library never writes one there: it
  // is a quote that a hand or a cut left open.
  int nRunOn = -1;
  bool bRunOnEscaped = false;
};

// The next line from nPos, read as the settings library reads it: blanks
// before a line and whole-line comments (";" first) are skipped; a backslash
// takes the byte after it (two for a CR LF or LF CR pair), so "\\" at the end
// of a value continues nothing while a single "\" continues the line. A "#"
// means nothing to the library: "#a=1" is a key named "#a".
bool VNNextIniLine(const QByteArray& text, int& nPos, VNIniLine* pLine);

// Ends every quoted value that runs on over its line end at that line end,
// with its text up to there as its value: the settings library would read
// every line after it, section headers included, up to the next quote as
// part of that value, and a save would write them back inside it. A text
// that ends inside quotes right after a backslash is closed the same way,
// before anything is added after it. One pass, in time linear in the text,
// and a mended text needs no more mending. True when the text changed;
// pClosings, when given, receives where each closing starts in the mended
// text.
bool VNMendIniText(QByteArray& text, QVector<int>* pClosings = nullptr);
