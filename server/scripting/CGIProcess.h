#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class HTTPRequest;
class OutputQueue;
class RequestBody;

// A CGI program started for one request (RFC 3875) and carried by the event
// loop that owns the request's connection, so that a program that sleeps
// holds no worker. The request body goes to the program's standard input, its
// standard output to the answer's channel once its header lines are checked
// (its "Status:" line becomes the status line), its standard error to the
// error log. Output that is not a header block, or none at all, answers 502.
// The answer ends with the end of the program's output, however slowly its
// client reads; the loop keeps the silence limit (see expire). No step
// waits: the loop watches the descriptors and calls them.
class CGIProcess {
public:
    // Called once, on the loop, when the answer is complete.
    using Ended = std::function<void()>;

    // Starts `commandLine` (the interpreter command of cfg/cgi.txt, a blank
    // and the script path) on a worker. request and body must outlive the
    // process; the answer goes into output. Throws WException (id -1) when
    // the program cannot be started.
    CGIProcess(const char* commandLine, HTTPRequest& request, const RequestBody& body, OutputQueue& output,
        Ended ended);
    // Ends the program and everything it started, if it still runs.
    ~CGIProcess();

    enum class Pipe { Input, Output, Errors, Exit };
    static constexpr int PIPE_COUNT = 4;
    // The descriptor to watch for pipe now (for writing: Input; for reading:
    // the others), or -1.
    int descriptor(Pipe pipe) const;
    // Told right before a descriptor that descriptor() named is closed, so
    // that the watcher lets go of it first (a registration can outlive the
    // close while a process being started elsewhere holds a copy).
    using Forget = std::function<void(int fd)>;
    void setForget(Forget forget);
    // The pipe's descriptor is ready.
    void step(Pipe pipe);
    // Looks at the time limits.
    void tick();
    // When tick() is due next, on the loop's clock (monotonic ms).
    int64_t nextCheck() const;
    // After the loop sent some of the answer: true when output paused for
    // want of room is taken again (its descriptor is to be watched again).
    bool resume();
    // The client has gone: the program is ended.
    void abandon();
    // The answer is complete (the channel was finished).
    bool isDone() const { return done; }

    // The program stayed silent too long while its client waited (504, or
    // a cut once the head went out), or the server stops (503, or a cut):
    // its whole group is ended. silentSeconds is for the messages.
    enum class Expiry { Silence, Stop };
    void expire(int silentSeconds, Expiry why);
    // Its output is paused for a slow client: silence does not count now.
    bool isPaused() const;
    // Bytes moved to and from the program so far: its signs of life.
    uint64_t bytesMoved() const;

    // A program that closed its output but runs on: its answer is complete
    // (isDone), the program is left to end on its own.
    bool runsOn() const;
    // It may run on until termAt (monotonic ms; seconds after its answer,
    // for the log): then its group gets SIGTERM, a few seconds later SIGKILL.
    void runOnUntil(int64_t termAt, int seconds);
    // Looked at now and then while it runs on: reads its error output, and
    // true once it has ended (reaped, or killed).
    bool endsAfterAnswer(int64_t now);

    // Reaps the killed programs that have ended since (never waits).
    static void reapStrays();
    // The server stops: every program still running ends with its group.
    static void endAll();

    CGIProcess(const CGIProcess&) = delete;
    CGIProcess& operator=(const CGIProcess&) = delete;

private:
    struct Run;
    std::unique_ptr<Run> run;
    bool done = false;
};
