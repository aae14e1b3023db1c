#ifndef IMPL_H
#define IMPL_H

// Defined by the one file that owns it.
class Impl;

int implInA();
int implInB();

#endif
