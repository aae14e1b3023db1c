#ifndef ENDINGCHILDREN_H
#define ENDINGCHILDREN_H

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// How a child of this test program ends while its threads work.
enum class Ending {
    // main returns, the application object goes first.
    ReturnWithApplication,
    // exit() on the main thread with the application object alive.
    ExitWithApplication,
    // exit() on a thread of its own, the main thread waiting, the
    // application object alive.
    ExitOnAnotherThread,
    // main returns without an application object.
    ReturnWithoutApplication,
    // The event loop quits, and main returns with the object kept.
    QuitKeepingApplication,
    // The application object goes, a second one is made, and main returns.
    SecondApplication,
};

bool endsWithExit(Ending ending);
// Calls exit() as the ending asks; returns when main is to return.
void exitAsAsked(Ending ending);

// Forks a child that ends at once as asked, and waits for it: true in the
// child, which returns from main unless it exits. In the parent, failure is
// set to 5 when the child did not end normally with code 0, and to 6 when its
// end took five seconds, far above an honest end, far below the ten seconds
// the end waits at most.
bool forkAnEndingChild(Ending ending, int& failure);

// The environment of a child whose leaks LeakSanitizer cannot judge: in the
// forked child of a threaded process it cannot stop the threads it believes
// in, and a main thread that leaves first never unwinds its frames.
QProcessEnvironment withoutLeakCheck();

// Prints the monotonic clock's milliseconds on a line of its own on
// standard output: a child tells when its end began and, from the exit
// handler that runs last, when it ended.
void tellTheTime();

// An exit handler that holds the process's end while a report of
// AddressSanitizer, begun on a thread as the process ends, is written: the
// end would cut it short.
void waitForErrorReport();

// Runs that many copies of this test program with the arguments at once, in
// the folder, and waits for them all: empty when each ended normally with
// code 0 and wrote nothing to its standard error, else what the first that
// did not did. The children run at once, so an end at the wrong time
// crashes some of them and a hang holds its child.
QString runChildrenAtOnce(const QStringList& arguments, int runs, const QString& folder);

#endif
