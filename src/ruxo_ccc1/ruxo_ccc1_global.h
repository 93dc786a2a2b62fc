/*
 * Exports the library's symbols while building it, and imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(RUXO_CCC1_LIBRARY)
#define RUXO_CCC1_EXPORT Q_DECL_EXPORT
#else
#define RUXO_CCC1_EXPORT Q_DECL_IMPORT
#endif
