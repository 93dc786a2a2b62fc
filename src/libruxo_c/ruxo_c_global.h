/*
 * Marks symbols for export when RUXO_C_LIBRARY is defined, and for import otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(RUXO_C_LIBRARY)
#define RUXO_C_EXPORT Q_DECL_EXPORT
#else
#define RUXO_C_EXPORT Q_DECL_IMPORT
#endif
