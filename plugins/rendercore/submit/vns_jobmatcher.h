#pragma once

#include "vns_submitexchange.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

// Whether a job's details ("jobDatas" of the job-info answer) can be the
// job of one kind: the same scene file, and nothing the details show that
// differs from what the kind's request asked for, each list of names
// compared whole (every part once, in any order, never a prefix), frame
// lists as the frames they name, however spelt. A detail the service leaves
// empty decides nothing. sltOtherPools: pool ids the client knows that are
// not this kind's; a job shown in one of them is not the kind's.
//
// Made once for a kind and asked of each candidate: what the kind asked for
// is read once, however many jobs a search weighs.
class VNJobMatcher
{
public:
  VNJobMatcher(const VNSubmitExchange::Kind& kind, const QString& strRemoteScene,
               const QStringList& sltOtherPools = QStringList());

  bool Matches(const QVariantMap& mapDetail) const;

  // Frames start, start + step, ... up to last.
  struct Progression
  {
    qint64 nStart;
    qint64 nLast;
    qint64 nStep;
  };

private:
  bool FramesMatch(const QString& strFrames) const;

  QString m_strRemoteScene;
  QStringList m_sltOtherPools;
  QString m_strPool;
  QString m_strGpus;
  QList<QStringList> m_layerGroups;
  QList<QStringList> m_cameraGroups;
  QList<QStringList> m_rendererGroups;
  // The kind's frame lists as frames (when every one reads so), and as
  // text without spaces for details that do not read as frames.
  bool m_bAnyFrames = false;
  bool m_bFramesRead = false;
  QVector<Progression> m_vecFrames;
  QList<QStringList> m_frameGroups;
};
