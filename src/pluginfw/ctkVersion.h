/*
 * Declares a version value that is either undefined or made of three numbers and an optional
 * qualifier. It has no setters, so a version changes only by assignment.
 */
#pragma once

#include "ctkPluginFramework_global.h"

#include <QString>

// A plugin version: major.minor.micro[.qualifier].
class CTK_PLUGINFW_EXPORT ctkVersion
{
public:
  // Gives an undefined version, whereas emptyVersion() gives a defined 0.0.0.
  ctkVersion();
  ctkVersion(unsigned int majorVersion, unsigned int minorVersion, unsigned int microVersion,
             const QString& qualifier = QString());
  explicit ctkVersion(const QString& version);

  static ctkVersion emptyVersion();
  static ctkVersion parseVersion(const QString& version);

  bool isUndefined() const;
  unsigned int getMajor() const;
  unsigned int getMinor() const;
  unsigned int getMicro() const;
  QString getQualifier() const;
  QString toString() const;

  // Negative, zero or positive as this version is lower, equal or higher.
  int compare(const ctkVersion& other) const;
  bool operator==(const ctkVersion& other) const;
  bool operator<(const ctkVersion& other) const;

private:
  unsigned int m_major = 0;
  unsigned int m_minor = 0;
  unsigned int m_micro = 0;
  QString m_qualifier;
  // Cleared by the text constructor only after each part was accepted.
  bool m_undefined = true;
};
