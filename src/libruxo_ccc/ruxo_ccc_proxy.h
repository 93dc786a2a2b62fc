#pragma once

#include "ruxo_ccc_global.h"

#include <QObject>

namespace RUXO_CCC {

// Tells the owner of a connection that the peer asked it to pause or cancel.
// The signals come on the transport's thread as the command arrives; a
// receiver connected directly stops its task before a close that follows the
// command can break it.
class RUXO_CCC_EXPORT RuxoCccProxy : public QObject
{
  Q_OBJECT

public:
  RuxoCccProxy();
  ~RuxoCccProxy() override;

Q_SIGNALS:
  void sigPause();
  void sigCancel();
};

} // namespace RUXO_CCC
