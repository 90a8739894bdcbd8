#include "PrivateFiles.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

const char* const PrivateFiles::NAMES[2] = {"cfg", "error.log"};

namespace {

// path with runs of '/' collapsed and "." segments and a trailing '/'
// dropped: the spellings a URL can give one file ("/./cfg//init.txt").
// ".." never comes from a URL (requests with it are refused).
std::string normalised(const char* path)
{
    std::string out;
    const char* p = path;
    if (*p == '/') out = "/";
    while (*p != '\0') {
        while (*p == '/')
            p++;
        const char* start = p;
        while (*p != '\0' && *p != '/')
            p++;
        size_t n = (size_t)(p - start);
        if (n == 0 || (n == 1 && *start == '.')) continue;
        if (!out.empty() && out.back() != '/') out += '/';
        out.append(start, n);
    }
    return out;
}

std::string realPath(const char* path)
{
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) != nullptr ? std::string(resolved) : std::string();
}

// True when path is inner or lies below it.
bool isWithin(const std::string& path, const std::string& inner)
{
    if (inner == "/") return true;
    return path.compare(0, inner.size(), inner) == 0 && (path.size() == inner.size() || path[inner.size()] == '/');
}

} // namespace

void PrivateFiles::addServedFolder(const char* root, const char* serverFolder)
{
    std::string served = realPath(root);
    std::string server = realPath(serverFolder);
    if (served.empty() || server.empty()) return;
    for (const char* name : NAMES) {
        std::string own = server + (server == "/" ? "" : "/") + name;
        if (isWithin(own, served)) {
            // Spelled as routing spells it: root, then the way down from there.
            paths.push_back(normalised((std::string(root) + "/" + own.substr(served == "/" ? 0 : served.size())).c_str()));
        } else if (isWithin(served, own)) {
            paths.push_back(normalised(root));
        }
    }
}

bool PrivateFiles::covers(const char* path) const
{
    if (paths.empty()) return false;
    std::string asked = normalised(path);
    for (const std::string& own : paths) {
        // Without regard to case: a file system that ignores case finds the
        // file under any spelling.
        if (asked.size() >= own.size() && ::strncasecmp(asked.c_str(), own.c_str(), own.size()) == 0
            && (asked.size() == own.size() || asked[own.size()] == '/'))
            return true;
    }
    return false;
}
