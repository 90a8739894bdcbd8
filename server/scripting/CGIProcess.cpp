#include "CGIProcess.h"

#include "CGIEnvironment.h"
#include "ClientConnection.h"
#include "HTTPRequest.h"
#include "HTTPResponse.h"
#include "OutputQueue.h"
#include "RequestBody.h"
#include "WException.h"
#include "ZorvaneControl.h"
#include "internal/CGIChild.h"
#include "internal/CGICommandLine.h"
#include "internal/CGIErrorLines.h"
#include "internal/CGIHeaderBlock.h"
#include "internal/CGIPipes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

namespace {

// A program's output is read in pieces of this size, one per turn.
const size_t OUTPUT_PIECE = 64 * 1024;
// The room the answer must have for one more piece: the piece and its
// chunk's framing.
const uint64_t OUTPUT_ROOM = OUTPUT_PIECE + 32;
const size_t INPUT_PIECE = 16 * 1024;
const size_t ERROR_PIECE = 4096;
// At the end, what is left in the error pipe is read up to this much (a
// pipe holds 64 KiB unless the program made it larger).
const size_t ERROR_DRAIN = 1024 * 1024;
// A program still running this long after its group got SIGTERM (past the
// time it may outlive its answer) is killed.
const int64_t TERM_GRACE_MS = 5000;
// How often the child's end is looked for without an exit descriptor.
const int64_t CHECK_EVERY_MS = 1000;
const int64_t CHECK_OFTEN_MS = 50;

// Writes to a pipe whose reader has gone must fail with EPIPE, not end the
// server; the children get default signal handling back when they start.
void ignoreSigpipe()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current = {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
    });
}

[[noreturn]] void throwCannotCreateProcess(const char* commandLine, int error)
{
    errno = error;
    throw WSystemException(WFormattedString("Cannot create process: %s", commandLine), -1);
}

// How a program ended, for the answer and the log.
std::string describeEnd(int status)
{
    if (status >= 0 && WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        const char* name = sigabbrev_np(signal);
        return "ended by signal " + std::to_string(signal) + (name != nullptr ? std::string(" (SIG") + name + ")" : "");
    }
    if (status >= 0 && WIFEXITED(status)) return "ended with exit code " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

} // namespace

struct CGIProcess::Run {
    enum class End { Finished, ClientGone, TimedOut, Malformed, Stopped };

    Run(const char* commandLine, HTTPRequest& request, const RequestBody& requestBody, OutputQueue& output,
        Ended whenEnded);

    void feedInput();
    void takeOutput();
    // One read of the error output; false when nothing more is there now.
    bool takeErrors();
    void childEnded();
    void sendHead();
    void send(const char* data, size_t length);
    void outputEnded();
    void end(End how);
    void answer(unsigned code, const std::string& message);
    void log(int level, const std::string& text);
    void logProgramError(const std::string& line);
    // Closes one of the watched descriptors; the loop lets go of it first.
    void closePipe(int& fd);
    void closeAll();

    CGIPipes pipes;
    CGIChild child;
    CGIHeaderBlock head;
    CGIErrorLines errors;
    OutputQueue& output;
    ClientConnection stream;
    HTTPResponse response;
    const RequestBody& body;
    Ended ended;
    Forget forget;
    ZorvaneControl* control;
    std::string commandLine;
    std::string scriptFilename;
    bool headOnly;
    int timeLimit = 0; // the silence that ended it, for the messages
    // Its output ended before it did: the answer is complete, the program
    // runs on (until termAt, monotonic ms; then SIGTERM, and SIGKILL at killAt).
    bool outputClosed = false;
    bool runsOn = false;
    bool termSent = false;
    int64_t termAt = 0;
    int64_t killAt = 0;
    uint64_t moved = 0; // bytes to and from the program so far
    bool exited = false;
    bool paused = false;
    bool finished = false;
    uint64_t bodyOffset = 0;
    std::string input; // the piece of the body on its way to the program
    size_t inputOffset = 0;
};

