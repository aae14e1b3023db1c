/*
 * Declares names that a.cpp defines; ~Thing() belongs there because unique_ptr needs Private
 * complete to delete it.
 */
#ifndef ACCEPTED_H
#define ACCEPTED_H

#include <memory>

namespace Zr {

class Thing
{
public:
    Thing();
    ~Thing();
    int value() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

struct Settings;
inline int twice(int value);
template <typename T> T largest(T a, T b);

} // namespace Zr

extern "C" int acceptedC(int value);

#endif
