#include "HTTPResponse.h"

#include "ClientConnection.h"
#include "DecimalText.h"
#include "HTTPRequest.h"
#include "HtmlEscape.h"
#include "HttpDate.h"
#include "ScriptHeaderLine.h"
#include "WException.h"
#include "WSocket.h"
#include "ZorvaneControl.h"

#include <cstring>
#include <strings.h>
#include "ZorvaneVersion.h"

namespace {

// What a 503 tells the client to wait before it tries again.
const char RETRY_AFTER_SECONDS[] = "5";


// Room for the header lines of a common answer, made once.
const size_t HEADERS_RESERVED = 8;

// Every line of a header block ends in CR LF (RFC 9112 2.2).
const char LINE_END[] = "\r\n";
const char SERVER_LINE[] = "Server: " ZORVANE_WITH_PHP " V1.1\r\n";
const char CONNECTION_CLOSE_LINE[] = "Connection: close\r\n";

const char MALFORMED_HEAD[] = "The script sent a malformed header line.";
const char HEAD_TOO_LARGE[] = "The script's header lines are too large.";

bool isDateLine(const WString& line)
{
    return line.length() >= 5 && strncasecmp(line.getBuf(), "Date:", 5) == 0;
}

const char PAGE_HEAD[] = "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>%u %s</title>\n"
                         "</head><body>\n<h1>%s</h1>\n<p>";
const char PAGE_TAIL[] = "</p>\n</body></html>\n";
const unsigned long PAGE_LIMIT = 1024;

// The level-3 log shows a header block with bare line feeds, as it shows
// the request's block.
void logHeaderBlock(ZorvaneControl* control, const WString& block)
{
    if (!control || !control->isLogShown(3)) return;
    WString text(block.length() + 1);
    for (const char* p = block.getBuf(); *p; ++p)
        if (!(p[0] == '\r' && p[1] == '\n')) text.append((int)(unsigned char)*p);
    control->log(text, 3);
}

} // namespace

HTTPResponse::HTTPResponse(ZorvaneControl* owner, ClientConnection* client)
    : connection(client), status(HTTP_STATUS_OK), autoHeaders(false), headersSent(false), cut(false),
      control(owner)
{
    headers.reserve(HEADERS_RESERVED);
}

HTTPResponse::~HTTPResponse() = default;

void HTTPResponse::setStatus(const HTTPStatus& newStatus)
{
    status = newStatus;
}

void HTTPResponse::setStatus(unsigned code)
{
    lookupHTTPStatus(code, status);
}

void HTTPResponse::setStatus(unsigned code, const std::string& reason)
{
    lookupHTTPStatus(code, status);
    if (!reason.empty()) {
        ownReason = reason;
        status.reason = ownReason.c_str();
    }
}

void HTTPResponse::addHeader(const char* line)
{
    headers.emplace_back(line);
}

void HTTPResponse::addHeader(const char* name, const char* value)
{
    unsigned long n = (unsigned long)(strlen(name) + strlen(value) + 2);
    // Built in its place in the list: no copy of the line.
    headers.emplace_back(n);
    WString& line = headers.back();
    line.append(name);
    line.append(": ");
    line.append(value);
}

void HTTPResponse::addScriptHeader(const char* line)
{
    size_t length = strlen(line);
    // Past the limit nothing more is kept: the head is refused anyway.
    if (badLines != nullptr) return;
    scriptHeadBytes += length + 2;
    if (scriptHeadBytes > SCRIPT_HEAD_LIMIT) {
        badLines = HEAD_TOO_LARGE;
        return;
    }
    switch (classifyScriptHeaderLine(line, length)) {
    case ScriptHeaderLine::Pass:
        headers.emplace_back(line);
        break;
    case ScriptHeaderLine::Drop:
        break;
    case ScriptHeaderLine::Malformed:
        badLines = MALFORMED_HEAD;
        break;
    }
}

void HTTPResponse::clearHeaders()
{
    headers.clear();
    badLines = nullptr;
    scriptHeadBytes = 0;
}

void HTTPResponse::setAutoHeaders(bool on)
{
    autoHeaders = on;
}

void HTTPResponse::frameAsScript(const HTTPRequest& request, ScriptRunner by)
{
    runner = by;
    framing = AnswerFraming(request.httpVersion > 1.0f ? AnswerFraming::Client::Http11 : AnswerFraming::Client::Http10,
        request.methodIndex == HTTPRequest::METHOD_HEAD ? AnswerFraming::Method::Head : AnswerFraming::Method::Other);
    scriptAnswer = true;
    scriptName = request.scriptFilename.getBuf();
}

void HTTPResponse::buildHeaderBlock(WString& out, bool connectionClose) const
{
    unsigned long need = 128 + sizeof SERVER_LINE + sizeof CONNECTION_CLOSE_LINE;
    for (const WString& line : headers)
        need += line.length() + 2;
    out.resize(need > 1024 ? need : 1024);
    out.truncate(0);
    out.append("HTTP/1.1 ");
    out.append(DecimalText(status.code));
    out.append(' ');
    out.append(status.reason);
    out.append(LINE_END);
    out.append(SERVER_LINE);
    bool dated = false;
    for (const WString& line : headers)
        dated = dated || isDateLine(line);
    // Every answer says when it was made (RFC 9110 6.6.1).
    if (!dated) {
        out.append("Date: ");
        out.append(currentHttpDate());
        out.append(LINE_END);
    }
    for (const WString& line : headers) {
        out.append(line);
        out.append(LINE_END);
    }
    if (connectionClose) out.append(CONNECTION_CLOSE_LINE);
}

