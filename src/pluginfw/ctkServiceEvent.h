/*
 * Declares the value that tells a listener what happened to which service.
 */
#pragma once

#include "ctkServiceReference.h"

#include <QDebug>
#include <QMetaType>

class CTK_PLUGINFW_EXPORT ctkServiceEvent
{
public:
  /* One bit each, so types can be combined in a mask: REGISTERED with UNREGISTERING gives 5. */
  enum Type {
    REGISTERED = 0x00000001,
    MODIFIED = 0x00000002,
    UNREGISTERING = 0x00000004,
    MODIFIED_ENDMATCH = 0x00000008
  };

  ctkServiceEvent();
  ctkServiceEvent(Type type, const ctkServiceReference& reference);

  bool isNull() const;
  ctkServiceReference getServiceReference() const;
  Type getType() const;

private:
  /* A default-constructed event also reads REGISTERED; isNull() tells it apart. */
  Type m_type = REGISTERED;
  ctkServiceReference m_reference;
};

Q_DECLARE_METATYPE(ctkServiceEvent)

CTK_PLUGINFW_EXPORT QDebug operator<<(QDebug dbg, ctkServiceEvent::Type type);
