#include "zrprocessend.h"

#include "zrforklocks.h"
#include "zrloggedlocker.h"
#include "zrmadeonce.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Zr {

namespace {

using Clock = std::chrono::steady_clock;

// A program that stops while something never returns is told to wait no longer.
constexpr std::chrono::milliseconds bound{10000};

// More places of the code making work than the libraries have.
constexpr size_t knownPlaces = 256;

// Where a place is looked up first among those whose work ended.
size_t placeHash(const void* place)
{
    return size_t((quint64(reinterpret_cast<quintptr>(place)) * 0x9E3779B97F4A7C15ULL) >> 55);
}

void endProcess();

// Whether the end forces a barrier on every thread once it set endBegun: a
// thread's slot then needs none of its own.
std::atomic<bool> slotsUsable{false};

// The places whose work ended, set under the end's lock and looked up
// without it: twice the places, so that a lookup meets an empty entry soon.
// Made before any code runs, and left as it is.
std::array<std::atomic<const void*>, 2 * knownPlaces> placesEnded{};

// Whether work made at the place ended before: a place, once entered, stays.
bool endedAt(const void* place)
{
    for (size_t at = placeHash(place);; at = (at + 1) % placesEnded.size()) {
        const void* const entered = placesEnded[at].load(std::memory_order_acquire);
        if (entered == place || !entered)
            return entered == place;
    }
}

// Whether the object lies in a loaded object's segments: its destructor, if
// any, is an exit handler.
bool inStaticStorage(const void* object)
{
    Dl_info info;
    return ::dladdr(object, &info) != 0;
}

// Whether the object lies in the program's own segments, which only the end
// of the process destroys: a library's go as it is unloaded too.
bool inProgramStorage(const void* object)
{
    struct Search
    {
        quintptr address;
        bool found;
    } search{reinterpret_cast<quintptr>(object), false};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            Search& search = *static_cast<Search*>(data);
            for (int at = 0; at < info->dlpi_phnum; ++at) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[at];
                if (segment.p_type == PT_LOAD && search.address - (info->dlpi_addr + segment.p_vaddr) < segment.p_memsz)
                    search.found = true;
            }
            // The program comes first.
            return 1;
        },
        &search);
    return search.found;
}

// The process ends around it.
[[noreturn]] void holdForGood()
{
    for (;;)
        ::pause();
}

} // namespace

// Never destroyed: threads work, and the end runs, while statics go.
struct ZrProcessEndState
{
    std::mutex locker;
    std::condition_variable workEnded;
    // A forked child's end leaves its parent's steps and objects to the
    // parent: what they wait for and write is the parent's.
    struct ListedStep
    {
        ZrProcessEnd::Step step;
        pid_t process;
    };
    std::vector<ListedStep> steps;
    // The live objects' closes, oldest first, and the one the end makes now.
    struct Closing
    {
        const void* object;
        std::function<void()> close;
        pid_t process;
    };
    std::vector<Closing> closings;
    const void* closingNow = nullptr;
    std::condition_variable closingDone;
    ZrProcessEnd::Work* firstWork = nullptr;
    quint64 lastSerial = 0;
    // Woken as the end is done.
    std::condition_variable endDone;
    // The thread that runs the end, once it began.
    std::thread::id endingThread;
    bool endRuns = false;
    size_t stepsBegun = 0;
    // Set once as the end begins waiting.
    bool ending = false;
    bool ended = false;
    quint64 endBegunBefore = 0;
    // The work of serials below it was given up on.
    quint64 outlivedBelow = 0;
    bool timing = false;
    Clock::time_point deadline;
    std::atomic<bool> exitHandlerRegistered{false};
    size_t placesEndedCount = 0;
    // The objects whose destruction began once the end waited, and the
    // thread destroying each.
    struct Destroyed
    {
        const void* object;
        std::thread::id thread;
    };
    std::vector<Destroyed> destroyed;

    // The outermost work a thread does for itself, begun while the end does
    // not wait, marks the slot its thread holds for life rather than taking
    // a place in the list: the common call takes no lock and no barrier. A
    // thread that finds no slot free takes the lock.
    struct alignas(64) Slot
    {
        std::atomic<std::thread::id> thread{};
        std::atomic<bool> busy{false};
        // Set under the lock.
        std::atomic<bool> held{false};
    };
    std::array<Slot, 64> workSlots;

