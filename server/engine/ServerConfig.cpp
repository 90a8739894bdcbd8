/*
 * Reads the server settings. The constructor takes the current directory, with '/' separators, as
 * the document folder. readLimits and ServerLimits::read take the temporary-space cap, timeouts
 * and program count from an init file, keeping defaults for missing, zero or unreadable values.
 * timeoutText formats a millisecond limit for display, and readPort parses a port number without
 * wrapping.
 */
#include "ServerConfig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "WInitFile.h"
#include "WSystem.h"

ServerConfig::ServerConfig() : host("localhost"), port(80), serverAdmin("webmaster@localhost"), autoFinish(0)
{
    WSystem::getCurrentDirectory(documentPath);
    documentPath.replace('\\', '/');
}

ServerConfig& ServerConfig::operator=(const ServerConfig& other)
{
    host = other.host;
    port = other.port;
    documentPath = other.documentPath;
    serverAdmin = other.serverAdmin;
    startURL = other.startURL;
    autoFinish = other.autoFinish;
    tempSpaceLimit = other.tempSpaceLimit;
    limits = other.limits;
    return *this;
}

namespace {

// Seconds as written in cfg/init.txt ("30", "1.5") in milliseconds; 0 when
// the text is no positive number.
uint64_t readSeconds(const char* text)
{
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    double seconds = strtod(text, &end);
    while (end != nullptr && (*end == ' ' || *end == '\t'))
        ++end;
    // Rejects trailing text, zero, negatives, NaN (!(seconds > 0)) and more than 1e9 seconds.
    // "1.5" gives 1500 ms; "0.0001" rounds to 0 and is raised to 1 below.
    if (end == text || (end != nullptr && *end != '\0') || !(seconds > 0) || seconds > 1e9) return 0;
    uint64_t ms = (uint64_t)(seconds * 1000 + 0.5);
    return ms > 0 ? ms : 1;
}

void readInto(uint64_t& limit, const WInitFile& init, const char* key)
{
    uint64_t ms = readSeconds(init.getValue(key));
    if (ms > 0) limit = ms;
}

} // namespace

void ServerConfig::readLimits(const WInitFile& init)
{
    // Zero or a negative value gives 0, the default of half the free space.
    int tempSpace = init.getIntValue("tempSpaceLimit");
    tempSpaceLimit = tempSpace > 0 ? (uint64_t)tempSpace : 0;
    limits.read(init);
}

void ServerLimits::read(const WInitFile& init)
{
    readInto(headerMs, init, "headerTimeLimit");
    readInto(bodyMs, init, "bodyTimeLimit");
    readInto(sendMs, init, "sendTimeLimit");
    readInto(scriptQueueMs, init, "scriptQueueLimit");
    readInto(cgiSilenceMs, init, "cgiTimeLimit");
    int programs = init.getIntValue("cgiPrograms");
    // Only a positive count replaces the default.
    if (programs > 0) cgiPrograms = programs;
}

WString ServerLimits::timeoutText(uint64_t ms)
{
    unsigned long long seconds = ms / 1000;
    unsigned fraction = (unsigned)(ms % 1000);
    if (fraction == 0) return WFormattedString("Max. %llu Seconds", seconds);
    char digits[8];
    // 2500 ms gives fraction "500", stripped to "5": "Max. 2.5 Seconds"; 3050 ms gives "050" ->
    // "05". The loop stops at a nonzero digit, which exists since fraction is not 0.
    snprintf(digits, sizeof digits, "%03u", fraction);
    for (size_t n = strlen(digits); digits[n - 1] == '0'; n--)
        digits[n - 1] = '\0';
    return WFormattedString("Max. %llu.%s Seconds", seconds, digits);
}

long long ServerConfig::readPort(const char* text)
{
    const long long beyond = 1000000000000000000LL; // any larger number is refused alike
    const char* p = text != nullptr ? text : "";
    // Skips spaces and '\t' through '\r', as atoi does.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        p++;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p++ == '-';
    }
    long long n = 0;
    // Once n reaches beyond/10 it becomes beyond and stays there, so "99999999999999999999"
    // returns beyond rather than a wrapped value.
    for (; *p >= '0' && *p <= '9'; p++) {
        // Checked before multiplying, so that no number of digits overflows.
        n = n >= beyond / 10 ? beyond : n * 10 + (*p - '0');
    }
    return negative ? -n : n;
}
