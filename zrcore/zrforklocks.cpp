#include "zrforklocks.h"

#include "zrmadeonce.h"

#include <new>
#include <vector>

#include <pthread.h>

namespace Zr {

namespace {

struct Listed
{
    void* lock;
    bool (*tryTake)(void*);
    void (*take)(void*);
    void (*letGo)(void*);
};

template <typename Lock>
Listed listed(Lock& lock)
{
    return Listed{&lock, [](void* held) { return static_cast<Lock*>(held)->try_lock(); },
                  [](void* held) { static_cast<Lock*>(held)->lock(); },
                  [](void* held) { static_cast<Lock*>(held)->unlock(); }};
}

struct Lists
{
    std::vector<Listed> locks;
    std::vector<std::condition_variable*> waited;
    std::vector<void (*)()> childStarts;
};

// Held by a fork with the listed locks.
std::mutex listsLock;

void takeAll();
void letAllGo();
void startChild();

Lists& lists()
{
    static ZrMadeOnce<Lists> made;
    return made.get([] {
        ::pthread_atfork(&takeAll, &letAllGo, &startChild);
        return new Lists;
    });
}

// Never waits while it holds a lock, so that no order of taking them among
// the libraries' threads can hold it: it tries them all, and when one is
// busy lets the others go and waits until that one is free.
void takeAll()
{
    Lists& all = lists();
    for (;;) {
        listsLock.lock();
        size_t taken = 0;
        while (taken < all.locks.size() && all.locks[taken].tryTake(all.locks[taken].lock))
            ++taken;
        if (taken == all.locks.size())
            return;
        const Listed busy = all.locks[taken];
        while (taken > 0) {
            --taken;
            all.locks[taken].letGo(all.locks[taken].lock);
        }
        listsLock.unlock();
        busy.take(busy.lock);
        busy.letGo(busy.lock);
    }
}

void letAllGo()
{
    for (const Listed& held : lists().locks)
        held.letGo(held.lock);
    listsLock.unlock();
}

void startChild()
{
    Lists& all = lists();
    for (std::condition_variable* waited : all.waited)
        new (waited) std::condition_variable;
    for (void (*start)() : all.childStarts)
        start();
    letAllGo();
}

} // namespace

void ZrForkLocks::add(std::mutex& lock)
{
    Lists& all = lists();
    const std::lock_guard<std::mutex> locker(listsLock);
    all.locks.push_back(listed(lock));
}

void ZrForkLocks::add(QMutex& lock)
{
    Lists& all = lists();
    const std::lock_guard<std::mutex> locker(listsLock);
    all.locks.push_back(listed(lock));
}

void ZrForkLocks::add(std::condition_variable& waited)
{
    Lists& all = lists();
    const std::lock_guard<std::mutex> locker(listsLock);
    all.waited.push_back(&waited);
}

void ZrForkLocks::addChildStart(void (*start)())
{
    Lists& all = lists();
    const std::lock_guard<std::mutex> locker(listsLock);
    all.childStarts.push_back(start);
}

} // namespace Zr
