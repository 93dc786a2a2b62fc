/*
 * Gives the owner of a service its handle to change or withdraw it, with the work done by the
 * framework context. Copies share one registration object, so its available flag counts for them
 * all.
 */
#include "ctkServiceRegistration.h"

#include "ctkException.h"
#include "ctkPluginFrameworkContext_p.h"
#include "ctkServiceRegistrationPrivate_p.h"

ctkServiceRegistration::ctkServiceRegistration() = default;

ctkServiceRegistration::ctkServiceRegistration(QSharedPointer<ctkServiceRegistrationPrivate> registration)
  : d(registration)
{
}

ctkServiceRegistration::operator bool() const
{
  return !d.isNull();
}

ctkServiceReference ctkServiceRegistration::getReference() const
{
  // The pointer is tested first because a default-constructed registration has no flag to read;
  // both cases throw.
  if (!d || !d->available)
    throw ctkIllegalStateException(QStringLiteral("Service is unregistered"));
  return ctkServiceReference(d);
}

void ctkServiceRegistration::setProperties(const ctkDictionary& properties)
{
  if (!d || !d->available)
    throw ctkIllegalStateException(QStringLiteral("Service is unregistered"));
  d->framework->setServiceProperties(d, properties);
}

void ctkServiceRegistration::unregister()
{
  if (!d || !d->available)
    throw ctkIllegalStateException(QStringLiteral("Service is unregistered"));
  // The flag is not touched here; a repeated call throws once it has become false.
  d->framework->unregisterService(d);
}
