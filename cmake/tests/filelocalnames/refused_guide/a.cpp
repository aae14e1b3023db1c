/*
 * Makes an int argument deduce a long: Holder(5) becomes Holder<long>.
 */
#include "shapes.h"

Holder(int) -> Holder<long>; // refused
