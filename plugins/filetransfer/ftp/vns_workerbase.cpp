/*
 * Supplies the worker base's constructor and an empty default job id.
 */
#include "vns_workerbase.h"

KWorkerBase::KWorkerBase(QObject* parent)
    : QObject(parent)
{
}

QString KWorkerBase::GetJobId()
{
  return QString();
}
