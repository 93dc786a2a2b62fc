/*
 * Exports the library's symbols while it is being built and imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(RUXO_2_0_0_LIBRARY)
#define RUXO_2_0_0_EXPORT Q_DECL_EXPORT
#else
#define RUXO_2_0_0_EXPORT Q_DECL_IMPORT
#endif
