/*
 * Stores the text a second time as UTF-8, so that what() can return a pointer that lives as long
 * as the exception.
 */
#include "ctkException.h"

ctkException::ctkException(const QString& msg)
  : m_message(msg), m_what(msg.toUtf8())
{
}

ctkException::~ctkException() noexcept = default;

QString ctkException::message() const
{
  return m_message;
}

const char* ctkException::what() const noexcept
{
  return m_what.constData();
}
