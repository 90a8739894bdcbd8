// The readers-writer lock around PHP requests that keeps OPcache from
// rewinding its shared memory under running scripts (see PHPRestartGate.h).
#ifdef ZORVANE_PHP

#include "internal/PHPRestartGate.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include <dlfcn.h>
#include <pthread.h>

namespace {

using PendingQuery = bool (*)();
using Gate = bool (*)();

// What the patched OPcache exports (scripts/deps/php-runtime.patch).
const char* const PENDING_SYMBOL = "zend_accel_restart_is_pending";
const char* const GATE_SYMBOL = "zend_accel_restart_gate";

std::atomic<PendingQuery> restartPending {nullptr};

// Readers wait while a writer waits, so a restart is not starved by a steady
// stream of requests.
pthread_rwlock_t& requestLock()
{
    static pthread_rwlock_t lock = [] {
        pthread_rwlock_t l;
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&l, &attributes);
        pthread_rwlockattr_destroy(&attributes);
        return l;
    }();
    return lock;
}

thread_local bool holdsAlone = false;

// Monotonic time before which no request waits for a restart again.
std::atomic<long long> retryAfter {0};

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

bool waitAlone()
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += PHPRequestPass::RESTART_WAIT_SECONDS;
    return pthread_rwlock_clockwrlock(&requestLock(), CLOCK_MONOTONIC, &deadline) == 0;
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
    requestLock();
    *gate = mayRestart;
    restartPending = pending;
    return true;
}

void removePHPRestartGate()
{
    restartPending = nullptr;
}

PHPRequestPass::PHPRequestPass()
{
    PendingQuery pending = restartPending.load();
    if (pending == nullptr) return; // no OPcache: nothing to guard
    if (pending() && monotonicNanoseconds() >= retryAfter.load()) {
        if (waitAlone()) {
            hold = Hold::Alone;
            holdsAlone = true;
            return;
        }
        // Someone keeps a request open: OPcache stays off until a later try.
        retryAfter = monotonicNanoseconds() + PHPRequestPass::RESTART_RETRY_SECONDS * 1000000000LL;
    }
    pthread_rwlock_rdlock(&requestLock());
    hold = Hold::Shared;
}

PHPRequestPass::~PHPRequestPass()
{
    if (hold == Hold::None) return;
    holdsAlone = false;
    pthread_rwlock_unlock(&requestLock());
}

void PHPRequestPass::startupDone()
{
    if (hold != Hold::Alone) return;
    holdsAlone = false;
    pthread_rwlock_unlock(&requestLock());
    pthread_rwlock_rdlock(&requestLock());
    hold = Hold::Shared;
}

#endif
