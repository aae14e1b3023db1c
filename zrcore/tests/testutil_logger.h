#ifndef TESTUTIL_LOGGER_H
#define TESTUTIL_LOGGER_H

#include "recordinglogger.h"

using CaptureLogger = RecordingLogger;

#endif
