#pragma once

#include <cstdint>

#include "WString.h"

class WInitFile;

// A limit on every wait of a connection, in milliseconds, and on the CGI
// programs that run at once. Users set them in cfg/init.txt, in seconds
// (fractions allowed); a key that is missing, zero or unreadable keeps its
// default.
struct ServerLimits {
    uint64_t headerMs = 30000; // headerTimeLimit: the header block must have come
    uint64_t bodyMs = 30000; // bodyTimeLimit: a body must keep moving
    uint64_t sendMs = 30000; // sendTimeLimit: a client that reads slowly must keep reading
    uint64_t scriptQueueMs = 60000; // scriptQueueLimit: a script request waits this long for a worker
    uint64_t cgiSilenceMs = 300000; // cgiTimeLimit: a program's silence while its client waits
    int cgiPrograms = 0; // cgiPrograms: programs at once; 0 is twice the workers

    // Reads the keys above from init (a cfg/init.txt).
    void read(const WInitFile& init);
    // A time limit as the 408 page names it: "Max. 3 Seconds",
    // "Max. 2.5 Seconds".
    static WString timeoutText(uint64_t ms);
};

// The settings a front-end hands to the server; the server copies it, and
// copies it again into each worker when it starts them.
class ServerConfig {
public:
    ServerConfig();
    ServerConfig(const ServerConfig& other) = default;
    ServerConfig& operator=(const ServerConfig& other);
    ~ServerConfig() = default;

    // A port number as written in an option or cfg/init.txt: leading blanks,
    // an optional sign and the leading digits, 0 when there are none (as atoi
    // reads it), but never wrapped: a number too large stays beyond 65535
    // (4294967376 must not become port 80).
    static long long readPort(const char* text);
    // Reads what both front ends take alike from cfg/init.txt: the cap on
    // temporary space and the limits.
    void readLimits(const WInitFile& init);

    WString host; // host name or dotted address to listen on
    uint32_t port; // TCP port to listen on
    WString documentPath; // folder served as the document root
    WString serverAdmin; // administrator contact, carried along
    WString startURL; // opened in the browser once listening; empty = none
    int32_t autoFinish; // automatic-finish code of the console front-end
    // MiB that temporary files may hold together (answers waiting for slow
    // clients, request bodies); 0: half of the temporary folder's free space
    // at start.
    uint64_t tempSpaceLimit = 0;
    ServerLimits limits;
};
