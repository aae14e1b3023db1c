#ifndef LOGGING_H
#define LOGGING_H

// As <QDebug> with QT_NO_DEBUG_OUTPUT: a macro silences the output.
#ifdef NO_DEBUG_OUTPUT
inline int debugOutput()
{
    return 0;
}
#else
inline int debugOutput()
{
    return 1;
}
#endif

#endif
