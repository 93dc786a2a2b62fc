#pragma once

#include "ruxo_ccc_global.h"

#include <udt/ccc.h>

namespace RUXO_CCC {

// Makes one RuxoCcc for every UDT socket it is set on (option UDT_CC).
class RUXO_CCC_EXPORT RuxoCccFactory : public CCCVirtualFactory
{
public:
  RuxoCccFactory();
  RuxoCccFactory(const RuxoCccFactory& other);
  RuxoCccFactory& operator=(const RuxoCccFactory& other);
  ~RuxoCccFactory() override;

  CCC* create() override;
  CCCVirtualFactory* clone() override;
};

} // namespace RUXO_CCC
