/*
 * Exports the library's symbols while RUXO_BASE_LIBRARY is defined, otherwise imports them.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(RUXO_BASE_LIBRARY)
#define RUXO_BASE_EXPORT Q_DECL_EXPORT
#else
#define RUXO_BASE_EXPORT Q_DECL_IMPORT
#endif
