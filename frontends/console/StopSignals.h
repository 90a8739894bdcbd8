#pragma once

// SIGTERM, SIGINT and SIGHUP, as a service manager, a container, Ctrl+C or a
// closed terminal send them: the first asks the program to stop as its own
// stop does, a second ends it at once (its CGI programs with it). A thread of
// its own takes them with sigwait; nothing runs inside a signal handler.
class StopSignals {
public:
    static constexpr unsigned long FOREVER = ~0ul;

    // Blocks them in the calling thread, and so in every thread it
    // starts later: called first thing in main, before any thread exists.
    static void block();
    // Starts the thread that takes them, for the rest of the process. A
    // signal that came since block() is taken then.
    static void watch();
    // Waits up to ms (or FOREVER) for the first signal: its number, 0 when
    // none came.
    static int wait(unsigned long ms);
    // The process ends after ms whatever is still under way (exit status 0):
    // a stop by signal takes no longer than the drain and a little more.
    static void endWithin(unsigned long ms);
    // "SIGTERM", "SIGINT", "SIGHUP".
    static const char* name(int signal);
};
