#include "internal/CGIChild.h"

#include "internal/CGIPipes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <cstring>
#include <ctime>


namespace {

const char SCRIPT_FILENAME[] = "SCRIPT_FILENAME=";

// The folder of the script the block's SCRIPT_FILENAME names, "" without one.
std::string scriptFolder(const char* environmentBlock)
{
    for (const char* p = environmentBlock; *p != 0; p += strlen(p) + 1) {
        if (strncmp(p, SCRIPT_FILENAME, sizeof(SCRIPT_FILENAME) - 1) != 0) continue;
        std::string path(p + sizeof(SCRIPT_FILENAME) - 1);
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) return "";
        return slash == 0 ? "/" : path.substr(0, slash);
    }
    return "";
}

// A relative program path would be looked up from the script's folder.
std::string fromHere(const std::string& program)
{
    char cwd[4096];
    if (program.empty() || program[0] == '/' || getcwd(cwd, sizeof(cwd)) == nullptr) return program;
    return std::string(cwd) + "/" + program;
}

} // namespace

namespace {

// Every child not reaped yet: the running ones, so that a stop can end
// their groups, and the killed ones still ending (strays).
struct Children {
    std::mutex lock;
    std::map<pid_t, bool> all; // pid, and whether it is a stray
};

Children& children()
{
    static Children* list = new Children; // used by threads until the process ends
    return *list;
}

// Reaps pid if it has ended; true then.
bool reapedNow(pid_t pid, int* status)
{
    int s = 0;
    pid_t r;
    do {
        r = waitpid(pid, &s, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    if (status != nullptr) *status = r == pid ? s : -1;
    return true;
}

} // namespace

int CGIChild::spawn(const std::string& givenProgram, const std::vector<std::string>& argv,
    const char* environmentBlock, const CGIPipes& pipes)
{
    std::string folder = scriptFolder(environmentBlock);
    const std::string program = folder.empty() ? givenProgram : fromHere(givenProgram);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const char* p = environmentBlock; *p != 0; p += strlen(p) + 1)
        env.push_back(const_cast<char*>(p));
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes.stdinRead, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes.stdoutWrite, 1);
    posix_spawn_file_actions_adddup2(&actions, pipes.stderrWrite, 2);
    // Whatever else is open in the server (other code's descriptors that are
    // not close-on-exec) stays out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The program runs in its script's folder (RFC 3875 7.2), so that files
    // beside it are found by their names.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The server ignores SIGPIPE and its workers may block signals; the
    // child starts with default signal handling, in a process group of its
    // own so that its own children can be killed with it.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t child = -1;
    int result = posix_spawn(&child, program.c_str(), &actions, &attributes, args.data(), env.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) return result;
    pid = child;
    {
        Children& c = children();
        std::lock_guard<std::mutex> guard(c.lock);
        c.all[pid] = false;
    }
    // The child is ours and not reaped, so its pid cannot be reused here.
    // (A pidfd is always close-on-exec. glibc's own wrapper lacks C linkage
    // in its header, so the system call is made directly.)
    exitDescriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return 0;
}

bool CGIChild::hasEnded() const
{
    if (pid <= 0) return true;
    if (exitDescriptor >= 0) {
        pollfd p = {exitDescriptor, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    siginfo_t info = {};
    // WNOWAIT leaves the child unreaped: its group id cannot be reused yet.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
    return info.si_pid == pid;
}

void CGIChild::killGroup() const
{
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
}

bool CGIChild::isEnding() const
{
    if (hasEnded()) return true;
    // A process that is exiting closes its descriptors before its end is
    // reported: the kernel marks it as exiting first (PF_EXITING in the flags
    // of /proc/<pid>/stat).
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = 0;
    const char* at = strrchr(text, ')');
    if (at == nullptr) return false;
    char state = 0;
    unsigned long flags = 0;
    if (sscanf(at + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) return false;
    const unsigned long exiting = 0x4;
    return state == 'Z' || state == 'X' || (flags & exiting) != 0;
}

void CGIChild::terminateGroup() const
{
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
}

void CGIChild::reapStrays()
{
    Children& c = children();
    std::lock_guard<std::mutex> guard(c.lock);
    for (auto it = c.all.begin(); it != c.all.end();) {
        if (it->second && reapedNow(it->first, nullptr)) {
            it = c.all.erase(it);
        } else {
            ++it;
        }
    }
}

void CGIChild::endAll()
{
    Children& c = children();
    std::unique_lock<std::mutex> guard(c.lock);
    for (auto& [child, stray] : c.all) {
        ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL);
        stray = true;
    }
    // Killed children end within moments; one stuck in the kernel is left
    // to the system rather than holding the stop.
    for (int i = 0; i < 100 && !c.all.empty(); ++i) {
        for (auto it = c.all.begin(); it != c.all.end();)
            it = reapedNow(it->first, nullptr) ? c.all.erase(it) : std::next(it);
        if (c.all.empty()) break;
        guard.unlock();
        struct timespec pause = {0, 10000000};
        nanosleep(&pause, nullptr);
        guard.lock();
    }
}

void CGIChild::handOver()
{
    if (exitDescriptor >= 0) {
        ::close(exitDescriptor);
        exitDescriptor = -1;
    }
    if (pid <= 0) return;
    Children& c = children();
    std::lock_guard<std::mutex> guard(c.lock);
    if (reapedNow(pid, nullptr)) {
        c.all.erase(pid);
    } else {
        c.all[pid] = true;
    }
    pid = -1;
}

void CGIChild::kill()
{
    if (pid <= 0) return;
    killGroup();
    // A group that could not be signalled (the child left it) still holds
    // the child itself.
    ::kill(pid, SIGKILL);
    handOver();
}

int CGIChild::collect()
{
    if (pid <= 0) return -1;
    int status = -1;
    bool reaped = reapedNow(pid, &status);
    if (!reaped) {
        // Not ended after all: it goes as a killed one would.
        kill();
        return -1;
    }
    {
        Children& c = children();
        std::lock_guard<std::mutex> guard(c.lock);
        c.all.erase(pid);
    }
    pid = -1;
    if (exitDescriptor >= 0) {
        ::close(exitDescriptor);
        exitDescriptor = -1;
    }
    return status;
}

CGIChild::~CGIChild()
{
    kill();
}
