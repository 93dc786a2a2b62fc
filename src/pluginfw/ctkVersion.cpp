/*
 * Parses, prints and compares plugin versions. Text is split at the dots into up to three numbers
 * and a qualifier, and comparison goes through the same parts in that order. An undefined version
 * has zeros in its numbers and is told apart by a flag.
 */
#include "ctkVersion.h"

#include "ctkException.h"

#include <QStringList>

ctkVersion::ctkVersion() = default;

ctkVersion::ctkVersion(unsigned int majorVersion, unsigned int minorVersion, unsigned int microVersion,
                       const QString& qualifier)
  : m_major(majorVersion), m_minor(minorVersion), m_micro(microVersion), m_qualifier(qualifier),
    m_undefined(false)
{
}

ctkVersion::ctkVersion(const QString& version)
{
  const QString text = version.trimmed();
  // Blank text leaves the version undefined and does not throw.
  if (text.isEmpty())
    return;
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.size() > 4)
    throw ctkInvalidArgumentException(QStringLiteral("invalid version \"%1\"").arg(version));
  // Parts left out keep their 0, so "1.2" becomes 1.2.0; an empty or non-numeric part, as in
  // "1..2", throws.
  unsigned int* numbers[3] = {&m_major, &m_minor, &m_micro};
  for (int i = 0; i < parts.size() && i < 3; ++i) {
    bool ok = false;
    *numbers[i] = parts.at(i).toUInt(&ok);
    if (!ok)
      throw ctkInvalidArgumentException(QStringLiteral("invalid version \"%1\"").arg(version));
  }
  if (parts.size() == 4)
    m_qualifier = parts.at(3);
  m_undefined = false;
}

ctkVersion ctkVersion::emptyVersion()
{
  return ctkVersion(0, 0, 0);
}

ctkVersion ctkVersion::parseVersion(const QString& version)
{
  // Unlike the constructor, blank text gives a defined 0.0.0 here.
  if (version.trimmed().isEmpty())
    return emptyVersion();
  return ctkVersion(version);
}

bool ctkVersion::isUndefined() const { return m_undefined; }
unsigned int ctkVersion::getMajor() const { return m_major; }
unsigned int ctkVersion::getMinor() const { return m_minor; }
unsigned int ctkVersion::getMicro() const { return m_micro; }
QString ctkVersion::getQualifier() const { return m_qualifier; }

QString ctkVersion::toString() const
{
  if (m_undefined)
    return QStringLiteral("undefined");
  QString text = QStringLiteral("%1.%2.%3").arg(m_major).arg(m_minor).arg(m_micro);
  if (!m_qualifier.isEmpty())
    text += QLatin1Char('.') + m_qualifier;
  return text;
}

int ctkVersion::compare(const ctkVersion& other) const
{
  if (m_major != other.m_major)
    return m_major < other.m_major ? -1 : 1;
  if (m_minor != other.m_minor)
    return m_minor < other.m_minor ? -1 : 1;
  if (m_micro != other.m_micro)
    return m_micro < other.m_micro ? -1 : 1;
  // Qualifiers compare as text: "10" sorts before "9", and no qualifier sorts before any other.
  return m_qualifier.compare(other.m_qualifier);
}

bool ctkVersion::operator==(const ctkVersion& other) const
{
  // The flag counts here but not in compare(), so undefined and 0.0.0 are unequal although neither
  // is less.
  return m_undefined == other.m_undefined && compare(other) == 0;
}

bool ctkVersion::operator<(const ctkVersion& other) const
{
  return compare(other) < 0;
}