    // Under the lock.
    void registerExitHandler()
    {
        if (exitHandlerRegistered)
            return;
        exitHandlerRegistered = std::atexit(&endProcess) == 0;
        slotsUsable = exitHandlerRegistered
                && ::syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    }
    // Under the lock.
    void enter(ZrProcessEnd::Work& work)
    {
        work.m_refused = work.m_outer ? work.m_outer->m_refused : ending;
        work.m_serial = ++lastSerial;
        work.m_next = firstWork;
        if (firstWork)
            firstWork->m_previous = &work;
        firstWork = &work;
    }
    // Under the lock.
    void leave(ZrProcessEnd::Work& work)
    {
        (work.m_previous ? work.m_previous->m_next : firstWork) = work.m_next;
        if (work.m_next)
            work.m_next->m_previous = work.m_previous;
    }
    // Under the lock: every place's next end is taken for its first.
    void forgetPlacesEnded()
    {
        for (std::atomic<const void*>& place : placesEnded)
            place.store(nullptr, std::memory_order_relaxed);
        placesEndedCount = 0;
    }
    // Under the lock: whether work made at the place ends for the first time.
    bool firstEndAt(const void* place)
    {
        for (size_t at = placeHash(place);; at = (at + 1) % placesEnded.size()) {
            const void* const entered = placesEnded[at].load(std::memory_order_relaxed);
            if (entered == place || (!entered && placesEndedCount == knownPlaces))
                return false;
            if (!entered) {
                placesEnded[at].store(place, std::memory_order_release);
                ++placesEndedCount;
                return true;
            }
        }
    }
    // Under the lock: whether the work is given up on.
    bool isOutlived(const ZrProcessEnd::Work& work) const
    {
        if (!ending)
            return false;
        return work.m_serial < outlivedBelow
               || (work.m_owner == endingThread && work.m_thread != endingThread
                   && work.m_serial < endBegunBefore);
    }
    // Under the lock: whether only the ending thread's work, held work, or
    // work begun since, is under way.
    bool othersDone() const
    {
        for (const ZrProcessEnd::Work* work = firstWork; work; work = work->m_next) {
            if (work->m_thread != endingThread && work->m_serial < endBegunBefore && !work->m_held)
                return false;
        }
        for (const Slot& slot : workSlots) {
            if (slot.busy && slot.thread != endingThread && !slot.held)
                return false;
        }
        return true;
    }
    // Under the lock, in a forked child, which has the forking thread alone:
    // the other threads' work and slots are its parent's.
    void forgetOtherThreads()
    {
        const std::thread::id self = std::this_thread::get_id();
        for (ZrProcessEnd::Work* work = firstWork; work; work = work->m_next) {
            if (work->m_thread != self)
                leave(*work);
        }
        for (Slot& slot : workSlots) {
            if (slot.thread.load() != self) {
                slot.busy = false;
                slot.held = false;
                slot.thread = std::thread::id();
            }
        }
        // Destructions under way on the parent's other threads never end here.
        destroyed.erase(std::remove_if(destroyed.begin(), destroyed.end(),
                                       [self](const Destroyed& gone) { return gone.thread != self; }),
                        destroyed.end());
        if (endingThread != self)
            closingNow = nullptr;
    }
    // Under the lock: whether the work, begun once the end waited, is on an
    // object that another thread destroys.
    bool isOnDestroyed(const ZrProcessEnd::Work& work) const
    {
        return std::any_of(destroyed.cbegin(), destroyed.cend(), [&work](const Destroyed& gone) {
            return gone.object == work.m_object && gone.thread != work.m_thread;
        });
    }
    // Under the lock: whether another thread works on the object since the
    // end waited. Work the end gave up on is not waited for again.
    bool hasLateWorkOn(const void* object, std::thread::id self) const
    {
        for (const ZrProcessEnd::Work* work = firstWork; work; work = work->m_next) {
            if (work->m_object == object && work->m_thread != self && work->m_serial >= endBegunBefore)
                return true;
        }
        return false;
    }
    // Under the lock: the thread's work goes no further.
    void hold(std::thread::id thread)
    {
        for (ZrProcessEnd::Work* work = firstWork; work; work = work->m_next) {
            if (work->m_thread == thread)
                work->m_held = true;
        }
        for (Slot& slot : workSlots) {
            if (slot.thread == thread)
                slot.held = true;
        }
        workEnded.notify_all();
    }
    // Whether the work is the common work, marked in its thread's slot; own
    // when it is its thread's. Other work is listed, under the lock.
    static bool beginInSlot(ZrProcessEnd::Work& work, bool own);
    [[gnu::noinline]] static void beginListed(ZrProcessEnd::Work& work, bool own);
    [[gnu::noinline]] static void endListed(ZrProcessEnd::Work& work);
    // Under the lock; the first call starts the bound.
    Clock::time_point deadlineStarted()
    {
        if (!timing) {
            timing = true;
            deadline = Clock::now() + bound;
        }
        return deadline;
    }
};

