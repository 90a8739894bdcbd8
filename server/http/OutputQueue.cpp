#include "OutputQueue.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "TemporaryFile.h"
#include "WException.h"
#include "WriterWaits.h"

namespace {

[[noreturn]] void failWrite(int err)
{
    errno = err;
    throw WSocketException("Cannot write into socket.", -3);
}


} // namespace

OutputQueue::~OutputQueue()
{
    reset();
}

void OutputQueue::dropPieces()
{
    for (Piece& p : pieces)
        if (p.ownsFd) ::close(p.fd);
    pieces.clear();
    memoryBytes = 0;
    TemporarySpace::release(spillQueued);
    spillQueued = 0;
}

void OutputQueue::reset()
{
    std::lock_guard<std::mutex> guard(lock);
    dropPieces();
    if (spillFd >= 0) {
        ::close(spillFd);
        spillFd = -1;
    }
    spillEnd = 0;
    spillFreed = 0;
    loopWillLook = false;
    lentSocket = -1;
    shutByWriter = false;
    finished = false;
    dead = false;
    cutShort = false;
    cutSign = CutSign::Reset;
    spillBroken = false;
    spillError = 0;
    spillErrorSaid = false;
    listener = nullptr;
    writer = Writer::Worker;
    writerWaits = nullptr;
    waitCut = false;
    brokenPath.clear();
}

bool OutputQueue::tellLoop()
{
    bool tell = !loopWillLook;
    loopWillLook = true;
    return tell;
}

void OutputQueue::setListener(OutputListener* told, Writer who)
{
    std::lock_guard<std::mutex> guard(lock);
    listener = told;
    writer = who;
}

bool OutputQueue::hasRoom(uint64_t coming)
{
    std::lock_guard<std::mutex> guard(lock);
    if (spillQueued > SPILL_LIMIT) return false;
    // Once the memory share is full, output goes on into the temporary
    // file while that can take it.
    return memoryBytes < MEMORY_LIMIT
        || (!spillBroken && TemporarySpace::inUse() + coming <= TemporarySpace::getLimit());
}

int OutputQueue::takeSpillError()
{
    std::lock_guard<std::mutex> guard(lock);
    int err = spillError;
    spillError = 0;
    return err;
}

bool OutputQueue::openSpillFile()
{
    if (spillFd < 0) spillFd = openUnlinkedTemporaryFile();
    return spillFd >= 0;
}

template <typename Ready> void OutputQueue::waitFor(std::unique_lock<std::mutex>& held, Ready ready)
{
    if (dead || ready()) {
        if (dead) failWrite(EPIPE);
        return;
    }
    // A worker that waits is one fewer for other scripts: the server allows
    // only so many, for so long. Past that the answer is cut, visibly.
    struct Slot {
        WriterWaits* waits;
        ~Slot()
        {
            if (waits != nullptr) waits->leave();
        }
    } slot {nullptr};
    auto until = std::chrono::steady_clock::time_point::max();
    if (writerWaits != nullptr) {
        if (!writerWaits->enter()) return cutWaiting(held);
        slot.waits = writerWaits;
        until = std::chrono::steady_clock::now() + std::chrono::milliseconds(writerWaits->longestMs());
    }
    while (!dead && !ready()) {
        if (tellLoop() && listener != nullptr) {
            // What this writer queued so far may be news to the loop.
            held.unlock();
            listener->outputReady();
            held.lock();
            continue;
        }
        if (std::chrono::steady_clock::now() >= until) return cutWaiting(held);
        ++waiting;
        drained.wait_for(held, std::chrono::milliseconds(200));
        --waiting;
    }
    if (dead) failWrite(EPIPE);
}

void OutputQueue::cutWaiting(std::unique_lock<std::mutex>& held)
{
    waitCut = true;
    dead = true;
    dropPieces();
    OutputListener* told = listener;
    held.unlock();
    // The loop resets the connection and says why.
    if (told != nullptr) told->outputReady();
    held.lock();
    failWrite(EPIPE);
}

