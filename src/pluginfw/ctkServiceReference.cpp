/*
 * Reads a service's properties and plugin through the registration object that copies of a
 * reference share.
 */
#include "ctkServiceReference.h"

#include "ctkPlugin.h"
#include "ctkServiceRegistrationPrivate_p.h"

ctkServiceReference::ctkServiceReference() = default;

ctkServiceReference::ctkServiceReference(QSharedPointer<ctkServiceRegistrationPrivate> registration)
  : d(registration)
{
}

ctkServiceReference::operator bool() const
{
  return !d.isNull();
}

QVariant ctkServiceReference::getProperty(const QString& key) const
{
  // Does not look at available, so properties can still be read after the service was
  // unregistered.
  return d ? d->properties.value(key) : QVariant();
}

QStringList ctkServiceReference::getPropertyKeys() const
{
  return d ? d->properties.keys() : QStringList();
}

QSharedPointer<ctkPlugin> ctkServiceReference::getPlugin() const
{
  if (!d || !d->available)
    return QSharedPointer<ctkPlugin>();
  // Null as well when the plugin object is already gone, since the registration holds it weakly.
  return d->plugin.toStrongRef();
}

bool ctkServiceReference::operator==(const ctkServiceReference& other) const
{
  return d == other.d;
}

bool ctkServiceReference::operator<(const ctkServiceReference& other) const
{
  // Service ids count up from 1, so an invalid reference, taken as -1, sorts before registered
  // services.
  const long mine = d ? d->id : -1;
  const long theirs = other.d ? other.d->id : -1;
  return mine < theirs;
}

uint qHash(const ctkServiceReference& reference, uint seed)
{
  // Hashes the pointer that operator== compares, so equal references get equal hashes.
  return ::qHash(static_cast<const void*>(reference.d.data()), seed);
}
