/*
 * Frames a script's answer body on the wire. `settle` reads the header lines once: it drops
 * Transfer-Encoding lines and any bad, conflicting or repeated Content-Length lines, and picks a
 * mode from the status, method, kept length and client version. `frame` is then called for each
 * piece of body and returns the prefix, byte count and suffix to send, adding the body bytes to
 * `sent`. `end` gives the closing tail or reports a short body. `frame` before `settle` passes
 * bytes through unframed.
 */
#include "AnswerFraming.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

const char CHUNK_END[] = "\r\n";
const char LAST_CHUNK[] = "0\r\n\r\n";

// The value of a header line named name ("Name: value"), or null.
const char* valueOf(const WString& line, const char* name)
{
    size_t n = strlen(name);
    const char* text = line.getBuf();
    // The colon must follow the name at once, so "Content-Length : 5" is no match; the returned
    // value keeps its leading blanks, which parseLength skips.
    if (line.length() <= n || text[n] != ':' || strncasecmp(text, name, n) != 0) return nullptr;
    return text + n + 1;
}

// Decimal digits between optional blanks; false for anything else.
bool parseLength(const char* value, uint64_t& out)
{
    while (*value == ' ' || *value == '\t')
        value++;
    uint64_t n = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9'; p++) {
        // Refuses before n * 10 + 9 could pass UINT64_MAX, so an overlong number fails instead of
        // wrapping.
        if (n > (UINT64_MAX - 9) / 10) return false;
        n = n * 10 + (uint64_t)(*p - '0');
    }
    if (p == value) return false;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p != '\0') return false;
    out = n;
    return true;
}

} // namespace

void AnswerFraming::settle(unsigned status, std::vector<WString>& lines)
{
    bool noBody = method == Method::Head || status < 200 || status == 204 || status == 304;
    // What the Content-Length lines say: one plain number, however often.
    bool haveLength = false;
    bool lengthValid = true;
    uint64_t given = 0;
    for (const WString& line : lines) {
        const char* value = valueOf(line, "Content-Length");
        if (value == nullptr) continue;
        uint64_t n = 0;
        // Lines "5" and "5" keep the length valid; "5" and "6", or "5x", make it invalid, and it
        // stays invalid whatever lines follow.
        if (!parseLength(value, n) || (haveLength && n != given)) lengthValid = false;
        haveLength = true;
        given = n;
    }
    // 1xx and 204 have no representation whose length a line could give
    // (RFC 9110 8.6); a length nobody can hold the body to frames nothing.
    bool keepLength = haveLength && lengthValid && status >= 200 && status != 204;
    bool kept = false;
    for (size_t i = 0; i < lines.size();) {
        bool drop = valueOf(lines[i], "Transfer-Encoding") != nullptr;
        if (valueOf(lines[i], "Content-Length") != nullptr) {
            // Only the first Content-Length line survives; later ones, already checked equal, are
            // erased.
            drop = !keepLength || kept;
            kept = true;
        }
        if (drop)
            lines.erase(lines.begin() + (long)i);
        else
            i++;
    }
    if (noBody) {
        current = Mode::NoBody;
    } else if (keepLength) {
        current = Mode::Length;
        length = given;
    } else if (client == Client::Http11) {
        current = Mode::Chunked;
        lines.emplace_back(CHUNKED_LINE);
    } else {
        current = Mode::UntilClose;
    }
}

AnswerFraming::Frame AnswerFraming::frame(size_t bytes)
{
    Frame f;
    switch (current) {
    case Mode::Unsettled:
    case Mode::UntilClose:
        f.body = bytes;
        break;
    case Mode::NoBody:
        break;
    case Mode::Length: {
        uint64_t room = length - sent;
        // With length 10 and sent 8, a 5-byte piece sends 2 and marks the overrun, and the other 3
        // bytes are dropped, so sent never passes length.
        f.body = bytes < room ? bytes : (size_t)room;
        if (f.body < bytes) overrun = true;
        break;
    }
    case Mode::Chunked:
        // A chunk of no bytes would be the last one.
        if (bytes == 0) break;
        // The size goes in hexadecimal: 300 bytes give "12c\r\n".
        f.prefixLength = (size_t)snprintf(f.prefix, sizeof f.prefix, "%zx\r\n", bytes);
        f.body = bytes;
        f.suffix = CHUNK_END;
        f.suffixLength = sizeof CHUNK_END - 1;
        break;
    }
    // Only body bytes are counted, never prefix or suffix, so end and showsCut can compare sent
    // with the announced length.
    sent += f.body;
    return f;
}

bool AnswerFraming::takeOverrun()
{
    if (!overrun || overrunSaid) return false;
    overrunSaid = true;
    return true;
}

AnswerFraming::End AnswerFraming::end(const char*& tail, size_t& tailLength) const
{
    tail = "";
    tailLength = 0;
    // Only Length mode can be short; a chunked body ends with the zero-size last chunk.
    if (current == Mode::Length && sent < length) return End::Short;
    if (current == Mode::Chunked) {
        tail = LAST_CHUNK;
        tailLength = sizeof LAST_CHUNK - 1;
    }
    return End::Whole;
}
