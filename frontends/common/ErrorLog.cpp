#include "ErrorLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "WDate.h"
#include "WString.h"

namespace ErrorLog {

namespace {

bool writeAll(int fd, const char* p, unsigned long left)
{
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= (unsigned long)n;
    }
    return true;
}

const char CHAIN_SEPARATOR[] = "\r\n   ->";

// The file the lines go to, and which file it is.
struct HeldFile {
    std::mutex lock;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;

    void drop()
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Never destroyed: threads still running at the program's end may log.
HeldFile& heldFile()
{
    static HeldFile* file = new HeldFile;
    return *file;
}

// A look at the name needs no descriptor, so it works when they have run out.
bool leadsToHeld(const HeldFile& file)
{
    struct stat named;
    return file.fd >= 0 && ::stat(FILE_NAME, &named) == 0 && named.st_dev == file.device && named.st_ino == file.inode;
}

// Opens what stands at the name for appending and holds it: Written when the
// file is ready for lines.
Result openAtName(HeldFile& file)
{
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader.
    int fd = ::open(FILE_NAME, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        int error = errno;
        // Out of descriptors: the file held so far still takes the line.
        if (file.fd >= 0 && (error == EMFILE || error == ENFILE)) return Result::Written;
        file.drop();
        errno = error;
        return error == ENXIO ? Result::NotRegularFile : Result::Failed;
    }
    struct stat info;
    Result result = Result::Written;
    if (::fstat(fd, &info) != 0)
        result = Result::Failed;
    else if (!S_ISREG(info.st_mode))
        result = Result::NotRegularFile;
    int saved = errno;
    file.drop();
    if (result != Result::Written) {
        ::close(fd);
        errno = saved;
        return result;
    }
    file.fd = fd;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    return result;
}

} // namespace

WString escapeControlBytes(const char* text, LineBreaks breaks)
{
    static const char HEX[] = "0123456789abcdef";
    WString out;
    if (text == nullptr) return out;
    const char* p = text;
    while (*p != '\0') {
        unsigned char c = (unsigned char)*p;
        if (c >= 0x20 && c != 0x7f) {
            const char* start = p;
            while ((unsigned char)*p >= 0x20 && (unsigned char)*p != 0x7f)
                p++;
            out.append(reinterpret_cast<const unsigned char*>(start), (unsigned long)(p - start));
            continue;
        }
        if (c == '\n' && breaks == LineBreaks::Keep) {
            out.append('\n');
        } else if (c == '\r' && std::strncmp(p, CHAIN_SEPARATOR, sizeof CHAIN_SEPARATOR - 1) == 0) {
            out.append(CHAIN_SEPARATOR);
            p += sizeof CHAIN_SEPARATOR - 1;
            continue;
        } else {
            char escaped[4] = {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
            out.append(reinterpret_cast<const unsigned char*>(escaped), 4);
        }
        p++;
    }
    return out;
}

Result open()
{
    HeldFile& file = heldFile();
    std::lock_guard<std::mutex> guard(file.lock);
    return leadsToHeld(file) ? Result::Written : openAtName(file);
}

Result append(const char* time, const char* message)
{
    WString line(time);
    line.append(": ");
    line.append(escapeControlBytes(message, LineBreaks::Escape));
    line.append("\r\n");
    HeldFile& file = heldFile();
    std::lock_guard<std::mutex> guard(file.lock);
    if (!leadsToHeld(file)) {
        Result opened = openAtName(file);
        if (opened != Result::Written) return opened;
    }
    if (writeAll(file.fd, line.getBuf(), line.length())) return Result::Written;
    // The next line opens the file anew.
    int saved = errno;
    file.drop();
    errno = saved;
    return Result::Failed;
}

Result append(const char* message)
{
    WDate now;
    WString time(now.format(WDate::TIME_FORMAT_LOG));
    return append(time.getBuf(), message);
}

} // namespace ErrorLog
