#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

// Workers that wait for a slow client, because its answer can be stored
// nowhere else, are a resource of the whole server: at most `most` of them
// wait at once, and none longer than `longestMs`. A writer past either has
// its answer cut (see OutputQueue), so that other scripts still find a free
// worker. Safe from any thread.
class WriterWaits {
public:
    void configure(int most, int64_t longestMs)
    {
        limit.store(most > 0 ? most : 1);
        longest.store(longestMs > 0 ? longestMs : 1);
    }
    // False when as many writers wait already.
    bool enter()
    {
        int now = waiting.load();
        do {
            if (now >= limit.load()) return false;
        } while (!waiting.compare_exchange_weak(now, now + 1));
        return true;
    }
    void leave() { --waiting; }
    int64_t longestMs() const { return longest.load(); }

private:
    std::atomic<int> waiting {0};
    std::atomic<int> limit {INT_MAX};
    std::atomic<int64_t> longest {INT64_MAX};
};
