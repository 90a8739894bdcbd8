/*
 * Parses the header block at the head of a CGI program's output. feed collects bytes in pending
 * and checks each complete line as it arrives, copying every line but Status into headerLines with
 * CR LF endings. The first empty line completes the block, and whatever follows becomes the body,
 * which later feeds extend until takeBody swaps it out. A bad line or an oversized block makes the
 * state Malformed for good, with problem saying why; finish does the same to a block the output
 * ended inside.
 */
#include "internal/CGIHeaderBlock.h"

#include "ScriptHeaderLine.h"

#include <cstring>
#include <strings.h>

namespace {

const char MALFORMED_LINE[] = "The CGI program sent a malformed header line.";
const char MALFORMED_STATUS[] = "The CGI program sent a malformed Status line.";
const char UNFINISHED[] = "The CGI program's output ended within its header lines.";
const char TOO_LARGE[] = "The CGI program's header lines are too large.";

bool isControl(unsigned char c)
{
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool nameIs(const char* line, size_t nameLength, const char* name)
{
    return nameLength == strlen(name) && strncasecmp(line, name, nameLength) == 0;
}

} // namespace

// Accepts a code from 200 to 599 and an optional reason after a space, with blanks trimmed at both
// ends: "  404 Not Found " gives 404 and "Not Found", while "200OK" and "100 Continue" fail.
bool parseStatusValue(const char* value, size_t length, unsigned& code, std::string& reason)
{
    const char* v = value;
    size_t n = length;
    while (n > 0 && isBlank(*v)) {
        v++;
        n--;
    }
    while (n > 0 && isBlank(v[n - 1]))
        n--;
    if (n < 3 || v[0] < '2' || v[0] > '5' || v[1] < '0' || v[1] > '9' || v[2] < '0' || v[2] > '9'
        || (n > 3 && v[3] != ' ')) {
        return false;
    }
    for (size_t i = 3; i < n; i++) {
        if (isControl(static_cast<unsigned char>(v[i]))) return false;
    }
    code = static_cast<unsigned>((v[0] - '0') * 100 + (v[1] - '0') * 10 + (v[2] - '0'));
    size_t r = 3;
    while (r < n && isBlank(v[r]))
        r++;
    reason.assign(v + r, n - r);
    return true;
}

void CGIHeaderBlock::fail(const char* why)
{
    // pending is dropped, since once Malformed, feed ignores all further input.
    state = State::Malformed;
    problem = why;
    pending.clear();
}

CGIHeaderBlock::State CGIHeaderBlock::feed(const char* data, size_t length)
{
    if (length > 0) received = true;
    if (state == State::Complete) {
        body.append(data, length);
        return state;
    }
    if (state == State::Malformed) return state;

    // Bytes kept from earlier feeds hold no LF, so the search starts at the new ones.
    size_t scanFrom = pending.size();
    pending.append(data, length);
    size_t lineStart = 0;
    for (;;) {
        size_t end = pending.find('\n', scanFrom);
        if (end == std::string::npos) break;
        size_t contentEnd = end > lineStart && pending[end - 1] == '\r' ? end - 1 : end;
        size_t contentLength = contentEnd - lineStart;
        if (contentLength == 0) {
            headerLines.append("\r\n");
            body.assign(pending, end + 1, std::string::npos);
            pending.clear();
            pending.shrink_to_fit();
            // A Location without a Status line makes the answer a 302 redirect.
            if (locationSeen && !statusSeen) statusCode = 302;
            state = State::Complete;
            return state;
        }
        checkLine(pending.data() + lineStart, contentLength);
        // A large block may well arrive whole, its empty line with it.
        if (state == State::Incomplete && headerLines.size() > MAX_BYTES) fail(TOO_LARGE);
        if (state == State::Malformed) return state;
        lineStart = end + 1;
        scanFrom = lineStart;
    }
    pending.erase(0, lineStart);
    // The partial last line stays in pending and counts against MAX_BYTES, which stops a program
    // that sends an endless line without an LF.
    if (headerLines.size() + pending.size() > MAX_BYTES) fail(TOO_LARGE);
    return state;
}

void CGIHeaderBlock::checkLine(const char* line, size_t length)
{
    if (classifyScriptHeaderLine(line, length) == ScriptHeaderLine::Malformed) {
        fail(MALFORMED_LINE);
        return;
    }
    // The name runs up to the first colon, and the value is trimmed of blanks at both ends.
    size_t colon = (size_t)(static_cast<const char*>(memchr(line, ':', length)) - line);
    size_t valueStart = colon + 1;
    size_t valueEnd = length;
    while (valueStart < valueEnd && isBlank(line[valueStart]))
        valueStart++;
    while (valueEnd > valueStart && isBlank(line[valueEnd - 1]))
        valueEnd--;

    // Status is left out of the header lines; its code and reason go to statusCode and reason
    // instead.
    if (nameIs(line, colon, "Status")) {
        // A second Status line is a contradiction.
        if (statusSeen || !parseStatusValue(line + valueStart, valueEnd - valueStart, statusCode, reason)) {
            fail(MALFORMED_STATUS);
            return;
        }
        statusSeen = true;
        return;
    }
    // An empty Location value does not count towards the 302.
    if (nameIs(line, colon, "Location") && valueEnd > valueStart) locationSeen = true;
    // Lines go on with the CR LF the client expects, whatever the program used.
    headerLines.append(line, length);
    headerLines.append("\r\n");
}

CGIHeaderBlock::State CGIHeaderBlock::finish()
{
    if (state == State::Incomplete) fail(UNFINISHED);
    return state;
}

std::string CGIHeaderBlock::takeBody()
{
    std::string out;
    out.swap(body);
    return out;
}
