/*
 * Makes ZRENGINE_EXPORT export symbols while ZRENGINE_LIBRARY is defined, and import them
 * otherwise.
 */
#ifndef ZRENGINE_GLOBAL_H
#define ZRENGINE_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(ZRENGINE_LIBRARY)
#define ZRENGINE_EXPORT Q_DECL_EXPORT
#else
#define ZRENGINE_EXPORT Q_DECL_IMPORT
#endif

#endif
