/*
 * Turns an exception into one log line: its toString(), then, for a nonzero system code, the user
 * message with the errno in parentheses, or the bare errno when the message is empty.
 */
#include "ErrorText.h"

#include <cstdio>

WString describeError(const WException& e)
{
    // toString() and getUserMessage() share one buffer: each is copied out.
    WString line(e.toString());
    unsigned long code = e.getSysErrCode();
    if (code == 0) return line;
    WString text(e.getUserMessage());
    char number[32];
    std::snprintf(number, sizeof number, "errno %lu", code);
    line.append(": ");
    if (text.length() > 0) {
        line.append(text);
        line.append(" (");
        line.append(number);
        line.append(")");
    } else {
        line.append(number);
    }
    return line;
}
