#ifndef TESTUTIL_H
#define TESTUTIL_H

#include "recordinglogger.h"

using TestLogger = RecordingLogger;

#endif
