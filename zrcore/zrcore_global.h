/*
 * Switches one macro between exporting symbols and importing them.
 */
#ifndef ZRCORE_GLOBAL_H
#define ZRCORE_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(ZRCORE_LIBRARY)
#define ZRCORE_EXPORT Q_DECL_EXPORT
#else
#define ZRCORE_EXPORT Q_DECL_IMPORT
#endif

#endif