namespace {

using Ends = ZrProcessEndState;

void startForkedChild();

Ends& ends()
{
    static ZrMadeOnce<Ends> made;
    return made.get([] {
        Ends* const state = new Ends;
        ZrForkLocks::add(state->locker);
        for (std::condition_variable* waited : {&state->workEnded, &state->closingDone, &state->endDone})
            ZrForkLocks::add(*waited);
        ZrForkLocks::addChildStart(&startForkedChild);
        return state;
    });
}

// Whether the end waits or has waited: until then no work is held, and a
// hold takes no lock.
std::atomic<bool> endBegun{false};

// An end its parent began on another thread is the parent's. The child's
// own starts afresh: its calls are not refused, and its exit handler is
// registered again, as the parent's exit() may have run it already.
void forgetParentsEnd(Ends& state)
{
    state.endRuns = false;
    state.endingThread = std::thread::id();
    state.ending = false;
    state.ended = false;
    state.stepsBegun = 0;
    state.endBegunBefore = 0;
    state.outlivedBelow = 0;
    state.timing = false;
    state.exitHandlerRegistered = false;
    state.forgetPlacesEnded();
    endBegun = false;
}

// In a forked child, under the end's lock: the child has the forking thread
// alone.
void startForkedChild()
{
    Ends& state = ends();
    state.forgetOtherThreads();
    if (state.endRuns && state.endingThread != std::this_thread::get_id())
        forgetParentsEnd(state);
}

// A thread's innermost work, and the slot it holds.
struct ThreadWork
{
    ZrProcessEnd::Work* innermost;
    Ends::Slot* slot;
    // Set aside while the thread owes the end a registration: its next work
    // begins on the listed path, which pays it.
    Ends::Slot* parked = nullptr;
    bool owesEnd = false;
};

// Trivially destructible: reached without the guard of a first use.
thread_local ThreadWork threadWork{nullptr, nullptr};

// A thread lets its slot go as it ends.
struct SlotRelease
{
    ~SlotRelease()
    {
        Ends::Slot* slot = std::exchange(threadWork.slot, nullptr);
        if (!slot)
            slot = std::exchange(threadWork.parked, nullptr);
        slot->busy = false;
        slot->held = false;
        slot->thread = std::thread::id();
    }
};

bool claimSlot(ThreadWork& mine, std::thread::id self)
{
    for (Ends::Slot& slot : ends().workSlots) {
        std::thread::id none;
        if (slot.thread.load(std::memory_order_relaxed) != none || !slot.thread.compare_exchange_strong(none, self))
            continue;
        mine.slot = &slot;
        static thread_local const SlotRelease release;
        return true;
    }
    return false;
}

// The end may wait for the work that marked the slot.
[[gnu::noinline]] void wakeEnd()
{
    Ends& state = ends();
    const std::lock_guard<std::mutex> locker(state.locker);
    state.workEnded.notify_all();
}

// A slot takes no barrier of its thread's: the end sets endBegun, then makes
// every thread pass a full barrier, then looks at the slots. A thread's read
// of endBegun after its mark either comes after that barrier, and finds it
// set, or the mark came before it, and the end finds the slot busy. Work
// that finds it set is left to the list, which tells whether it is refused.
bool markSlot(Ends::Slot& slot)
{
    slot.busy.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!endBegun.load(std::memory_order_relaxed))
        return true;
    slot.busy = false;
    wakeEnd();
    return false;
}

// The first end of work made at the place.
[[gnu::noinline]] void endFirstAt(const void* place)
{
    Ends& state = ends();
    bool first = false;
    {
        const std::lock_guard<std::mutex> locker(state.locker);
        first = !state.ending && state.firstEndAt(place);
    }
    if (first)
        ZrProcessEnd::runBeforeExitHandlersSoFar();
}

// In the same way, the end waits for the busy slot or this thread sees
// endBegun.
void unmarkSlot(Ends::Slot& slot, const void* place)
{
    slot.busy.store(false, std::memory_order_release);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (endBegun.load(std::memory_order_relaxed))
        wakeEnd();
    else if (!endedAt(place))
        endFirstAt(place);
}

