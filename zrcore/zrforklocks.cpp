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

// Taken last by a fork: nobody takes a listed lock while holding it.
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

// Never waits for one lock while it holds another, so that no order of
// taking them among the libraries' threads can hold it: it waits for a busy
// one alone, keeps it, and tries the others again.
void takeAll()
{
    Lists& all = lists();
    Listed waitedFor{nullptr, nullptr, nullptr, nullptr};
    for (;;) {
        listsLock.lock();
        size_t busy = all.locks.size();
        for (size_t at = 0; at < all.locks.size() && busy == all.locks.size(); ++at) {
            if (all.locks[at].lock != waitedFor.lock && !all.locks[at].tryTake(all.locks[at].lock))
                busy = at;
        }
        if (busy == all.locks.size())
            return;
        for (size_t at = 0; at < busy; ++at) {
            if (all.locks[at].lock != waitedFor.lock)
                all.locks[at].letGo(all.locks[at].lock);
        }
        if (waitedFor.lock)
            waitedFor.letGo(waitedFor.lock);
        waitedFor = all.locks[busy];
        listsLock.unlock();
        waitedFor.take(waitedFor.lock);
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
