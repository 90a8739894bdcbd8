#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

struct ScriptJob;

// Script jobs waiting for a worker. A worker that finishes a job takes the
// next one without sleeping; only when no job is ready does it wait, and
// only then does a new job cost a wake-up. A job routed to a CGI program is
// ready only while fewer than the program limit run: it waits its turn in
// the queue, and the jobs behind it that need no program go first.
// A worker with nothing to do looks for a job a little while before it
// sleeps, a few at a time, yielding its processor between looks: a job that
// comes meanwhile is taken at once, with neither the wake-up's system call
// on the loop nor the wait for a sleeping thread to be run again, which is
// most of a short script's time.
class ConnectionQueue {
public:
    static constexpr int64_t KICK_MS = 1;
    static constexpr int SPIN_MICROSECONDS = 50;
    static constexpr int SPINNERS = 4; // workers looking at once, at the most

    ConnectionQueue();

    // now: the monotonic clock in milliseconds.
    void push(ScriptJob* job, int64_t now);
    // Wakes a worker for a ready job that has waited too long; true while
    // ready jobs wait (the caller then looks again after KICK_MS).
    bool kick(int64_t now);
    // The next ready job; null once stop is set (the waiters are woken by
    // wakeAll) or the queue was closed and is empty. A job that needs a
    // program takes a program slot with it (job->holdsProgramSlot).
    ScriptJob* pop(const std::atomic<bool>& stop);
    // Takes job out while no worker has it; false when a worker took it.
    bool remove(ScriptJob* job);
    // Takes everything still queued (when the server stops).
    void drain(std::vector<ScriptJob*>& out);
    void wakeAll();
    size_t size();

    // CGI programs that may run at once (at least one).
    void setProgramLimit(int limit);
    // A program slot comes free (its program ended, or none was started).
    void programEnded();

private:
    struct Entry {
        ScriptJob* job;
        int64_t since;
    };
    Entry& at(size_t i) { return ring[(head + i) % ring.size()]; }
    bool ready(const ScriptJob* job) const;
    // The place of the first ready job, or count when none is.
    size_t firstReady();
    void takeAt(size_t i);

    std::mutex lock;
    std::condition_variable readyJob;
    std::vector<Entry> ring; // a ring buffer, grown when full
    size_t head;
    size_t count;
    int sleepers;
    int serving; // workers that took a job and have not come back yet
    int waking; // wake-ups sent that no sleeping worker has taken yet
    int spinners = 0; // workers looking for a job without sleeping yet
    std::atomic<size_t> queued {0}; // count, for the spinners
    int programs = 0; // program slots taken
    int programLimit = 1 << 30;
};
