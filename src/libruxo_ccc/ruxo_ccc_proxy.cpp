/*
 * Defines construction and destruction alone; Qt's moc generates the signal bodies.
 */
#include "ruxo_ccc_proxy.h"

namespace RUXO_CCC {

RuxoCccProxy::RuxoCccProxy() = default;

RuxoCccProxy::~RuxoCccProxy() = default;

} // namespace RUXO_CCC