int msecsLeft()
{
    Ends& state = ends();
    Clock::time_point deadline;
    {
        const std::lock_guard<std::mutex> locker(state.locker);
        deadline = state.deadlineStarted();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// For the work under way as the end begins: work begun later, as by a
// thread that still grabs from an exit handler, is its thread's own where
// its call does not refuse it. The calling thread's work goes on after the
// end: it is not waited for, and work done for it on other threads, which
// cannot end while the calling thread waits in the end, is waited for until
// it is held.
void waitForOtherWork(std::unique_lock<std::mutex>& locker)
{
    Ends& state = ends();
    state.ending = true;
    state.endBegunBefore = state.lastSerial + 1;
    endBegun = true;
    // Every thread that marks its slot from now on sees endBegun, and every
    // slot marked before shows here.
    // A process whose registration is gone (a forked child) takes the
    // slower barrier that needs none.
    if (slotsUsable && ::syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
        ::syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0);
    const bool done = state.workEnded.wait_until(locker, state.deadlineStarted(),
                                                 [&] { return state.othersDone(); });
    if (!done)
        state.outlivedBelow = state.endBegunBefore;
}

// Each close is taken off the list as it begins: one whose logger ends the
// process again is not begun twice, the end going on with the next.
void closeLiveObjects(std::unique_lock<std::mutex>& locker)
{
    Ends& state = ends();
    const pid_t self = ::getpid();
    for (;;) {
        // A forked child's copies stay listed: their destructors ask.
        const auto own = std::find_if(state.closings.begin(), state.closings.end(),
                                      [self](const Ends::Closing& closing) { return closing.process == self; });
        if (own == state.closings.end())
            break;
        const Ends::Closing closing = std::move(*own);
        state.closings.erase(own);
        state.closingNow = closing.object;
        locker.unlock();
        closing.close();
        locker.lock();
        state.closingNow = nullptr;
        state.closingDone.notify_all();
    }
}

// However many ways the process ends by, the end runs once. A step's caller
// code (a logger) may end the process again on the thread that runs the
// end: that exit() runs the end's own handler first, which goes on with the
// steps not begun yet and the wait, and returns. A call on another thread
// waits for the end to be done: its thread goes no further in its work,
// which the end does not wait for.
void endProcess()
{
    Ends& state = ends();
    std::unique_lock<std::mutex> locker(state.locker);
    const std::thread::id self = std::this_thread::get_id();
    if (state.endRuns && state.endingThread != self) {
        state.hold(self);
        state.endDone.wait(locker, [&] { return state.ended; });
        return;
    }
    if (state.ended)
        return;
    state.endRuns = true;
    state.endingThread = self;
    // The exit handler that a step's exit() runs first: it comes back here.
    std::atexit(&endProcess);
    while (state.stepsBegun < state.steps.size()) {
        const Ends::ListedStep listed = state.steps[state.stepsBegun++];
        if (listed.process != ::getpid())
            continue;
        locker.unlock();
        listed.step(msecsLeft());
        locker.lock();
    }
    if (!state.ending)
        waitForOtherWork(locker);
    closeLiveObjects(locker);
    state.ended = true;
    state.endDone.notify_all();
}

// The main thread's thread-local objects go as it returns from main or calls
// exit(), before any exit handler: the end runs while every object of static
// storage is still there, whenever it was made.
struct MainThreadEnd
{
    ~MainThreadEnd() { endProcess(); }
};

bool endAtMainThreadEnd()
{
    // Another thread's end is not the process's.
    if (::gettid() != ::getpid())
        return false;
    static thread_local const MainThreadEnd end;
    return true;
}

// The library is initialised on the main thread as the program starts.
const bool endsAtMainThreadEnd = endAtMainThreadEnd();

// Only exit() destroys what lies in the program's static storage, and it
// destroys its thread's thread-locals first, the slot's release among them:
// a thread that still holds its slot destroys such an object at its own
// request, and so does the main thread where its end runs the end.
bool endsTheProcess()
{
    const bool mainThreadEnds = endsAtMainThreadEnd && ::gettid() == ::getpid();
    return !mainThreadEnds && !threadWork.slot && !threadWork.parked;
}

} // namespace

// The common work, outermost and for its own thread, marks the slot its
// thread holds, without a call or a lock.
inline bool ZrProcessEndState::beginInSlot(ZrProcessEnd::Work& work, bool own)
{
    ThreadWork& mine = threadWork;
    Slot* const slot = mine.slot;
    if (work.m_outer || !slot)
        return false;
    const std::thread::id self = slot->thread.load(std::memory_order_relaxed);
    if ((!own && work.m_owner != self) || !markSlot(*slot))
        return false;
    work.m_thread = self;
    work.m_owner = self;
    mine.innermost = &work;
    return true;
}

ZrProcessEnd::Work::Work(const void* object)
    : m_outer(threadWork.innermost)
    , m_place(__builtin_return_address(0))
    , m_object(object)
{
    if (!Ends::beginInSlot(*this, true))
        Ends::beginListed(*this, true);
}

ZrProcessEnd::Work::Work(std::thread::id owner)
    : m_outer(threadWork.innermost)
    , m_place(__builtin_return_address(0))
    , m_owner(owner)
{
    if (!Ends::beginInSlot(*this, false))
        Ends::beginListed(*this, false);
}

ZrProcessEnd::Work::~Work()
{
    ThreadWork& mine = threadWork;
    mine.innermost = m_outer;
    // Work in a slot has no serial: it was begun before the end waits.
    if (m_serial == 0)
        unmarkSlot(*mine.slot, m_place);
    else
        Ends::endListed(*this);
}

void ZrProcessEndState::beginListed(ZrProcessEnd::Work& work, bool own)
{
    ThreadWork& mine = threadWork;
    if (std::exchange(mine.owesEnd, false)) {
        ZrProcessEnd::runBeforeExitHandlersSoFar();
        mine.slot = std::exchange(mine.parked, nullptr);
        if (beginInSlot(work, own))
            return;
    }
    work.m_thread = std::this_thread::get_id();
    if (own)
        work.m_owner = work.m_thread;
    if (!work.m_outer && work.m_owner == work.m_thread && !mine.slot && slotsUsable
        && claimSlot(mine, work.m_thread) && markSlot(*mine.slot)) {
        mine.innermost = &work;
        return;
    }
    ZrProcessEnd::holdIfOutlived();
    Ends& state = ends();
    {
        std::unique_lock<std::mutex> locker(state.locker);
        state.registerExitHandler();
        if (state.ending && state.isOnDestroyed(work) && !ZrLoggedLocker::isHoldingAny()) {
            locker.unlock();
            holdForGood();
        }
        state.enter(work);
    }
    mine.innermost = &work;
}

void ZrProcessEndState::endListed(ZrProcessEnd::Work& work)
{
    Ends& state = ends();
    bool firstEnd = false;
    {
        const std::lock_guard<std::mutex> locker(state.locker);
        state.leave(work);
        // Only the end waits for work to end.
        if (state.ending)
            state.workEnded.notify_all();
        firstEnd = !work.m_outer && !state.ending && state.firstEndAt(work.m_place);
    }
    if (firstEnd)
        ZrProcessEnd::runBeforeExitHandlersSoFar();
}

QString ZrProcessEnd::refusal()
{
    return QStringLiteral("Refused as the process ends.");
}

// What the step uses may be static storage made since the end was first
// registered: the end runs before it goes.
void ZrProcessEnd::addStep(Step step)
{
    Ends& state = ends();
    {
        const std::lock_guard<std::mutex> locker(state.locker);
        state.registerExitHandler();
        state.steps.push_back(Ends::ListedStep{step, ::getpid()});
    }
    runBeforeExitHandlersSoFar();
}

// An object of static storage registers its destructor as its constructor
// returns, after the end's last registration: the end registers again once
// that is done, at the next end of work at each place and at the next work of
// the thread that made it, and runs before it goes.
void ZrProcessEnd::addClosing(const void* object, std::function<void()> close)
{
    Ends& state = ends();
    const bool inStatic = inStaticStorage(object);
    {
        const std::lock_guard<std::mutex> locker(state.locker);
        state.registerExitHandler();
        state.closings.push_back(Ends::Closing{object, std::move(close), ::getpid()});
        if (inStatic)
            state.forgetPlacesEnded();
    }
    ThreadWork& mine = threadWork;
    if (inStatic && !mine.innermost) {
        mine.owesEnd = true;
        if (mine.slot)
            mine.parked = std::exchange(mine.slot, nullptr);
    }
}

bool ZrProcessEnd::isForkedCopy(const void* object)
{
    Ends& state = ends();
    const pid_t self = ::getpid();
    const std::lock_guard<std::mutex> locker(state.locker);
    return std::any_of(state.closings.cbegin(), state.closings.cend(), [object, self](const Ends::Closing& closing) {
        return closing.object == object && closing.process != self;
    });
}

void ZrProcessEnd::keepUnwritten(const void* held)
{
    struct Kept
    {
        std::mutex locker;
        std::vector<const void*> held;
    };
    static ZrMadeOnce<Kept> made;
    Kept& kept = made.get([] {
        Kept* const list = new Kept;
        ZrForkLocks::add(list->locker);
        return list;
    });
    const std::lock_guard<std::mutex> keeping(kept.locker);
    kept.held.push_back(held);
}

// The ending thread's own close of the object may delete it: it does not
// wait for itself.
void ZrProcessEnd::removeClosing(const void* object)
{
    Ends& state = ends();
    std::unique_lock<std::mutex> locker(state.locker);
    const auto listed = std::find_if(state.closings.begin(), state.closings.end(),
                                     [object](const Ends::Closing& closing) { return closing.object == object; });
    if (listed != state.closings.end())
        state.closings.erase(listed);
    if (state.endingThread != std::this_thread::get_id())
        state.closingDone.wait(locker, [&] { return state.closingNow != object; });
}

bool ZrProcessEnd::runStep(Step step)
{
    const bool done = step(msecsLeft());
    if (done) {
        const std::lock_guard<std::mutex> locker(ends().locker);
        ends().timing = false;
    }
    return done;
}

// Under the end's lock, as every registration of the end: a fork takes it,
// so that no forked child finds the C library's list of exit handlers held
// by one of its parent's threads.
void ZrProcessEnd::runBeforeExitHandlersSoFar()
{
    const std::lock_guard<std::mutex> locker(ends().locker);
    std::atexit(&endProcess);
}

// A thread that holds a lock of the libraries goes on to its next hold: the
// end, and the objects' destructions, may need the lock.
void ZrProcessEnd::holdIfOutlived()
{
    if (!endBegun || ZrLoggedLocker::isHoldingAny())
        return;
    Work* outermost = threadWork.innermost;
    if (!outermost)
        return;
    while (outermost->m_outer)
        outermost = outermost->m_outer;
    Ends& state = ends();
    {
        const std::lock_guard<std::mutex> locker(state.locker);
        if (!state.isOutlived(*outermost))
            return;
        outermost->m_held = true;
        if (outermost->m_serial == 0)
            threadWork.slot->held = true;
        state.workEnded.notify_all();
    }
    holdForGood();
}

// The work on the object begun once the end waited was refused, and returns:
// it touches the object until it does.
ZrProcessEnd::Destruction::Destruction(const void* object)
    : m_object(object)
{
    if (!endBegun && endsTheProcess() && inProgramStorage(object))
        endProcess();
    if (!endBegun)
        return;
    Ends& state = ends();
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> locker(state.locker);
    state.destroyed.push_back(Ends::Destroyed{object, self});
    m_holding = true;
    state.workEnded.wait(locker, [&] { return !state.hasLateWorkOn(object, self); });
}

// Static storage stays the object's: work on it is held for good. Memory of
// the heap may hold another object soon.
ZrProcessEnd::Destruction::~Destruction()
{
    if (!m_holding || inStaticStorage(m_object))
        return;
    Ends& state = ends();
    const std::lock_guard<std::mutex> locker(state.locker);
    const auto listed = std::find_if(state.destroyed.cbegin(), state.destroyed.cend(),
                                     [this](const Ends::Destroyed& gone) { return gone.object == m_object; });
    if (listed != state.destroyed.cend())
        state.destroyed.erase(listed);
}

bool ZrProcessEnd::outlives(std::thread::id thread)
{
    if (!endBegun)
        return false;
    Ends& state = ends();
    const std::lock_guard<std::mutex> locker(state.locker);
    for (const Work* work = state.firstWork; work; work = work->m_next) {
        if (work->m_thread == thread && !work->m_outer && (work->m_held || state.isOutlived(*work)))
            return true;
    }
    // Work in a slot was begun before the end waited.
    if (!state.ending || state.outlivedBelow == 0)
        return false;
    return std::any_of(state.workSlots.cbegin(), state.workSlots.cend(),
                       [&](const Ends::Slot& slot) { return slot.thread == thread && slot.busy; });
}

} // namespace Zr
