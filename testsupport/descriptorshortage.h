#ifndef DESCRIPTORSHORTAGE_H
#define DESCRIPTORSHORTAGE_H

#include <QList>

#include <sys/resource.h>

// While it lives, the process has only the given number of descriptors
// free: every other one its limit allows is taken, so that the next open
// after those fails with "Too many open files".
class DescriptorShortage
{
public:
    explicit DescriptorShortage(int free);
    ~DescriptorShortage();
    DescriptorShortage(const DescriptorShortage&) = delete;
    DescriptorShortage& operator=(const DescriptorShortage&) = delete;

    // Gives back the taken descriptors before the end of its life.
    void end();

private:
    QList<int> m_taken;
    rlimit m_previous{};
    bool m_limited = false;
};

#endif
