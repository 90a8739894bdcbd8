// The count of PHP requests that keeps OPcache from rewinding its shared
// memory under running scripts (see PHPRestartGate.h).
#ifdef ZORVANE_PHP

#include "internal/PHPRestartGate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <dlfcn.h>

namespace {

using PendingQuery = bool (*)();
using Gate = bool (*)();

// What the patched OPcache exports (scripts/deps/php-runtime.patch).
const char* const PENDING_SYMBOL = "zend_accel_restart_is_pending";
const char* const GATE_SYMBOL = "zend_accel_restart_gate";

std::atomic<PendingQuery> restartPending {nullptr};
std::atomic<long long> forcedAfterNs {0};

// The requests that run, and whether one carries out a restart now (the
// others wait for that alone: it is over within the request's start-up).
struct Requests {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    bool restarting = false;
    long long pendingSince = 0; // monotonic ns; 0: no restart pending
};

Requests& requests()
{
    static Requests* state = new Requests; // used by workers until the process ends
    return *state;
}

thread_local bool holdsAlone = false;

long long monotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Asked by OPcache when a restart is pending: may this thread carry it out?
bool mayRestart()
{
    return holdsAlone;
}

} // namespace

bool installPHPRestartGate(void* handle, char* why, unsigned whySize)
{
    auto pending = reinterpret_cast<PendingQuery>(dlsym(handle, PENDING_SYMBOL));
    auto* gate = static_cast<Gate*>(dlsym(handle, GATE_SYMBOL));
    if (pending == nullptr || gate == nullptr) {
        snprintf(why, whySize, "this OPcache has no restart gate (build the runtime with scripts/deps/php.sh)");
        return false;
    }
    requests();
    *gate = mayRestart;
    restartPending = pending;
    return true;
}

void removePHPRestartGate()
{
    restartPending = nullptr;
}

void setPHPForcedRestartSeconds(long seconds)
{
    forcedAfterNs = seconds > 0 ? seconds * 1000000000LL : 0;
}

// A pending restart waits for a moment in which no request runs; meanwhile
// requests run without the cache (OPcache turned it off when it scheduled
// the restart), as under PHP-FPM. Only once the restart has waited
// opcache.force_restart_timeout do new requests wait for the running ones,
// for a while.
PHPRequestPass::PHPRequestPass()
{
    PendingQuery pending = restartPending.load();
    if (pending == nullptr) return; // no OPcache: nothing to guard
    Requests& r = requests();
    std::unique_lock<std::mutex> guard(r.lock);
    r.changed.wait(guard, [&r] { return !r.restarting; });
    if (!pending()) {
        r.pendingSince = 0;
    } else {
        long long now = monotonicNanoseconds();
        if (r.pendingSince == 0) r.pendingSince = now;
        long long forced = forcedAfterNs.load();
        if (r.running > 0 && forced > 0 && now - r.pendingSince >= forced) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(RESTART_WAIT_SECONDS);
            if (!r.changed.wait_until(guard, until, [&r] { return r.running == 0 && !r.restarting; })) {
                // Someone keeps a request open: another try after another timeout.
                r.pendingSince = monotonicNanoseconds();
            }
        }
        if (r.running == 0 && !r.restarting && pending()) {
            r.restarting = true;
            holdsAlone = true;
            hold = Hold::Alone;
            ++r.running;
            return;
        }
    }
    ++r.running;
    hold = Hold::Shared;
}

PHPRequestPass::~PHPRequestPass()
{
    if (hold == Hold::None) return;
    startupDone();
    Requests& r = requests();
    std::lock_guard<std::mutex> guard(r.lock);
    if (--r.running == 0) r.changed.notify_all();
}

void PHPRequestPass::startupDone()
{
    if (hold != Hold::Alone) return;
    holdsAlone = false;
    hold = Hold::Shared;
    Requests& r = requests();
    std::lock_guard<std::mutex> guard(r.lock);
    r.restarting = false;
    r.pendingSince = 0;
    r.changed.notify_all();
}

#endif