void OutputQueue::setWriterWaits(WriterWaits* waits)
{
    std::lock_guard<std::mutex> guard(lock);
    writerWaits = waits;
}

bool OutputQueue::takeWaitCut()
{
    std::lock_guard<std::mutex> guard(lock);
    bool cut = waitCut;
    waitCut = false;
    return cut;
}

// Output beyond the memory share goes to the temporary file. When that
// cannot take it (no file, no space, no descriptor) nothing is lost: the
// bytes wait in memory for the client, and a worker waits for room as a
// pipe's writer would.
void OutputQueue::store(const char* data, size_t length, std::unique_lock<std::mutex>& held)
{
    if (!spillBroken && spill(data, length, held)) return;
    while (length > 0) {
        size_t part = length < MEMORY_LIMIT ? length : MEMORY_LIMIT;
        if (writer == Writer::Worker)
            waitFor(held, [&] { return memoryBytes == 0 || memoryBytes + part <= MEMORY_LIMIT; });
        keepInMemory(data, part);
        data += part;
        length -= part;
    }
}

bool OutputQueue::spill(const char* data, size_t length, std::unique_lock<std::mutex>& held)
{
    if (writer == Writer::Worker) waitFor(held, [&] { return spillQueued <= SPILL_LIMIT; });
    if (!TemporarySpace::reserve(length)) {
        // Past the server's cap: this answer waits in memory until other
        // answers have given space back (a program's output pauses meanwhile,
        // see hasRoom).
        noteSpillError(EDQUOT);
        return false;
    }
    if (!openSpillFile()) {
        TemporarySpace::release(length);
        spillBroken = true;
        noteSpillError(errno);
        return false;
    }
    uint64_t at = spillEnd;
    spillEnd += length;
    spillQueued += length;
    // The bytes are written without the lock: the loop goes on sending
    // meanwhile. Only this writer writes the file, and the range is in no
    // piece yet, so the loop does not read it.
    held.unlock();
    bool written = writeAllAt(spillFd, data, length, at);
    int err = errno;
    held.lock();
    if (dead) failWrite(EPIPE);
    if (!written) {
        // Nothing of the range counts: the bytes go to memory instead.
        spillQueued -= length;
        TemporarySpace::release(length);
        if (spillEnd == at + length) spillEnd = at;
        spillBroken = true;
        noteSpillError(err != 0 ? err : EIO);
        return false;
    }
    if (!pieces.empty()) {
        Piece& last = pieces.back();
        if (last.fd == spillFd && last.offset + last.length == at) {
            last.length += length;
            return true;
        }
    }
    Piece piece;
    piece.fd = spillFd;
    piece.offset = at;
    piece.length = length;
    pieces.push_back(std::move(piece));
    return true;
}

void OutputQueue::noteSpillError(int err)
{
    if (spillErrorSaid) return;
    spillErrorSaid = true;
    spillError = err;
}

void OutputQueue::keepInMemory(const char* data, size_t length)
{
    Piece piece;
    piece.bytes.assign(data, length);
    memoryBytes += length;
    pieces.push_back(std::move(piece));
}

bool OutputQueue::append(const void* first, size_t firstLength, const void* second, size_t secondLength,
    const void* third, size_t thirdLength)
{
    size_t total = firstLength + secondLength + thirdLength;
    if (total == 0) return false;
    std::unique_lock<std::mutex> held(lock);
    if (dead) failWrite(EPIPE);
    if (memoryBytes + total > MEMORY_LIMIT) {
        if (firstLength > 0) store(static_cast<const char*>(first), firstLength, held);
        if (secondLength > 0) store(static_cast<const char*>(second), secondLength, held);
        if (thirdLength > 0) store(static_cast<const char*>(third), thirdLength, held);
        return tellLoop();
    }
    Piece piece;
    piece.bytes.reserve(total);
    piece.bytes.append(static_cast<const char*>(first), firstLength);
    if (secondLength > 0) piece.bytes.append(static_cast<const char*>(second), secondLength);
    if (thirdLength > 0) piece.bytes.append(static_cast<const char*>(third), thirdLength);
    memoryBytes += total;
    pieces.push_back(std::move(piece));
    return tellLoop();
}

