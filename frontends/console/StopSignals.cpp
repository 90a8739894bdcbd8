#include "StopSignals.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ChildGroups.h"

namespace {

struct Received {
    std::mutex lock;
    std::condition_variable changed;
    int first = 0;
};

// Never destroyed: the watching thread outlives main's objects.
Received& received()
{
    static Received* state = new Received;
    return *state;
}

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// Every TCP connection of the process is reset when it closes: a client whose
// answer is cut by the end must see that, not a clean end after a short body.
void resetConnectionsOnClose()
{
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return;
    while (dirent* entry = readdir(fds)) {
        int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(fds)) continue;
        int type = 0;
        int domain = 0;
        socklen_t size = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) continue;
        size = sizeof domain;
        if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) continue;
        if (domain != AF_INET && domain != AF_INET6) continue;
        struct linger hard = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    closedir(fds);
}

// The second signal: no drain, no destructors. The program ends by the
// signal itself, as its sender expects.
[[noreturn]] void endAtOnce(int signal)
{
    ChildGroups::endAll();
    resetConnectionsOnClose();
    ::signal(signal, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

} // namespace

void StopSignals::block()
{
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A program a script forks (proc_open with an argument list) must not
    // start with them blocked; exec() and system() go through /bin/sh, which
    // unblocks them itself.
    pthread_atfork(nullptr, nullptr, [] {
        sigset_t stop = stopSignals();
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    });
}

void StopSignals::watch()
{
    sigset_t set = stopSignals();
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            Received& state = received();
            {
                std::lock_guard<std::mutex> guard(state.lock);
                if (state.first == 0) {
                    state.first = signal;
                    state.changed.notify_all();
                    continue;
                }
            }
            endAtOnce(signal);
        }
    }).detach();
}

void StopSignals::endWithin(unsigned long ms)
{
    std::thread([ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // The stop did not finish in time (a worker stuck in a script that
        // has to be killed, a loaded machine): what is left ends now.
        ChildGroups::endAll();
        resetConnectionsOnClose();
        std::fflush(nullptr);
        ::_exit(0);
    }).detach();
}

int StopSignals::wait(unsigned long ms)
{
    Received& state = received();
    std::unique_lock<std::mutex> guard(state.lock);
    auto came = [&state] { return state.first != 0; };
    if (ms == FOREVER)
        state.changed.wait(guard, came);
    else
        state.changed.wait_for(guard, std::chrono::milliseconds(ms), came);
    return state.first;
}

const char* StopSignals::name(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "a signal";
}
