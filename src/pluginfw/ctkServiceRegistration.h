/*
 * Declares the handle for managing a registered service; apart from the bool test, its methods
 * throw when the service is unregistered.
 */
#pragma once

#include "ctkServiceReference.h"

class CTK_PLUGINFW_EXPORT ctkServiceRegistration
{
public:
  ctkServiceRegistration();
  explicit ctkServiceRegistration(QSharedPointer<ctkServiceRegistrationPrivate> registration);

  operator bool() const;
  ctkServiceReference getReference() const;
  void setProperties(const ctkDictionary& properties);
  void unregister();

private:
  QSharedPointer<ctkServiceRegistrationPrivate> d;
};