CGIProcess::Run::Run(const char* command, HTTPRequest& request, const RequestBody& requestBody, OutputQueue& answer,
    Ended whenEnded)
    : errors([this](const std::string& line) { logProgramError("CGI " + scriptFilename + ": " + line); }),
      output(answer),
      response(request.control, &stream), body(requestBody), ended(std::move(whenEnded)), control(request.control),
      commandLine(command), scriptFilename(request.scriptFilename.getBuf()),
      headOnly(request.methodIndex == HTTPRequest::METHOD_HEAD)
{
    ignoreSigpipe();
    response.frameAsScript(request, HTTPResponse::ScriptRunner::Program);
    pipes.create();
    CGIEnvironment environment(request);
    std::vector<std::string> argv = splitCGICommandLine(command, request.scriptFilename);
    std::string program = argv.empty() ? std::string() : findCGIProgram(argv[0]);
    if (program.empty()) throwCannotCreateProcess(command, ENOENT);
    int error = child.spawn(program, argv, environment.getBlock(), pipes);
    if (error != 0) throwCannotCreateProcess(command, error);
    // The child holds its ends now; ours must go, or we would never see the
    // end of its output (nor it the end of its input).
    CGIPipes::closeOne(pipes.stdinRead);
    if (!CGIPipes::closeOne(pipes.stdoutWrite)) throw WSystemException("Cannot close StdOutWr handle.", -1);
    if (!CGIPipes::closeOne(pipes.stderrWrite)) throw WSystemException("Cannot close StdErrWr handle.", -1);
    if (body.size() == 0) CGIPipes::closeOne(pipes.stdinWrite);
    stream.attach(output, nullptr, ClientConnection::Server::EventLoop, nullptr);
}

void CGIProcess::Run::closePipe(int& fd)
{
    if (fd >= 0 && forget) forget(fd);
    CGIPipes::closeOne(fd);
}

void CGIProcess::Run::closeAll()
{
    if (forget) {
        for (int fd : {pipes.stdinWrite, pipes.stdoutRead, pipes.stderrRead, child.getExitDescriptor()})
            if (fd >= 0) forget(fd);
    }
    pipes.close();
}

void CGIProcess::Run::log(int level, const std::string& text)
{
    if (control != nullptr) control->log(text.c_str(), level);
}

void CGIProcess::Run::logProgramError(const std::string& line)
{
    if (control != nullptr) control->logProgramError(line.c_str());
}

void CGIProcess::Run::feedInput()
{
    if (inputOffset == input.size()) {
        input.resize(INPUT_PIECE);
        long n = body.read(bodyOffset, input.data(), input.size());
        if (n <= 0) {
            // The whole body is in: the program sees the end of its input.
            input.clear();
            inputOffset = 0;
            closePipe(pipes.stdinWrite);
            return;
        }
        input.resize((size_t)n);
        inputOffset = 0;
        bodyOffset += (uint64_t)n;
    }
    ssize_t n = ::write(pipes.stdinWrite, input.data() + inputOffset, input.size() - inputOffset);
    if (n > 0) {
        moved += (uint64_t)n;
        inputOffset += (size_t)n;
        if (inputOffset == input.size() && bodyOffset == body.size()) closePipe(pipes.stdinWrite);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        // The program closed its input (EPIPE): it gets no more of the body.
        closePipe(pipes.stdinWrite);
    }
}

void CGIProcess::Run::send(const char* data, size_t length)
{
    try {
        response.write(data, (unsigned long)length);
    } catch (const WException&) {
        // The client has gone: the loop abandons the program.
    }
}

// The status line from the program's Status line, the server's header lines
// and the program's own, then whatever body came with them; the server
// frames the body (a HEAD request gets none).
void CGIProcess::Run::sendHead()
{
    response.setStatus(head.getStatusCode(), head.getReason());
    const std::string& lines = head.getHeaderLines();
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find("\r\n", at);
        if (end == at || end == std::string::npos) break; // the empty line
        response.addScriptHeader(lines.substr(at, end - at).c_str());
        at = end + 2;
    }
    response.setAutoHeaders(true);
    std::string rest = head.takeBody();
    send(rest.data(), headOnly ? 0 : rest.size());
}

