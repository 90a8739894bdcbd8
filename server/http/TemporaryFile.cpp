#include "TemporaryFile.h"

#include "ClientConnection.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const char* temporaryFolder()
{
    const char* folder = getenv("TMPDIR");
    return folder == nullptr || *folder == '\0' ? "/tmp" : folder;
}

std::atomic<uint64_t> g_limit {UINT64_MAX};
std::atomic<uint64_t> g_used {0};
// Without a cap of its own the limit follows the free space: looked at again
// when it would refuse, and otherwise at most this often.
std::atomic<bool> g_follows {false};
std::atomic<int64_t> g_lookedAt {0}; // monotonic ms
const int64_t LOOK_AGAIN_MS = 1000;

// Half of what the folder would have free without the server's own files.
void followFreeSpace()
{
    struct statvfs fs;
    uint64_t limit = UINT64_MAX;
    if (statvfs(temporaryFolder(), &fs) == 0) limit = (g_used.load() + (uint64_t)fs.f_bavail * fs.f_frsize) / 2;
    g_limit = limit;
    g_lookedAt = ClientConnection::monotonicMs();
}

uint64_t currentLimit()
{
    if (g_follows.load() && ClientConnection::monotonicMs() - g_lookedAt.load() >= LOOK_AGAIN_MS) followFreeSpace();
    return g_limit.load();
}

} // namespace

int openUnlinkedTemporaryFile()
{
    const char* folder = temporaryFolder();
    int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = std::string(folder) + "/zorvane-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

bool writeAllAt(int fd, const char* data, size_t length, uint64_t offset)
{
    while (length > 0) {
        ssize_t n = ::pwrite(fd, data, length, (off_t)offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= (size_t)n;
        offset += (uint64_t)n;
    }
    return true;
}

void TemporarySpace::setLimit(uint64_t bytes)
{
    g_follows = bytes == 0;
    if (bytes == 0)
        followFreeSpace();
    else
        g_limit = bytes;
}

uint64_t TemporarySpace::getLimit()
{
    return currentLimit();
}

bool TemporarySpace::reserve(uint64_t bytes)
{
    uint64_t used = g_used.load();
    uint64_t limit = currentLimit();
    bool lookedAgain = false;
    for (;;) {
        if (used + bytes <= limit && used + bytes >= used) {
            if (g_used.compare_exchange_weak(used, used + bytes)) return true;
            continue;
        }
        if (!g_follows.load() || lookedAgain) break;
        // Space may have been freed since the last look.
        followFreeSpace();
        limit = g_limit.load();
        used = g_used.load();
        lookedAgain = true;
    }
    errno = EDQUOT;
    return false;
}

void TemporarySpace::release(uint64_t bytes)
{
    g_used -= bytes;
}

uint64_t TemporarySpace::inUse()
{
    return g_used.load();
}

const char* temporaryFileProblem(int errorNumber)
{
    return errorNumber == EDQUOT ? "the temporary space limit is reached" : strerror(errorNumber);
}
