#ifndef ADDRESSSPACELIMIT_H
#define ADDRESSSPACELIMIT_H

#include <sys/resource.h>

// While it lives, the process may map only the given bytes more address
// space than it has now: a larger allocation fails as when memory runs out.
// Under AddressSanitizer only large allocations fail, and only with
// allocator_may_return_null=1 (otherwise it ends the process).
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(rlim_t moreBytes);
    ~AddressSpaceLimit();
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

    bool isSet() const { return m_set; }

private:
    rlimit m_previous{};
    bool m_set = false;
};

#endif