void CGIProcess::Run::takeOutput()
{
    char buffer[OUTPUT_PIECE];
    ssize_t n = ::read(pipes.stdoutRead, buffer, sizeof buffer);
    if (n > 0) {
        moved += (uint64_t)n;
        if (head.getState() == CGIHeaderBlock::State::Complete) {
            if (!headOnly) send(buffer, (size_t)n);
        } else {
            CGIHeaderBlock::State state = head.feed(buffer, (size_t)n);
            if (state == CGIHeaderBlock::State::Complete) sendHead();
            // Malformed output still coming: nothing of it can reach the client.
            if (state == CGIHeaderBlock::State::Malformed) end(End::Malformed);
        }
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    closePipe(pipes.stdoutRead);
    outputEnded();
}

bool CGIProcess::Run::takeErrors()
{
    char buffer[ERROR_PIECE];
    ssize_t n = ::read(pipes.stderrRead, buffer, sizeof buffer);
    if (n > 0) {
        errors.feed(buffer, (size_t)n);
        return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) closePipe(pipes.stderrRead);
    return false;
}

void CGIProcess::Run::outputEnded()
{
    if (head.getState() == CGIHeaderBlock::State::Incomplete) head.finish();
    // The answer ends with the output; a program that goes on after closing
    // it keeps running (see CGIProcess::endsAfterAnswer). One whose output
    // ended because it is exiting answers with its end, which may be a
    // crash that cuts the answer.
    outputClosed = true;
    if (!exited && child.isEnding()) return;
    end(head.getState() == CGIHeaderBlock::State::Malformed ? End::Malformed : End::Finished);
}

// What the program left running in the background is its own business
// (a deploy hook's job, say): the answer still ends only with the end of
// its output, which such a job may hold open.
void CGIProcess::Run::childEnded()
{
    exited = true;
    if (pipes.stdoutRead < 0) outputEnded();
}

// An error page, unless the client has had a status line already: then the
// answer is cut, so that the client sees it is incomplete.
void CGIProcess::Run::answer(unsigned code, const std::string& message)
{
    try {
        response.sendError(lookupHTTPStatus(code), message.c_str(), true);
    } catch (const WException&) {
        // the client is gone
    }
    // The client had part of the answer: it must see the cut after it.
    if (response.wasCut()) output.cut(response.cutSign());
}

void CGIProcess::Run::end(End how)
{
    if (finished) return;
    finished = true;
    // What the program wrote to its error output up to here still counts:
    // its last lines are those that say why it failed.
    for (size_t taken = 0; pipes.stderrRead >= 0 && taken < ERROR_DRAIN && takeErrors(); taken += ERROR_PIECE) { }
    // A program that ended is only reaped; one that still runs after closing
    // its output runs on (its error output is still read); one cut off is
    // ended with its whole group.
    int status = -1;
    bool gone = exited || child.hasEnded();
    runsOn = !gone && outputClosed && (how == End::Finished || how == End::Malformed);
    if (runsOn) {
        int errorsFd = pipes.stderrRead;
        pipes.stderrRead = -1;
        closeAll();
        pipes.stderrRead = errorsFd;
    } else {
        closeAll();
    }
    if (gone) {
        // Its group is still addressable until the child is reaped.
        if (how != End::Finished && how != End::Malformed) child.killGroup();
        status = child.collect();
    } else if (!runsOn) {
        child.kill();
    }
    if (!runsOn) errors.finish();
    switch (how) {
    case End::ClientGone:
        if (control != nullptr && control->isLogShown(2))
            log(2, "CGI program stopped, the client has gone: " + commandLine);
        break;
    case End::Stopped:
        log(-1, "CGI program stopped, the server stops: " + commandLine);
        answer(503, "The server is stopping.");
        break;
    case End::TimedOut:
        log(-1, "CGI program killed after " + std::to_string(timeLimit) + " seconds: " + commandLine);
        answer(504, "The CGI program did not answer within " + std::to_string(timeLimit) + " seconds.");
        break;
    case End::Malformed: {
        std::string message = head.hasOutput() ? head.getProblem()
                                               : "The CGI program " + describeEnd(status) + " before any output.";
        log(-1, "CGI " + scriptFilename + ": " + message);
        answer(502, message);
        break;
    }
    case End::Finished:
        if (status >= 0 && WIFSIGNALED(status)) {
            // A crash after the head: the client must not take what came
            // for the whole answer.
            log(-1, "CGI " + scriptFilename + ": The CGI program " + describeEnd(status) + "; the answer is cut.");
            response.cutOff();
        } else {
            response.endScriptAnswer();
        }
        if (response.wasCut()) output.cut(response.cutSign());
        break;
    }
    stream.detach();
    output.finish();
    if (ended) ended();
}

CGIProcess::CGIProcess(const char* commandLine, HTTPRequest& request, const RequestBody& body, OutputQueue& output,
    Ended ended)
    : run(std::make_unique<Run>(commandLine, request, body, output, std::move(ended)))
{
}

CGIProcess::~CGIProcess() = default;

int CGIProcess::descriptor(Pipe pipe) const
{
    if (done) return -1;
    switch (pipe) {
    case Pipe::Input:
        return run->pipes.stdinWrite;
    case Pipe::Output:
        return run->paused ? -1 : run->pipes.stdoutRead;
    case Pipe::Errors:
        return run->pipes.stderrRead;
    case Pipe::Exit:
        return run->exited ? -1 : run->child.getExitDescriptor();
    }
    return -1;
}

void CGIProcess::step(Pipe pipe)
{
    if (done) return;
    switch (pipe) {
    case Pipe::Input:
        run->feedInput();
        break;
    case Pipe::Output:
        run->takeOutput();
        // The client is slower than the program: the program waits at its
        // pipe until the channel has room again.
        if (!run->finished && !run->output.hasRoom(OUTPUT_ROOM)) run->paused = true;
        break;
    case Pipe::Errors:
        run->takeErrors();
        break;
    case Pipe::Exit:
        run->childEnded();
        break;
    }
    done = run->finished;
}

void CGIProcess::tick()
{
    if (done) return;
    Run& r = *run;
    // Without an exit descriptor the child's end is looked for now and then.
    if (!r.exited && r.child.getExitDescriptor() < 0 && r.child.hasEnded()) r.childEnded();
    done = r.finished;
}

int64_t CGIProcess::nextCheck() const
{
    int64_t now = ClientConnection::monotonicMs();
    return now + (!done && run->child.getExitDescriptor() < 0 ? CHECK_OFTEN_MS : CHECK_EVERY_MS);
}

void CGIProcess::setForget(Forget forget)
{
    run->forget = std::move(forget);
}

bool CGIProcess::resume()
{
    if (!run->paused || !run->output.hasRoom(OUTPUT_ROOM)) return false;
    run->paused = false;
    return true;
}

void CGIProcess::abandon()
{
    if (done) return;
    run->end(Run::End::ClientGone);
    done = true;
}

void CGIProcess::expire(int silentSeconds, Expiry why)
{
    if (done) return;
    run->timeLimit = silentSeconds;
    run->end(why == Expiry::Silence ? Run::End::TimedOut : Run::End::Stopped);
    done = true;
}

bool CGIProcess::isPaused() const
{
    return run->paused;
}

uint64_t CGIProcess::bytesMoved() const
{
    return run->moved;
}

bool CGIProcess::runsOn() const
{
    return done && run->runsOn;
}

void CGIProcess::runOnUntil(int64_t termAt, int seconds)
{
    run->termAt = termAt;
    run->killAt = termAt + TERM_GRACE_MS;
    run->timeLimit = seconds;
}

bool CGIProcess::endsAfterAnswer(int64_t now)
{
    Run& r = *run;
    if (!r.runsOn) return true;
    while (r.pipes.stderrRead >= 0 && r.takeErrors()) { }
    if (r.child.hasEnded()) {
        r.child.collect();
    } else if (r.termAt > 0 && now >= r.killAt) {
        r.log(-1, "CGI program killed, it did not end after SIGTERM: " + r.commandLine);
        r.child.kill();
    } else if (r.termAt > 0 && now >= r.termAt && !r.termSent) {
        r.log(-1, "CGI program still running " + std::to_string(r.timeLimit)
                + " seconds after its answer: SIGTERM to its group: " + r.commandLine);
        r.child.terminateGroup();
        r.termSent = true;
        return false;
    } else {
        return false;
    }
    CGIPipes::closeOne(r.pipes.stderrRead);
    r.errors.finish();
    r.runsOn = false;
    return true;
}

void CGIProcess::reapStrays()
{
    CGIChild::reapStrays();
}

void CGIProcess::endAll()
{
    CGIChild::endAll();
}
