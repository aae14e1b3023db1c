#ifndef SHAPES_H
#define SHAPES_H

// What each file finds compiled on its own: the value 2. In a batch after
// a file that declares its own, a name below would give 1.
const int enumLimit = 2;
const int constLimit = 2;
const int privateLimit = 2;

template <typename T>
struct Box
{
    static int value() { return 2; }
};

template <typename T>
struct Holder
{
    explicit Holder(T value) : value(value) {}
    T value;
};

#endif
