#pragma once

#include <QString>
#include <QVector>

#include <functional>

// Frame texts of a render job: "%1-%2x%3a%4" (start, end, step, frames per
// task), parts joined by ",". The builders write one part from their own
// numbers; frames typed in the arguments dialog are normalised into that
// form, and the frames to pre-render first are found among the ones they
// mark.
class VNFrameSettings
{
public:
  // The frames a text marks. Each part marks start, start + step, ... up to
  // its end; the parts are kept as ranges rather than one flag per frame
  // number, so a frame number near 2^31 costs no more than a small one.
  class Marks
  {
  public:
    // One more than the largest frame number the text mentioned, as the
    // number of flags a vector indexed by frame number would hold.
    qint64 size() const { return m_nSize; }
    bool isMarked(qint64 nFrame) const;
    bool isEmpty() const;
    // Marks nStart, nStart + nStep, ... up to nEnd; nStep must be above 0.
    void addRange(qint64 nStart, qint64 nEnd, qint64 nStep);
    void resize(qint64 nSize) { m_nSize = nSize; }
    void clear();

    // Nearest marked frames at or above, and at or below, nFrame; false
    // when there is none.
    bool nextMarked(qint64 nFrame, qint64& nFound) const;
    bool previousMarked(qint64 nFrame, qint64& nFound) const;

  private:
    struct Range
    {
      qint64 nStart;
      qint64 nLast; // the last marked frame, start + k * step
      qint64 nStep;
    };
    QVector<Range> m_ranges;
    qint64 m_nSize = 0;
  };

  using LogSink = std::function<void(const QString&)>;

  // "%1-%2x%3a%4".
  static QString FrameText(qint64 nStart, qint64 nEnd, qint64 nStep, qint64 nFramesPerTask);

  // Normalises typed frames in place: one field n becomes n-n with the given
  // step and frames per task, three fields s-e-t get the given frames per
  // task, four fields stay as typed; parts with two or five and more fields
  // are dropped, and so is a part whose step is 0 (it would never end). A
  // text without any part (only commas) becomes empty. The marks are filled
  // from the kept parts; with no part at all they stay as they came.
  static void ParseFrameSettings(Marks& marks, int nStep, int nFramesPerTask, QString& strText,
                                 const LogSink& log = LogSink());

  // First and last marked frames, and the marked frame nearest to their
  // middle (the upper one of two at the same distance). What is not found
  // keeps the value it came in with.
  static void FindPreRenderFrames(const Marks& marks, int& nFirst, int& nLast, int& nMiddle);

  // ParseFrameSettings on fresh marks, then FindPreRenderFrames on them.
  static void ParsePreRenderFrames(int& nFirst, int& nMiddle, int& nLast, int nStep, int nFramesPerTask,
                                   QString& strText, const LogSink& log = LogSink());
};
