/*
 * Exports the library's classes while it is being built and imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(RUXO_CCC_LIBRARY)
#define RUXO_CCC_EXPORT Q_DECL_EXPORT
#else
#define RUXO_CCC_EXPORT Q_DECL_IMPORT
#endif
