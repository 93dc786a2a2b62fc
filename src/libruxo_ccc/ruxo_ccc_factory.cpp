/*
 * Hands out controllers and copies of the factory itself, both made with new and not kept here, so
 * deleting them falls to the caller.
 */
#include "ruxo_ccc_factory.h"

#include "ruxo_ccc.h"

namespace RUXO_CCC {

RuxoCccFactory::RuxoCccFactory() = default;

RuxoCccFactory::RuxoCccFactory(const RuxoCccFactory&) = default;

RuxoCccFactory& RuxoCccFactory::operator=(const RuxoCccFactory&) = default;

RuxoCccFactory::~RuxoCccFactory() = default;

CCC* RuxoCccFactory::create()
{
  return new RuxoCcc();
}

CCCVirtualFactory* RuxoCccFactory::clone()
{
  return new RuxoCccFactory(*this);
}

} // namespace RUXO_CCC
