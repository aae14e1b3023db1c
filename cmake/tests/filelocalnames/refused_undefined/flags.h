/*
 * Defines FLAGS_ON once per translation unit: after an #undef, the guard keeps a second include
 * from restoring it.
 */
#ifndef FLAGS_H
#define FLAGS_H

#define FLAGS_ON 1

#endif
