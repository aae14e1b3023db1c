#ifndef HELPER_H
#define HELPER_H

// The library's helper: helper(5L) converts to int and gives 2, unless a
// name of another file reaches the call.
int helper(int value);

#endif
