#pragma once

#include "AnswerFraming.h"
#include "HTTPStatus.h"
#include "OutputQueue.h"
#include "WString.h"

#include <cstdint>
#include <string>
#include <vector>

class ClientConnection;
class HTTPRequest;
class ZorvaneControl;

// What a request asks of a static file besides its path: the method and the
// headers that choose the answer, each "" when it was not sent.
struct FileRequest {
    bool headOnly = false; // HEAD: GET's status and headers, no body
    const char* ifModifiedSince = "";
    const char* ifRange = "";
    const char* range = "";
};

// The one response of a connection: status line, header lines in insertion
// order, then the body. Every header block starts "HTTP/1.1 %u %s", carries the
// server line and a Date line (the current time, unless a line of its own
// gives one), ends its lines with "\r\n" and (as every caller asks) ends
// with "Connection: close". Used by its worker thread only.
class HTTPResponse {
public:
    // Header blocks leave together with the first body bytes without a copy,
    // and files are queued as ranges the loop sends.
    HTTPResponse(ZorvaneControl* control, ClientConnection* connection);
    ~HTTPResponse();

    void setStatus(const HTTPStatus& status);
    void setStatus(unsigned code);
    // The answer's own reason text (a script's status line), kept by the
    // response; the table's text when reason is empty.
    void setStatus(unsigned code, const std::string& reason);
    const HTTPStatus& getStatus() const { return status; }

    // Appends a complete header line ("Name: value", no line end).
    void addHeader(const char* line);
    // Appends "name: value".
    void addHeader(const char* name, const char* value);
    // Appends a header line a script gave, by the rules of
    // classifyScriptHeaderLine: the server's own lines are dropped; a
    // malformed line, or more than SCRIPT_HEAD_LIMIT bytes of them, makes
    // the answer the script's failure (see frameAsScript).
    void addScriptHeader(const char* line);
    void clearHeaders();

    // Send the header block by itself before the first body bytes.
    void setAutoHeaders(bool on);
    bool isHeadersSent() const { return headersSent; }
    // The answer broke off after its header block had gone out (an error
    // after the status line, a file that ended early): whoever ends the
    // connection sends what was written before, then shows the cut (see
    // cutSign).
    bool wasCut() const { return cut; }
    // Ends the answer short (a script that failed after its head): see wasCut.
    void cutOff();
    // How the client of a cut answer tells it ended short.
    OutputQueue::CutSign cutSign() const
    {
        return framing.showsCut() ? OutputQueue::CutSign::Framing : OutputQueue::CutSign::Reset;
    }

    // Who runs a script: PHP in the process, whose failure is the server's
    // own (500), or a program behind the server (502, a bad gateway).
    enum class ScriptRunner { InProcess, Program };
    // The answer of a script (PHP or CGI) to request: the server frames its
    // body for the request's client and method (see AnswerFraming), settled
    // when the automatic header block goes out. A head no strict client
    // could read (see addScriptHeader) or a status that is no final one
    // (isFinalStatus) is not sent: the runner's failure page goes instead,
    // with a log line naming the script, and the script's output is dropped.
    void frameAsScript(const HTTPRequest& request, ScriptRunner runner);
    // The script ended as it should: the body is ended (the last chunk), or
    // the answer is cut when it is shorter than its Content-Length. Nothing
    // when the answer is cut already or was not framed; a client that is
    // gone gets nothing, without an exception.
    void endScriptAnswer();
    // See ClientConnection::tellWhenDone.
    void tellWhenDone();

    // Writes a complete header block (whatever went out before); logs it at level 3.
    void sendHeaders(bool connectionClose);
    // Body bytes; sends the automatic block first when one is due.
    void write(const void* data, unsigned long length);
    // One receive of at most length bytes from the client (the request body).
    int read(void* buffer, unsigned long length);
    // The client is gone: nothing written from now on reaches it.
    bool isClientGone() const;

    // A complete error response: text/html header block and the page, whose
    // message is HTML-escaped. quiet swallows a socket failure of the page write.
    // After a header block has gone out nothing is sent: the answer is cut
    // (see wasCut).
    void sendError(const HTTPStatus& status, const char* message, bool quiet);
    // 301 with "Location", no body.
    void redirect(const char* location);

    // Sends a static file with its dates: 304 when If-Modified-Since names
    // its date, else the first range of Range (206, or 416 when it starts past
    // the end) unless If-Range names another validator, else the whole file.
    // Sizes and positions are 64-bit. openFile, when not -1, is path already
    // opened for reading; the call takes it over and closes it.
    void sendFile(const char* path, const char* mimeType, const FileRequest& request, int openFile = -1);
    // The same from the memory of this thread's small-file cache, when it
    // holds path as the file is now; false (and nothing sent) otherwise.
    bool sendCachedFile(const char* path, const char* mimeType, const FileRequest& request);

private:
    enum class FileSource {
        File, // the file (kept in this thread's cache when it qualifies)
        Cache, // this thread's cache, or nothing
    };
    bool sendFileFrom(
        FileSource source, const char* path, const char* mimeType, const FileRequest& request, int openFile);
    // The status line, server line, header lines and (when asked) "Connection: close".
    void buildHeaderBlock(WString& out, bool connectionClose) const;
    // Logs the block, ends it, and sends it with the first framed body bytes.
    void sendBlock(WString& block, const AnswerFraming::Frame& frame, const void* body);
    void logScriptProblem(const char* text);
    // What is wrong with a script's head, or "" when it may go out.
    WString headProblem() const;

    ClientConnection* connection;
    std::vector<WString> headers;
    HTTPStatus status;
    std::string ownReason; // the text status.reason points to, when not the table's
    bool autoHeaders;
    bool headersSent;
    bool cut;
    ZorvaneControl* control;
    AnswerFraming framing; // Unsettled unless a script's answer: bytes go as written
    bool scriptAnswer = false;
    std::string scriptName; // for the log
    ScriptRunner runner = ScriptRunner::InProcess;
    const char* badLines = nullptr; // what is wrong with the script's header lines
    size_t scriptHeadBytes = 0;
    bool refused = false; // the script's head was not sent: its output goes nowhere

    HTTPResponse(const HTTPResponse&) = delete;
    HTTPResponse& operator=(const HTTPResponse&) = delete;
};
