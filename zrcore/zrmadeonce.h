#ifndef ZRMADEONCE_H
#define ZRMADEONCE_H

#include <QtGlobal>

#include <atomic>
#include <mutex>

namespace Zr {

// An object of the libraries' own static storage, made on first use and
// never destroyed: threads work, and the process end runs, while statics go.
// Kept in a function's static, which its constant initialisation leaves
// without a guard of its own. Made through the C library's once, whose
// forked child makes it again where one of its parent's threads was making
// it at the fork: a function's static guard would hold the child for ever.
template <typename T>
class ZrMadeOnce
{
public:
    constexpr ZrMadeOnce() = default;
    ZrMadeOnce(const ZrMadeOnce&) = delete;
    ZrMadeOnce& operator=(const ZrMadeOnce&) = delete;

    // make returns the new object; called once.
    template <typename Make>
    T& get(Make make)
    {
        T* const made = m_made.load(std::memory_order_acquire);
        if (Q_LIKELY(made))
            return *made;
        std::call_once(m_once, [&] { m_made.store(make(), std::memory_order_release); });
        return *m_made.load(std::memory_order_acquire);
    }

    T& get()
    {
        return get([] { return new T; });
    }

private:
    std::once_flag m_once;
    std::atomic<T*> m_made{nullptr};
};

} // namespace Zr

#endif
