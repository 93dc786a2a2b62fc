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

  VNKRegExp();

  // Sets *pbValid to whether the whole expression is acceptable and appends
  // each accepted part to *pLstParts, in input order; the list is never
  // cleared here. A rejected expression leaves the parts before the
  // rejected one in the list.
  void CheckCustomizeFrames(QString strFrames, QStringList* pLstParts, bool* pbValid);
  // The same check without copying the parts: *pnParts is the number of
  // accepted parts and the result the length of the text they lie in (up to
  // the end of the last accepted part).
  int CheckFrames(const QString& strFrames, int* pnParts, bool* pbValid);
  // The frame count the last check reached.
  int LastFrameCount() const { return m_nFrameCount; }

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

  // Calls fnPart(nStart, nLength) for each non-empty part between commas
  // until it returns false.
  template <class F>
  static void ForEachPart(const QString& strText, F fnPart)
  {
    const QChar* pData = strText.constData();
    const int nSize = strText.size();
    int nStart = 0;
    for (int i = 0; i <= nSize; ++i) {
      if (i == nSize || pData[i] == QLatin1Char(',')) {
        if (i > nStart && !fnPart(nStart, i - nStart))
          return;
        nStart = i + 1;
      }
    }
  }

private:
  // The check: fnAccepted(nStart, nLength) for each accepted part.
  template <class F>
  bool Check(const QString& strFrames, F fnAccepted);

  QRegularExpression m_rxSingle;
  QRegularExpression m_rxRange;
  QRegularExpression m_rxRangeTask;
  int m_nFrameCount = 0;
};
