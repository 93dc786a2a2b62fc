#pragma once

#include <QString>

// The identifier a submit worker's request carries and the service's answer
// echoes, so that each answer is told from the others of the same scene:
// a submit's "<kind>:<send>" ("CPU:3"), a job-list page's
// "<word>:<search>:<request>" and a job's details' "<word>:<search>:<job>".
// A job id is the service's own text and may hold ':' itself: everything
// after the second ':' is taken whole.
class VNSubmitIdentifier
{
public:
  QString strWord;  // the kind, or the word of the search's requests
  int nNumber = 0;  // the send number, or the search's round
  QString strLast;  // the request's number or the job id; empty for a submit

  static QString Compose(const QString& strWord, int nNumber);
  static QString Compose(const QString& strWord, int nNumber, const QString& strLast);
  static VNSubmitIdentifier Parse(const QString& strIdentifier);
};