bool OutputQueue::appendFile(int fd, uint64_t offset, uint64_t count, const char* path)
{
    std::lock_guard<std::mutex> guard(lock);
    if (dead || count == 0) {
        ::close(fd);
        if (dead) failWrite(EPIPE);
        return false;
    }
    Piece piece;
    piece.fd = fd;
    piece.ownsFd = true;
    piece.offset = offset;
    piece.length = count;
    piece.path = path != nullptr ? path : "";
    pieces.push_back(std::move(piece));
    return tellLoop();
}

bool OutputQueue::finish()
{
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    return tellLoop();
}

void OutputQueue::lendSocket(int socket)
{
    std::lock_guard<std::mutex> guard(lock);
    lentSocket = socket;
}

bool OutputQueue::finishAndSend()
{
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    if (lentSocket >= 0 && !dead && !cutShort && !pieces.empty() && pieces.size() <= SEND_NOW_PIECES) {
        struct iovec parts[SEND_NOW_PIECES];
        size_t n = 0;
        size_t total = 0;
        for (const Piece& p : pieces) {
            if (p.fd >= 0) return tellLoop(); // files are the loop's to send
            parts[n].iov_base = const_cast<char*>(p.bytes.data()) + p.offset;
            parts[n].iov_len = p.bytes.size() - (size_t)p.offset;
            total += parts[n].iov_len;
            ++n;
        }
        struct msghdr message {};
        message.msg_iov = parts;
        message.msg_iovlen = n;
        // Held for the shutdown below, so that the answer and its end leave
        // in one segment.
        ssize_t r;
        do
            r = ::sendmsg(lentSocket, &message, MSG_NOSIGNAL | MSG_DONTWAIT | MSG_MORE);
        while (r < 0 && errno == EINTR);
        if (r > 0) {
            // What went out leaves the queue, in order; the rest stays.
            size_t left = (size_t)r;
            while (left > 0) {
                Piece& p = pieces.front();
                size_t here = p.bytes.size() - (size_t)p.offset;
                size_t taken = left < here ? left : here;
                p.offset += taken;
                memoryBytes -= taken;
                left -= taken;
                if (p.offset == p.bytes.size()) pieces.pop_front();
            }
            if ((size_t)r == total) shutByWriter = ::shutdown(lentSocket, SHUT_WR) == 0;
        }
        // A failure is the loop's to meet on its own send.
    }
    return tellLoop();
}

bool OutputQueue::endSent()
{
    std::lock_guard<std::mutex> guard(lock);
    return shutByWriter;
}

bool OutputQueue::isFinished()
{
    std::lock_guard<std::mutex> guard(lock);
    return finished;
}

const std::string& OutputQueue::frontFile() const
{
    static const std::string none;
    for (const Piece& p : pieces)
        if (p.fd >= 0 && p.fd != spillFd) return p.path;
    return none;
}

std::string OutputQueue::fileInFlight()
{
    std::lock_guard<std::mutex> guard(lock);
    return frontFile();
}

void OutputQueue::kill()
{
    std::lock_guard<std::mutex> guard(lock);
    dead = true;
    dropPieces();
    drained.notify_all();
}

bool OutputQueue::isGone()
{
    std::lock_guard<std::mutex> guard(lock);
    return dead;
}

void OutputQueue::cut(CutSign sign)
{
    std::lock_guard<std::mutex> guard(lock);
    cutShort = true;
    cutSign = sign;
}

