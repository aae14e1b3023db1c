#ifndef DESCRIPTORLIMIT_H
#define DESCRIPTORLIMIT_H

#include <vector>

#include <sys/resource.h>

// While it lives, this process may open only spare descriptors more than
// it holds now (RLIMIT_NOFILE lowered to match), so a class that holds one
// descriptor per thing it meets runs short soon. Start no thread that opens
// files meanwhile.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(int spare);
    ~DescriptorLimit();
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    bool isSet() const { return m_set; }
    // Takes every descriptor left but free, as other code of the process
    // would; they are given back by giveBack() or with this object.
    void takeAllBut(int free);
    void giveBack();

private:
    rlimit m_previous{};
    bool m_set = false;
    std::vector<int> m_taken;
};

#endif
