/*
 * Exits 0 when debugOutput() gives 1, the variant read without NO_DEBUG_OUTPUT.
 */
#include "logging.h"

int main()
{
    return debugOutput() == 1 ? 0 : 1;
}
