/*
 * Marks classes as exported while the library builds, imported otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(VNS_COMMONFRAMEWORK_LIBRARY)
#  define VNS_COMMONFRAMEWORK_EXPORT Q_DECL_EXPORT
#else
#  define VNS_COMMONFRAMEWORK_EXPORT Q_DECL_IMPORT
#endif
