#ifndef ZRUNIQUEFD_H
#define ZRUNIQUEFD_H

#include <unistd.h>

namespace Zr {

// Owns a descriptor: closes it when replaced or at the end of its owner's
// life, unless handed on by moving it or with release().
class ZrUniqueFd
{
public:
    explicit ZrUniqueFd(int fd = -1) noexcept
        : m_fd(fd)
    {
    }
    ~ZrUniqueFd() { reset(); }
    ZrUniqueFd(const ZrUniqueFd&) = delete;
    ZrUniqueFd& operator=(const ZrUniqueFd&) = delete;
    ZrUniqueFd(ZrUniqueFd&& other) noexcept
        : m_fd(other.release())
    {
    }
    ZrUniqueFd& operator=(ZrUniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    int get() const noexcept { return m_fd; }
    bool isValid() const noexcept { return m_fd >= 0; }
    void reset(int fd = -1) noexcept
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release() noexcept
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
