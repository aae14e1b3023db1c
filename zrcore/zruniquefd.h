#ifndef ZRUNIQUEFD_H
#define ZRUNIQUEFD_H

#include <unistd.h>

namespace Zr {

// Owns a descriptor: closes it when replaced or at the end of its owner's
// life, unless handed on with release().
class ZrUniqueFd
{
public:
    explicit ZrUniqueFd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~ZrUniqueFd() { reset(); }
    ZrUniqueFd(const ZrUniqueFd&) = delete;
    ZrUniqueFd& operator=(const ZrUniqueFd&) = delete;

    int fd() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

} // namespace Zr

#endif
