#pragma once

#include <cstddef>

// What becomes of a header line ("Name: value") a script, PHP or CGI, gives
// for its answer. The rules are the same for both, so that a client sees
// one kind of answer whatever produced it.
enum class ScriptHeaderLine {
    Pass, // goes on as it is
    Drop, // a line only the server may give: hop-by-hop lines and Server
    Malformed, // no token name right before the colon, or a control byte
               // other than tab in the value: no strict client reads it
};
ScriptHeaderLine classifyScriptHeaderLine(const char* line, size_t length);

// A script's header lines together, each with its line end, may be this
// large; a larger head is an error.
constexpr size_t SCRIPT_HEAD_LIMIT = 65536;

// The statuses a script's answer may end with: an interim status (1xx)
// would leave the client waiting for another answer that never comes.
inline bool isFinalStatus(unsigned code)
{
    return code >= 200 && code <= 599;
}
