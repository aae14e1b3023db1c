/*
 * Exits 0 only when FLAGS_ON is still defined after flags.h is included.
 */
#include "flags.h"

int main()
{
#ifdef FLAGS_ON // refused
    return 0;
#else
    return 1;
#endif
}
