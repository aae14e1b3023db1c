#ifndef ZRPROCESSEND_H
#define ZRPROCESSEND_H

#include "zrcore_global.h"

#include <QString>

#include <functional>
#include <thread>

namespace Zr {

// The end of the process as the libraries' threads meet it. However it
// ends (main returns or calls exit(), exit() on another thread), its steps
// run once, before the objects of static storage made so far are destroyed,
// and then it waits for the work of other threads, all within one bound of
// ten seconds that the application object's end shares. Work the end gave
// up on holds its thread for good at its next hold, so that it never
// returns into what static destruction destroys. Last it closes the live
// objects that hold what is not written yet, whoever owns them: what they
// hold is written while everything it needs is still there, and an object
// of static storage finds nothing left to write as it is destroyed. A forked
// child has the forking thread alone, and its end runs only the steps and
// closes its own process listed: its parent's are the parent's, and so is
// an end the parent began, the child's own starting afresh.
class ZRCORE_EXPORT ZrProcessEnd
{
public:
    // Waits msecs at most; true when nothing it waited for still runs.
    using Step = bool (*)(int msecs);

    // Held by a thread for each call into the libraries that works with
    // shared state or Qt's statics: the end waits for it. Made and destroyed
    // on one thread; it takes no memory but its own, so that work goes on
    // when none is left. Work done for another thread, which waits for it,
    // is its owner's: when the owner ends the process from inside that wait,
    // the end does not wait for the work but holds it at its next hold. Its
    // making is a hold. The first time outermost work made at a place of the
    // code ends, what it made of the objects of static storage is made: the
    // end then runs before those go too. Work on an object begun on another
    // thread than the one that destroys it, once the end waited and the
    // object's destruction began, is held as it is made, unless its thread
    // holds a lock of the libraries: it never returns into what goes.
    class ZRCORE_EXPORT Work
    {
    public:
        explicit Work(const void* object = nullptr);
        explicit Work(std::thread::id owner);
        ~Work();
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;

        // Begun once the end waited, outside any work begun before: what it
        // would use may be destroyed already, and the call refuses it with
        // refusal() as its reason.
        bool isRefused() const { return m_refused; }

    private:
        friend class ZrProcessEnd;
        friend struct ZrProcessEndState;

        Work* const m_outer;
        // Where in the code it was made.
        const void* const m_place;
        // What it works on, if one object.
        const void* const m_object = nullptr;
        // Set as it begins.
        std::thread::id m_thread;
        std::thread::id m_owner;
        quint64 m_serial = 0;
        bool m_held = false;
        bool m_refused = false;
        // The work under way, listed through its pieces.
        Work* m_previous = nullptr;
        Work* m_next = nullptr;
    };

    // Made first in the destructor of an object that its work names. An
    // object in the program's static storage is destroyed only as the process
    // ends: the end runs first if it has not begun, however late the object
    // was made. Once the end waited, the destruction waits for the work on
    // the object begun since on other threads, which is refused and returns,
    // and holds what begins later.
    class ZRCORE_EXPORT Destruction
    {
    public:
        explicit Destruction(const void* object);
        ~Destruction();
        Destruction(const Destruction&) = delete;
        Destruction& operator=(const Destruction&) = delete;

        // Whether the end had waited as it began: what the object owns and
        // other threads may call is kept, never freed.
        bool isAfterTheEnd() const { return m_holding; }

    private:
        const void* const m_object;
        // Whether work on it is held as it begins.
        bool m_holding = false;
    };

    ZrProcessEnd() = delete;

    // Why a call begun too late was refused.
    static QString refusal();

    // The step runs as the process ends, on the thread that ends it, under
    // no lock of the end's: what it calls (a logger) may end the process
    // again, and the end then goes on with the next step. The end runs before
    // the exit handlers registered so far.
    static void addStep(Step step);
    // Lists a live object's close, which the end makes once the work under
    // way has ended, on the thread that ends the process and under no lock
    // of the end's. The close takes the object's own lock, so that a call of
    // the owner's still under way, or begun later, finds it closed. An
    // object of static storage is destroyed after the end, on whatever
    // thread the process ends.
    static void addClosing(const void* object, std::function<void()> close);
    // As the object goes: its close is no longer made, and once one under
    // way on another thread is done, nothing of it runs any more.
    static void removeClosing(const void* object);
    // Whether the listed object is a forked child's copy of its parent's:
    // the child writes and removes nothing of it, and keeps what it holds
    // with keepUnwritten().
    static bool isForkedCopy(const void* object);
    // Kept, never freed: what a copy holds belongs to the parent, and what
    // other threads may still call once the end waited stays theirs.
    static void keepUnwritten(const void* held);
    // Runs the step now, within what is left of the bound, which it starts
    // when none runs; a step that ends with nothing left running ends the
    // bound.
    static bool runStep(Step step);
    // Exit handlers run in the reverse order of their registration: once a
    // kind of work has made the objects of static storage it uses, the end
    // must run before those go too.
    static void runBeforeExitHandlersSoFar();
    // Returns at once, unless the end gave up on the calling thread's work
    // and the thread holds no lock of the libraries: then never.
    static void holdIfOutlived();
    // Whether the end gave up on the thread's work: it is held, or will be
    // at its next hold, and never ends.
    static bool outlives(std::thread::id thread);
};

} // namespace Zr

#endif
