#ifndef ENDINGCHILDREN_H
#define ENDINGCHILDREN_H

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
