/*
 * Pairs a service event type with a reference to the service concerned, and prints the type for
 * debugging.
 */
#include "ctkServiceEvent.h"

ctkServiceEvent::ctkServiceEvent() = default;

ctkServiceEvent::ctkServiceEvent(Type type, const ctkServiceReference& reference)
  : m_type(type), m_reference(reference)
{
}

bool ctkServiceEvent::isNull() const { return !m_reference; }
ctkServiceReference ctkServiceEvent::getServiceReference() const { return m_reference; }
ctkServiceEvent::Type ctkServiceEvent::getType() const { return m_type; }

QDebug operator<<(QDebug dbg, ctkServiceEvent::Type type)
{
  switch (type) {
  case ctkServiceEvent::REGISTERED: return dbg << "REGISTERED";
  case ctkServiceEvent::MODIFIED: return dbg << "MODIFIED";
  case ctkServiceEvent::UNREGISTERING: return dbg << "UNREGISTERING";
  case ctkServiceEvent::MODIFIED_ENDMATCH: return dbg << "MODIFIED_ENDMATCH";
  }
  // Reached by a value that is no single enumerator, such as 3 for REGISTERED and MODIFIED
  // together, which prints as its number.
  return dbg << "unknown service event type" << int(type);
}
