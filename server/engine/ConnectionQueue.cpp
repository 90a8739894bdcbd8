#include "ConnectionQueue.h"

#include "ScriptJob.h"

#include <chrono>

#include <sched.h>

namespace {

// Until a job is queued or the stop comes, for SPIN_MICROSECONDS at most.
// Each look gives the processor to any other thread with work to do, of this
// process or another, so that looking never holds up work.
void lookFor(const std::atomic<size_t>& queued, const std::atomic<bool>& stop)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(ConnectionQueue::SPIN_MICROSECONDS);
    while (queued.load(std::memory_order_acquire) == 0 && !stop.load(std::memory_order_relaxed)
        && std::chrono::steady_clock::now() < until)
        sched_yield();
}

} // namespace

ConnectionQueue::ConnectionQueue() : ring(64, Entry {nullptr, 0}), head(0), count(0), sleepers(0), serving(0), waking(0)
{
}

bool ConnectionQueue::ready(const ScriptJob* job) const
{
    return !job->needsProgram || programs < programLimit;
}

size_t ConnectionQueue::firstReady()
{
    size_t i = 0;
    while (i < count && !ready(at(i).job))
        ++i;
    return i;
}

void ConnectionQueue::takeAt(size_t i)
{
    // The ones before it move up by one: the order of the rest stays.
    for (size_t k = i; k > 0; --k)
        at(k) = at(k - 1);
    head = (head + 1) % ring.size();
    --count;
    queued.store(count, std::memory_order_release);
}

void ConnectionQueue::push(ScriptJob* job, int64_t now)
{
    bool wake;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (count == ring.size()) {
            std::vector<Entry> larger(ring.size() * 2, Entry {nullptr, 0});
            for (size_t i = 0; i < count; ++i)
                larger[i] = at(i);
            ring.swap(larger);
            head = 0;
        }
        ring[(head + count) % ring.size()] = Entry {job, now};
        ++count;
        queued.store(count, std::memory_order_release);
        // One wake-up at a time from here; a woken worker wakes the next one
        // when more are needed, so the server thread spends little on it.
        wake = ready(job) && waking == 0 && sleepers > 0 && (int)count > serving + spinners;
        if (wake) ++waking;
    }
    if (wake) readyJob.notify_one();
}

bool ConnectionQueue::kick(int64_t now)
{
    bool wake;
    {
        std::lock_guard<std::mutex> guard(lock);
        size_t i = firstReady();
        if (i == count) return false;
        wake = sleepers > waking && now - at(i).since >= KICK_MS;
        if (wake) ++waking;
    }
    if (wake) readyJob.notify_one();
    return true;
}

ScriptJob* ConnectionQueue::pop(const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> guard(lock);
    if (serving > 0) --serving; // the caller is done with its previous job
    size_t i;
    while ((i = firstReady()) == count && !stop.load()) {
        if (spinners < SPINNERS) {
            ++spinners;
            guard.unlock();
            lookFor(queued, stop);
            guard.lock();
            --spinners;
            if ((i = firstReady()) < count || stop.load()) break;
        }
        ++sleepers;
        readyJob.wait(guard);
        --sleepers;
        if (waking > 0) --waking;
    }
    if (stop.load() || i == count) return nullptr;
    ScriptJob* job = at(i).job;
    takeAt(i);
    if (job->needsProgram) {
        ++programs;
        job->holdsProgramSlot = true;
    }
    ++serving;
    bool wakeNext = (int)count > serving + waking + spinners && sleepers > waking && firstReady() < count;
    if (wakeNext) ++waking;
    guard.unlock();
    if (wakeNext) readyJob.notify_one();
    return job;
}

bool ConnectionQueue::remove(ScriptJob* job)
{
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < count; ++i) {
        if (at(i).job != job) continue;
        takeAt(i);
        return true;
    }
    return false;
}

void ConnectionQueue::drain(std::vector<ScriptJob*>& out)
{
    std::lock_guard<std::mutex> guard(lock);
    while (count > 0) {
        out.push_back(ring[head].job);
        head = (head + 1) % ring.size();
        --count;
    }
    queued.store(0, std::memory_order_release);
}

void ConnectionQueue::wakeAll()
{
    {
        std::lock_guard<std::mutex> guard(lock);
    }
    readyJob.notify_all();
}

size_t ConnectionQueue::size()
{
    std::lock_guard<std::mutex> guard(lock);
    return count;
}

void ConnectionQueue::setProgramLimit(int limit)
{
    std::lock_guard<std::mutex> guard(lock);
    programLimit = limit > 0 ? limit : 1;
}

void ConnectionQueue::programEnded()
{
    bool wake;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (programs > 0) --programs;
        wake = sleepers > waking && firstReady() < count;
        if (wake) ++waking;
    }
    if (wake) readyJob.notify_one();
}
