#pragma once

#include <QByteArray>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class QStringRef;

// The customised frame expression of the render arguments dialog: parts
// separated by ",", each a single frame "N", a stepped range "S-ExT" or a
// stepped range with frames per task "S-ExTaF", every number 1 to 4 digits.
class VNKRegExp : public QObject
{
  Q_OBJECT

public:
  // The most frames (as counted by the check) one expression may name.
  static constexpr int MAX_FRAME_COUNT = 1000;
  // The count gives a part (E - S) / T, one less than the frames of a range
  // and nothing for a range of one frame, so the frames themselves are
  // capped too: at what one range within the count names (0-1000x1), as
  // many as the range boxes let through.
  static constexpr int MAX_FRAMES = MAX_FRAME_COUNT + 1;

  VNKRegExp();

  // The check and the frame set of an expression given whole or in pieces
  // that cut no part, as far as it has been read.
  struct Scan
  {
    // The text held a non-empty part.
    bool bAnyPart = false;
    // A part was refused; the check stopped there, the set did not.
    bool bRejected = false;
    // The parts accepted before the refused one (or all).
    int nParts = 0;
    // The frame count the check reached.
    int nCount = 0;
    // The distinct frames of the accepted parts (and the refused one).
    int nFrames = 0;
    // The length of the frame set: one past the largest frame a part names.
    int nLength = 0;
    // Entry f is 1 when frame f is named; entries from nLength on are 0
    // (the array may be longer).
    QByteArray set;

    bool Valid() const { return bAnyPart && !bRejected; }
    QByteArray FrameSet() const { return set.left(nLength); }
  };

  // Sets *pbValid to whether the whole expression is acceptable and appends
  // each accepted part to *pLstParts, in input order; the list is never
  // cleared here. A rejected expression leaves the parts before the
  // rejected one in the list.
  void CheckCustomizeFrames(QString strFrames, QStringList* pLstParts, bool* pbValid);
  // The frame count the last check reached.
  int LastFrameCount() const { return m_nFrameCount; }

  // Adds the parts of a text to *pScan: the check on top of the count so
  // far, and every part's frames to the set.
  void AddText(const QChar* pText, int nSize, Scan* pScan) const;
  // The same on bytes below 0x80, where a line end ("\n") separates parts
  // as "," does.
  void AddAsciiLines(const char* pBytes, int nSize, Scan* pScan) const;

  // The fields of a part that has one of the three forms: 1, 3 or 4 numbers
  // in pFields; 0 for any other part.
  int SplitPart(const QStringRef& part, int* pFields) const;

  // The frame set of an expression: entry f is 1 when frame f is named.
  // Only parts of the three forms with a step of 1 or more add frames, so
  // the set never exceeds 10,000 entries whatever text it is given.
  QByteArray FrameSet(const QString& strFrames) const;
  // The first, middle and last frame of an expression's frame set; an
  // expression without frames writes none of the three.
  void PickFrames(int* pMiddle, int* pFirst, int* pLast, const QString& strFrames) const;
  // The same on a frame set already built.
  static void PickFrames(int* pMiddle, int* pFirst, int* pLast, const QByteArray& set);

  // Calls fnPart(nStart, nLength) for each non-empty part between
  // separators ("," and, with bLineEnds, "\n") until it returns false.
  template <class Char, class F>
  static void ForEachPart(const Char* pData, int nSize, bool bLineEnds, F fnPart)
  {
    int nStart = 0;
    for (int i = 0; i <= nSize; ++i) {
      if (i == nSize || pData[i] == Char(',') || (bLineEnds && pData[i] == Char('\n'))) {
        if (i > nStart && !fnPart(nStart, i - nStart))
          return;
        nStart = i + 1;
      }
    }
  }
  template <class F>
  static void ForEachPart(const QString& strText, F fnPart)
  {
    ForEachPart(reinterpret_cast<const ushort*>(strText.constData()), strText.size(), false, fnPart);
  }

private:
  // The patterns on a part with characters other than digits and
  // separators.
  int MatchPart(const QStringRef& part, int* pFields) const;
  // The one pass behind the check and the set: parts of digits and
  // separators only are read directly, any other part by MatchPart.
  // fnAccepted(nStart, nLength) for each accepted part; with bSet the
  // frames go to the set, and the pass goes on after a refused part.
  template <bool bSet, class Char, class F>
  void Add(const Char* pData, int nSize, bool bLineEnds, Scan* pScan, F fnAccepted) const;

  QRegularExpression m_rxSingle;
  QRegularExpression m_rxRange;
  QRegularExpression m_rxRangeTask;
  int m_nFrameCount = 0;
};
