#include "ScriptHeaderLine.h"

#include "HttpToken.h"

#include <cstring>
#include <strings.h>

namespace {

// Connection-specific lines (RFC 9110 7.6.1) describe the script's link to
// the server, not the client's; the server frames and closes the answer
// itself and names itself once.
const char* const SERVER_OWN[] = {"Connection", "Keep-Alive", "Transfer-Encoding", "TE", "Upgrade", "Trailer",
    "Server"};

bool isControl(unsigned char c)
{
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

} // namespace

ScriptHeaderLine classifyScriptHeaderLine(const char* line, size_t length)
{
    size_t colon = 0;
    while (colon < length && isTokenChar(static_cast<unsigned char>(line[colon])))
        colon++;
    // A blank before the colon, a folded continuation, a line without a
    // name or without a colon.
    if (colon == 0 || colon == length || line[colon] != ':') return ScriptHeaderLine::Malformed;
    // A bare CR would let the script end the line early for a client that
    // reads CR as a line end.
    for (size_t i = colon + 1; i < length; i++)
        if (isControl(static_cast<unsigned char>(line[i]))) return ScriptHeaderLine::Malformed;
    for (const char* name : SERVER_OWN)
        if (strlen(name) == colon && strncasecmp(line, name, colon) == 0) return ScriptHeaderLine::Drop;
    return ScriptHeaderLine::Pass;
}
