#ifndef UNPRIVILEGEDFILEACCESS_H
#define UNPRIVILEGEDFILEACCESS_H

// While it lives, the calling thread opens files as an ordinary user, so a
// file without read permission is refused even when the tests run as root.
// A thread started meanwhile would keep that user: start none.
class UnprivilegedFileAccess
{
public:
    UnprivilegedFileAccess();
    ~UnprivilegedFileAccess();
    UnprivilegedFileAccess(const UnprivilegedFileAccess&) = delete;
    UnprivilegedFileAccess& operator=(const UnprivilegedFileAccess&) = delete;

private:
    int m_previousUser = -1;
    int m_previousGroup = -1;
};

#endif