OutputQueue::Flush OutputQueue::flush(int socket, uint64_t maxBytes, uint64_t& sent, Answer answer)
{
    sent = 0;
    std::lock_guard<std::mutex> guard(lock);
    if (dead) return Flush::Failed;
    // A reset comes only once the system has sent everything: bytes held
    // back for it would wait in vain.
    const bool resetFollows = cutShort && cutSign == CutSign::Reset;
    const bool complete = (answer == Answer::Complete || finished) && !resetFollows;
    while (!pieces.empty()) {
        if (sent >= maxBytes) {
            loopWillLook = true;
            return Flush::Blocked;
        }
        Piece& p = pieces.front();
        uint64_t room = maxBytes - sent;
        ssize_t r;
        if (p.fd < 0) {
            size_t n = p.bytes.size() - (size_t)p.offset;
            if (n > room) n = (size_t)room;
            // Held back when something follows at once: what comes next (a
            // file range, or the close) joins them instead of a segment of
            // its own. A send that fills the socket pushes what it holds.
            const bool last = pieces.size() == 1;
            const bool followed = !last ? pieces[1].fd >= 0 : complete;
            int flags = MSG_NOSIGNAL | MSG_DONTWAIT;
            if (followed && n == p.bytes.size() - (size_t)p.offset && n < room) flags |= MSG_MORE;
            r = ::send(socket, p.bytes.data() + p.offset, n, flags);
        } else if (p.fd == spillFd) {
            r = sendCopy(socket, p, room);
            if (r == 0) {
                // The file lost what it held: the answer cannot be completed.
                errno = EIO;
                r = -1;
            }
        } else {
            r = sendCopy(socket, p, room);
            if (r == 0) {
                // The file is shorter than when its answer was made.
                brokenPath = p.path;
                dead = true;
                dropPieces();
                return Flush::Truncated;
            }
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                loopWillLook = true;
                return Flush::Blocked;
            }
            brokenPath = frontFile();
            dead = true;
            dropPieces();
            drained.notify_all();
            return Flush::Failed;
        }
        sent += (uint64_t)r;
        if (p.fd < 0) {
            p.offset += (uint64_t)r;
            memoryBytes -= (size_t)r;
            if (p.offset == p.bytes.size()) pieces.pop_front();
            if (waiting > 0) drained.notify_all();
        } else {
            p.offset += (uint64_t)r;
            p.length -= (uint64_t)r;
            if (p.fd == spillFd) {
                spillQueued -= (uint64_t)r;
                TemporarySpace::release((uint64_t)r);
                if (waiting > 0) drained.notify_all();
                releaseSent(p.offset);
            }
            if (p.length == 0) {
                if (p.ownsFd) ::close(p.fd);
                pieces.pop_front();
            }
        }
    }
    loopWillLook = false;
    if (resetFollows) return Flush::Cut;
    // An empty file starts again at its beginning (a write in progress has
    // its bytes counted as queued already).
    if (spillQueued == 0) {
        spillEnd = 0;
        spillFreed = 0;
    }
    return Flush::Empty;
}

ssize_t OutputQueue::sendCopy(int socket, Piece& p, uint64_t room)
{
    // Made on first use: only the threads that send (the loops) get one.
    static thread_local std::unique_ptr<char[]> copy;
    if (!copy) copy.reset(new char[COPY_BYTES]);
    uint64_t n = p.length < room ? p.length : room;
    if (n > COPY_BYTES) n = COPY_BYTES;
    ssize_t got;
    do
        got = ::pread(p.fd, copy.get(), (size_t)n, (off_t)p.offset);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return got;
    return ::send(socket, copy.get(), (size_t)got, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The file is written in order and sent in order, so everything before sentTo
// went out. While a fast script keeps the queue from ever running empty, the
// file would otherwise grow by the whole answer: what was sent is given back
// to the file system (a hole) every few megabytes.
void OutputQueue::releaseSent(uint64_t sentTo)
{
    if (sentTo < spillFreed + RELEASE_STEP) return;
    // A file system without holes keeps the bytes; the answer is right either way.
    (void)::fallocate(spillFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, (off_t)spillFreed, (off_t)(sentTo - spillFreed));
    spillFreed = sentTo;
}
