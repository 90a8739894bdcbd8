#pragma once

// OPcache restarts under threads. A restart rewinds OPcache's shared memory;
// OPcache waits for a moment when no request uses it, but it counts its users
// with fcntl locks, which belong to the process: every thread of ours looks
// idle to it. So each request holds a readers-writer lock, and only a request
// that holds it alone may carry out a pending restart (OPcache asks the gate
// installed here). A request that finds a restart pending waits for the
// others, for a while (RESTART_WAIT_SECONDS); new requests wait behind it.
// With no restart pending a request takes the lock shared and never waits.

// Connects the gate to the OPcache file that `handle` (dlopen) refers to.
// Without a runtime that offers it (a runtime built without our patch),
// restarts stay unguarded and the reason is put into `why`.
bool installPHPRestartGate(void* handle, char* why, unsigned whySize);

// Forgets the gate at module shutdown (OPcache's file is closed then).
void removePHPRestartGate();

// One request's hold on the lock, from before the runtime's request start-up
// to after its shutdown.
class PHPRequestPass {
public:
    // How long a request that found a restart pending waits for the others,
    // and how long requests then run without trying again when it gave up
    // (a script that waits for a slow client or for another request to this
    // server can hold its share for long).
    static constexpr int RESTART_WAIT_SECONDS = 2;
    static constexpr int RESTART_RETRY_SECONDS = 5;

    // Enters: alone when a restart is pending, shared otherwise.
    PHPRequestPass();
    ~PHPRequestPass();
    PHPRequestPass(const PHPRequestPass&) = delete;
    PHPRequestPass& operator=(const PHPRequestPass&) = delete;

    // The request start-up (where OPcache restarts) is over: others may run.
    void startupDone();

private:
    enum class Hold { None, Shared, Alone };
    Hold hold = Hold::None;
};
