#pragma once

#include "WException.h"
#include "WString.h"

// An exception as a log line: its toString(), and for a system error the
// errno's number and text, which the hexadecimal code alone hides:
// "WSystemException: Cannot create StdErrRd pipe. (id=-1, syserr=00000018h):
// Too many open files (errno 24)".
WString describeError(const WException& e);
