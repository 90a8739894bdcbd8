#pragma once

// OPcache restarts under threads. A restart rewinds OPcache's shared memory;
// OPcache waits for a moment when no request uses it, but it counts its users
// with fcntl locks, which belong to the process: every thread of ours looks
// idle to it. So the server counts its requests, and only a request that
// starts while no other runs may carry out a pending restart (OPcache asks the
// gate installed here). Until then requests run without the cache, as under
// PHP-FPM, and none waits for another; only a restart that has waited
// opcache.force_restart_timeout makes new requests wait for the running ones,
// for a while (RESTART_WAIT_SECONDS). Requests that come while a restart is
// carried out wait for it alone.

// Connects the gate to the OPcache file that `handle` (dlopen) refers to.
// Without a runtime that offers it (a runtime built without our patch),
// restarts stay unguarded and the reason is put into `why`.
bool installPHPRestartGate(void* handle, char* why, unsigned whySize);

// Forgets the gate at module shutdown (OPcache's file is closed then).
void removePHPRestartGate();

// opcache.force_restart_timeout, once the settings are read (0: never).
void setPHPForcedRestartSeconds(long seconds);

// One request's hold on the lock, from before the runtime's request start-up
// to after its shutdown.
class PHPRequestPass {
public:
    // How long new requests wait for the running ones once a restart has
    // waited opcache.force_restart_timeout; when one still runs then, the
    // restart waits another such timeout.
    static constexpr int RESTART_WAIT_SECONDS = 2;

    // Enters: alone when a restart is pending and no other request runs.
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
