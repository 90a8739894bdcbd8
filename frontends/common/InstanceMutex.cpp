#include "InstanceMutex.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const InstanceMutex::NAME = "Global\\{6B1F0C52-94A7-4E3D-A8C1-5D27E9B06F41}";

namespace {

const mode_t OWNER_ONLY = 0600;
const long GUARD_STEP_MS = 2;

std::string lockDirectory()
{
    const char* chosen = getenv("ZORVANE_LOCK_DIR");
    if (chosen != nullptr && *chosen != '\0') return chosen;
    struct stat info;
    if (stat("/run/lock", &info) == 0 && S_ISDIR(info.st_mode) && access("/run/lock", W_OK) == 0) return "/run/lock";
    return "/tmp";
}

// The file name for a mutex name: what follows the namespace prefix, and the
// user's id, since another user cannot open the files.
std::string lockFileBase(const char* name)
{
    std::string text = name != nullptr ? name : "";
    size_t slash = text.find_last_of("\\/");
    if (slash != std::string::npos) text = text.substr(slash + 1);
    return "zorvane-" + text + "-" + std::to_string((unsigned long)geteuid());
}

// Ours: a regular file of this user that nobody else can open. A file that
// somebody else made under the name (the folder is everybody's) is not used.
bool isOwnFile(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    return (st.st_mode & 0777) == OWNER_ONLY || fchmod(fd, OWNER_ONLY) == 0;
}

// Opens without creating first: in a sticky directory creating another
// user's file fails even when opening it works. -1 with errno set when the
// file cannot be used.
int openOwn(const std::string& path)
{
    for (int tries = 0; tries < 10; tries++) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT)
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, OWNER_ONLY);
        if (fd >= 0) {
            if (isOwnFile(fd)) return fd;
            ::close(fd);
            errno = EACCES;
            return -1;
        }
        if (errno != ENOENT && errno != EEXIST) return -1;
    }
    return -1;
}

// The guard: tried again for a while, never waited for without end.
bool takeGuard(int fd)
{
    for (unsigned long spent = 0;; spent += GUARD_STEP_MS) {
        int rc;
        do {
            rc = flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) return true;
        if (errno != EWOULDBLOCK || spent >= InstanceMutex::GUARD_TRIES_MS) return false;
        struct timespec step = {0, GUARD_STEP_MS * 1000000L};
        nanosleep(&step, nullptr);
    }
}

// A lock of the whole file that belongs to this open file, not to the
// process: a descriptor closed elsewhere in the process leaves it alone.
int fileLock(int fd, int command, short type, struct flock& lock)
{
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    int rc;
    do {
        rc = fcntl(fd, command, &lock);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

InstanceMutex::InstanceMutex(const char* name) : lastError(0), heldElsewhere(false), mutex(-1)
{
    std::string base = lockDirectory() + "/" + lockFileBase(name);
    path = base + ".lock";
    mutex = openOwn(path);
    if (mutex < 0) {
        // No lock to be had (a read-only folder, a foreign file): the program
        // runs without one.
        lastError = (unsigned long)errno;
        return;
    }
    // Without the guard two programs starting at once may each see the
    // other; with it, one of them is first.
    int guard = openOwn(base + ".guard");
    if (guard >= 0 && !takeGuard(guard)) {
        ::close(guard);
        guard = -1;
    }
    struct flock lock;
    if (fileLock(mutex, F_OFD_SETLK, F_RDLCK, lock) != 0) {
        lastError = (unsigned long)errno;
        // Somebody holds it exclusively; no Zorvane program does.
        heldElsewhere = errno == EAGAIN || errno == EACCES;
    } else if (fileLock(mutex, F_OFD_GETLK, F_WRLCK, lock) == 0 && lock.l_type != F_UNLCK) {
        lastError = ERROR_ALREADY_EXISTS;
    }
    if (guard >= 0) ::close(guard);
    if (heldElsewhere) {
        ::close(mutex);
        mutex = -1;
    }
}

InstanceMutex::~InstanceMutex()
{
    if (mutex >= 0) ::close(mutex);
    mutex = -1;
}

std::string InstanceMutex::heldElsewhereText() const
{
    return "Another process holds the lock file " + path + " exclusively (Zorvane programs only share it): "
           "Zorvane does not start.";
}

InstanceMutex& instanceMutex()
{
    static InstanceMutex lock(InstanceMutex::NAME);
    return lock;
}

namespace {
// Taken before main runs, in both programs.
struct TakeAtStart {
    TakeAtStart() { instanceMutex(); }
} g_takeAtStart;
} // namespace
