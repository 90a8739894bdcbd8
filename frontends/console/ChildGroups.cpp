#include "ChildGroups.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct ProcessIds {
    long parent = 0;
    long group = 0;
    long session = 0;
};

// Fields 4 to 6 of /proc/<pid>/stat; the name before them may hold blanks
// and parentheses, so they are read after its last ')'.
bool readIds(const char* pid, ProcessIds& ids)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) return false;
    char text[1024];
    size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = '\0';
    const char* end = std::strrchr(text, ')');
    if (end == nullptr) return false;
    char state = 0;
    return std::sscanf(end + 1, " %c %ld %ld %ld", &state, &ids.parent, &ids.group, &ids.session) == 4;
}

} // namespace

int ChildGroups::endAll()
{
    const long self = (long)getpid();
    const long session = (long)getsid(0);
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    int ended = 0;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || end == nullptr || *end != '\0') continue;
        ProcessIds ids;
        if (!readIds(entry->d_name, ids) || ids.parent != self) continue;
        // A child not reaped yet keeps its pid, and with it its group's id,
        // from anyone else; the loops that reap have ended by now, or the
        // process is about to.
        if (ids.group != pid || ids.session != session) continue;
        if (::kill(-(pid_t)pid, SIGKILL) == 0) ++ended;
    }
    closedir(proc);
    return ended;
}
