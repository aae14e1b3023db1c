/*
 * Marks symbols exported while the library is built, imported everywhere else.
 */
#ifndef ZREXTRAS_GLOBAL_H
#define ZREXTRAS_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(ZREXTRAS_LIBRARY)
#define ZREXTRAS_EXPORT Q_DECL_EXPORT
#else
#define ZREXTRAS_EXPORT Q_DECL_IMPORT
#endif

#endif