// Logs the block, ends it, and sends it together with the first body bytes
// (the bytes on the wire are the same as with two sends, but one send saves
// a round of small packets).
void HTTPResponse::sendBlock(WString& block, const AnswerFraming::Frame& frame, const void* body)
{
    logHeaderBlock(control, block);
    block.append(LINE_END);
    block.append(reinterpret_cast<const unsigned char*>(frame.prefix), frame.prefixLength);
    connection->write(block.getBuf(), block.length(), body, frame.body, frame.suffix, frame.suffixLength);
    headersSent = true;
}

void HTTPResponse::sendHeaders(bool connectionClose)
{
    WString block;
    buildHeaderBlock(block, connectionClose);
    sendBlock(block, AnswerFraming::Frame(), nullptr);
}

WString HTTPResponse::headProblem() const
{
    if (badLines != nullptr) return badLines;
    if (!isFinalStatus(status.code)) return WFormattedString("The script's status %u is no final status.", status.code);
    return WString();
}

void HTTPResponse::write(const void* data, unsigned long length)
{
    if (refused) return;
    bool blockDue = autoHeaders && !headersSent;
    if (blockDue && scriptAnswer && framing.mode() == AnswerFraming::Mode::Unsettled) {
        WString problem = headProblem();
        if (problem.length() > 0) {
            unsigned code = runner == ScriptRunner::Program ? 502 : 500;
            refused = true;
            logScriptProblem(WFormattedString("%s The answer is %u.", problem.getBuf(), code));
            sendError(lookupHTTPStatus(code), problem, true);
            return;
        }
        framing.settle(status.code, headers);
    }
    AnswerFraming::Frame frame = framing.frame(length);
    if (framing.takeOverrun())
        logScriptProblem(WFormattedString("the output goes on past its Content-Length of %llu bytes; the rest is not sent.",
            (unsigned long long)framing.announced()));
    if (blockDue) {
        WString block;
        buildHeaderBlock(block, true);
        sendBlock(block, frame, data);
        return;
    }
    if (frame.prefixLength + frame.body + frame.suffixLength > 0)
        connection->write(frame.prefix, frame.prefixLength, data, frame.body, frame.suffix, frame.suffixLength);
}

void HTTPResponse::endScriptAnswer()
{
    if (cut || refused || framing.mode() == AnswerFraming::Mode::Unsettled) return;
    const char* tail = "";
    size_t tailLength = 0;
    if (framing.end(tail, tailLength) == AnswerFraming::End::Short) {
        logScriptProblem(WFormattedString("the output ended short of its Content-Length of %llu bytes; the answer is cut.",
            (unsigned long long)framing.announced()));
        cutOff();
        return;
    }
    try {
        if (tailLength > 0) connection->write(tail, tailLength);
    } catch (WSocketException&) {
        // the client is gone: nobody to end the answer for
    }
}

void HTTPResponse::tellWhenDone()
{
    connection->tellWhenDone();
}

void HTTPResponse::logScriptProblem(const char* text)
{
    if (control != nullptr) control->log(WFormattedString("%s: %s", scriptName.c_str(), text), -1);
}

int HTTPResponse::read(void* buffer, unsigned long length)
{
    return connection->read(buffer, length, false);
}

bool HTTPResponse::isClientGone() const
{
    return connection->isGone();
}

void HTTPResponse::cutOff()
{
    cut = true;
}

void HTTPResponse::sendError(const HTTPStatus& errorStatus, const char* message, bool quiet)
{
    // The client has a status line already: a second one would land inside
    // the body. The connection ends instead, so that the client sees the
    // answer is incomplete.
    if (headersSent) {
        cutOff();
        return;
    }
    clearHeaders();
    addHeader("Content-Type", "text/html");
    // Every 503 is a passing state (busy, short of something, stopping):
    // the client may come back.
    if (errorStatus.code == 503) addHeader("Retry-After", RETRY_AFTER_SECONDS);
    setStatus(errorStatus);

    // The page, cut at 1024 characters; the message is escaped so that it
    // cannot become markup.
    WString page(PAGE_LIMIT + 64);
    page.append(WFormattedString(PAGE_HEAD, (unsigned)errorStatus.code, errorStatus.reason, errorStatus.reason));
    appendHtmlEscaped(page, message);
    page.append(PAGE_TAIL);
    if (page.length() > PAGE_LIMIT) page.truncate(PAGE_LIMIT);

    WString block;
    buildHeaderBlock(block, true);
    logHeaderBlock(control, block);
    block.append(LINE_END);
    block.append(page);
    try {
        connection->write(block);
    } catch (WSocketException&) {
        // A failure of the block itself always reaches the caller; a quiet
        // page may be lost without notice. One send cannot tell them apart,
        // so a quiet error page counts the failure as the page's.
        if (!quiet) throw;
    }
    headersSent = true;
}

void HTTPResponse::redirect(const char* location)
{
    clearHeaders();
    addHeader("Location", location);
    setStatus(HTTP_STATUS_MOVED_PERMANENTLY);
    sendHeaders(true);
}

