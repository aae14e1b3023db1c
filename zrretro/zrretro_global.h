/*
 * Marks symbols for export if ZRRETRO_LIBRARY is defined, otherwise for import.
 */
#ifndef ZRRETRO_GLOBAL_H
#define ZRRETRO_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(ZRRETRO_LIBRARY)
#define ZRRETRO_EXPORT Q_DECL_EXPORT
#else
#define ZRRETRO_EXPORT Q_DECL_IMPORT
#endif

#endif
