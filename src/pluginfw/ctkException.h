#pragma once

#include "ctkPluginFramework_global.h"

#include <exception>
#include <QByteArray>
#include <QString>

// Base of every exception the plugin framework throws. Exceptions never cross
// a service interface; they only travel between the framework and its caller.
class CTK_PLUGINFW_EXPORT ctkException : public std::exception
{
public:
  explicit ctkException(const QString& msg);
  ~ctkException() noexcept override;

  QString message() const;
  const char* what() const noexcept override;

private:
  QString m_message;
  QByteArray m_what;
};

class CTK_PLUGINFW_EXPORT ctkRuntimeException : public ctkException
{
public:
  using ctkException::ctkException;
};

class CTK_PLUGINFW_EXPORT ctkInvalidArgumentException : public ctkRuntimeException
{
public:
  using ctkRuntimeException::ctkRuntimeException;
};

class CTK_PLUGINFW_EXPORT ctkIllegalStateException : public ctkRuntimeException
{
public:
  using ctkRuntimeException::ctkRuntimeException;
};
