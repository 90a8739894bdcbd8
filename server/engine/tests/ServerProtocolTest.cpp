// What clients see on the wire: exact answers, routing of folders, virtual
// directories and interpreters, and paths that try to leave the root.

#include <sys/stat.h>

#include <regex>

#include "HTTPRequest.h"
#include "ServerTestSupport.h"
#include "ZorvaneVersion.h"

using namespace servertest;

namespace {

// The expected Server line, which the header blocks below splice in right after the status line.
const std::string SERVER_LINE = "Server: " ZORVANE_WITH_PHP " V1.1\r\n";
const std::string DATE_LINE = "Date: <now>\r\n"; // see nowDated
// Matches a full HTTP date in GMT, for example "Sun, 06 Nov 1994 08:49:37 GMT", with no leading or
// trailing text.
const std::regex HTTP_DATE("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT");

// Searches for "\r\nName: ", so the status line never matches and the name must start a line. It
// returns "" when the header is absent. Skipping the name's length plus 4 passes the "\r\n" and ":
// ". For "Location" that is 12 characters past the match.
std::string headerValue(const std::string& response, const std::string& name)
{
    size_t at = response.find("\r\n" + name + ": ");
    if (at == std::string::npos) {
        return "";
    }
    at += name.size() + 4;
    return response.substr(at, response.find("\r\n", at) - at);
}

} // namespace

// The Date is compared with the placeholder, but Last-Modified is a real file time. It is checked
// against HTTP_DATE and then copied into the exact expected text. Content-Length 13 is the length
// of "<h1>home</h1>".
TEST_F(ServerTest, StaticFileAnswersExactly)
{
    startServer();
    std::string response = get(port, "/index.html");
    std::string date = headerValue(response, "Date");
    std::string modified = headerValue(response, "Last-Modified");
    EXPECT_EQ("<now>", date); // its form checked by nowDated
    EXPECT_TRUE(std::regex_match(modified, HTTP_DATE)) << modified;
    EXPECT_EQ(response,
        "HTTP/1.1 200 OK\r\n" + SERVER_LINE + "Date: " + date + "\r\nContent-Type: text/html\r\nLast-Modified: "
            + modified + "\r\nContent-Length: 13\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n<h1>home</h1>");
    EXPECT_TRUE(control.has(2, "Client connected: 127.0.0.1"));
    EXPECT_TRUE(control.has(2, "Send file: " + site.root + "/docs/index.html, Size=13, MimeType=text/html"));
}

// A folder named without its slash gets a 301 to the slashed path. PUT and DELETE on a static file
// get 501, and PATCH gets 400. Only the PATCH answer leaves a recorded exception, so the vector
// holds exactly one text.
TEST_F(ServerTest, ErrorAnswersAreExact)
{
    startServer();
    EXPECT_EQ(get(port, "/sub"),
        "HTTP/1.1 301 Moved Permanently\r\n" + SERVER_LINE + DATE_LINE + "Location: /sub/\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(get(port, "/missing.html"), errorPage(404, "Not Found", "/missing.html"));
    EXPECT_TRUE(control.has(2, "File not found: " + site.root + "/docs/missing.html, MimeType=text/html"));
    EXPECT_EQ(roundTrip(port, "PUT /a HTTP/1.1\r\nHost: x\r\n\r\n"), errorPage(501, "Not Implemented", "HTTP-Method: PUT"));
    EXPECT_EQ(roundTrip(port, "DELETE /index.html HTTP/1.0\r\n\r\n"),
        errorPage(501, "Not Implemented", "HTTP-Method: DELETE"));
    // Methods other than these reach scripts only.
    EXPECT_EQ(roundTrip(port, "PATCH /index.html HTTP/1.1\r\nHost: x\r\n\r\n"),
        errorPage(400, "Bad Request", "Unknown HTTP method 'PATCH'"));
    std::vector<std::string> errors = control.exceptionTexts();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "WException: Unknown HTTP method 'PATCH' (id=-1, syserr=00000000h)");
}

// headerMs of 300 ms appears in the page as "Max. 0.3 Seconds". The 3-second bound shows the
// answer came from the limit and not from the client's 5-second read timeout.
TEST_F(ServerTest, SilentClientGetsRequestTimeout)
{
    config.limits.headerMs = 300;
    startServer();
    Client client(port);
    auto started = std::chrono::steady_clock::now();
    std::string response = client.readAll(5000);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(nowDated(response), errorPage(408, "Request Timeout", "Max. 0.3 Seconds"));
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_TRUE(control.exceptionTexts().empty());
}

// The query is not part of the path, so "/sub/?a=1" still finds the index file.
TEST_F(ServerTest, FoldersServeTheirIndexFile)
{
    startServer();
    EXPECT_EQ(body(get(port, "/sub/")), "sub index.html");
    EXPECT_EQ(body(get(port, "/sub/?a=1")), "sub index.html");
    EXPECT_EQ(body(get(port, "/")), "<h1>home</h1>");
    // No index file and no listing.
    EXPECT_EQ(get(port, "/empty/"), errorPage(404, "Not Found", "/empty/"));
    // The redirect keeps the query.
    EXPECT_EQ(headerValue(get(port, "/sub?a=1"), "Location"), "/sub/?a=1");
}

// A folder whose only index is a script runs it through the interpreter. finished reaching 1 shows
// that exactly one script job completed.
TEST_F(ServerTest, IndexScriptRunsTheInterpreter)
{
    site.write("docs/onlyphp/index.php", "<?php echo 'only php';");
    startServer();
    get(port, "/onlyphp/");
    EXPECT_TRUE(control.has(2, "Execute PHP script: " + site.root + "/docs/onlyphp/index.php"));
    EXPECT_EQ(control.finished.load(), 1);
}

// The "/img" virtual directory maps onto site.root/pics, outside docs. Its name matches whatever
// its case ("/IMG"), and the file name is matched without regard to case ("Logo.GIF").
TEST_F(ServerTest, VirtualDirectoriesMapOntoTheirFolder)
{
    startServer();
    // The remainder is taken in lower case; the file is found whatever its case on disk.
    std::string response = get(port, "/IMG/Logo.GIF");
    EXPECT_EQ(statusLine(response), "HTTP/1.1 200 OK");
    EXPECT_EQ(headerValue(response, "Content-Type"), "image/gif");
    EXPECT_EQ(body(response), "GIF89a-logo");
    EXPECT_TRUE(control.has(2, "Send file: " + site.root + "/pics/Logo.GIF"));
    EXPECT_EQ(headerValue(get(port, "/img"), "Location"), "/img/");
    EXPECT_EQ(statusLine(get(port, "/img/none.gif")), "HTTP/1.1 404 Not Found");
}

// Percent escapes are decoded before routing, so %49 is 'I', %2e is '.', %6d is 'm', %75 is 'u',
// %20 is a space and %50 is 'P'. The redirect's Location keeps the path and query in their escaped
// form. A decoded NUL byte gets 400.
TEST_F(ServerTest, EscapedPathsTakeEveryRoute)
{
    // The path is decoded before routing: virtual directory, case-insensitive
    // names, index files and interpreter keys all see the decoded form.
    site.write("docs/sp ace/index.html", "space index");
    startServer();
    EXPECT_EQ(body(get(port, "/%49mg/Logo%2eGIF")), "GIF89a-logo");
    EXPECT_EQ(body(get(port, "/%6dixed/CASE%2etxt")), "mixed case file");
    EXPECT_EQ(body(get(port, "/s%75b/")), "sub index.html");
    EXPECT_EQ(body(get(port, "/sp%20ace/")), "space index");
    EXPECT_EQ(headerValue(get(port, "/sp%20ace?q=%41"), "Location"), "/sp%20ace/?q=%41");
    EXPECT_EQ(body(get(port, "/x%2ephp")), "php ran");
    EXPECT_EQ(body(get(port, "/x.PH%50")), "php ran");
    EXPECT_EQ(statusLine(get(port, "/x.php%00")), "HTTP/1.1 400 Bad Request");
}

// Lower and upper case reach the same file, but the redirect keeps the case the client sent.
TEST_F(ServerTest, NamesResolveWithoutRegardToCase)
{
    startServer();
    EXPECT_EQ(body(get(port, "/mixed/case.txt")), "mixed case file");
    EXPECT_EQ(body(get(port, "/MIXED/CASE.TXT")), "mixed case file");
    EXPECT_EQ(headerValue(get(port, "/Mixed"), "Location"), "/Mixed/");
    // An upper-case script name still runs the script: its source never goes out.
    std::string response = get(port, "/X.PHP");
    EXPECT_EQ(response.find("<?php"), std::string::npos) << response;
    EXPECT_TRUE(control.has(2, "Execute PHP script: " + site.root + "/docs/x.php"));
}

// ".phpx" is served as a static file, while ".php5" is refused with 403 and never runs.
// "/x.php/extra/path" runs x.php. Counting that GET with the HEAD, POST and PUT gives 4 runs, and
// 4 finished jobs.
TEST_F(ServerTest, InterpreterKeysNeedTheirPathInfoForm)
{
    site.write("docs/a.phpx", "not a script");
    startServer();
    // The key occurs but is followed by text: no interpreter, a static file.
    site.write("docs/a.php5", "<?php // a variant");
    EXPECT_EQ(body(get(port, "/a.phpx")), "not a script");
    // A key followed by anything but a letter marks a script's variant: not sent.
    EXPECT_EQ(get(port, "/a.php5"), errorPage(403, "Forbidden", "/a.php5"));
    EXPECT_FALSE(control.has(2, "Execute PHP script"));
    get(port, "/x.php/extra/path?q=1");
    EXPECT_TRUE(control.has(2, "Execute PHP script: " + site.root + "/docs/x.php"));
    // Every method runs scripts.
    roundTrip(port, "HEAD /x.php HTTP/1.1\r\nHost: x\r\n\r\n");
    roundTrip(port, "POST /x.php HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    roundTrip(port, "PUT /x.php HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(control.count(2, "Execute PHP script"), 4);
    EXPECT_EQ(control.finished.load(), 4);
}

// Each attempt must not leak the file outside the root, must not be answered 200, and must still
// get a status line rather than a dropped connection. The list includes "%252e", which decodes
// once to "%2e" and must not be decoded a second time.
TEST_F(ServerTest, PathsNeverLeaveTheRoot)
{
    startServer();
    const char* attempts[] = {
        "/../secret.txt",
        "/sub/../../secret.txt",
        "\\..\\secret.txt",
        "/img/../secret.txt",
        "/img/../../secret.txt",
        "/./../secret.txt",
        "/sub/..%2f..%2fsecret.txt",
        "/%2e%2e/secret.txt",
        "/%2E%2E/secret.txt",
        "/.%2e/secret.txt",
        "/sub/..%5c..%5csecret.txt",
        "/img/%2e%2e/secret.txt",
        "/%252e%252e/secret.txt",
        "/..",
        "/img/..",
        "/sub/x/../../../secret.txt",
    };
    for (const char* path : attempts) {
        std::string response = get(port, path);
        EXPECT_EQ(response.find("SECRET-OUTSIDE"), std::string::npos) << path;
        EXPECT_NE(statusLine(response), "HTTP/1.1 200 OK") << path;
        EXPECT_NE(statusLine(response), "") << path;
    }
}

// Opening a FIFO for reading blocks until a writer appears, so the 3-second bound shows the server
// checks the file type before opening it and answers 404.
TEST_F(ServerTest, OnlyRegularFilesAreServed)
{
    ASSERT_EQ(::mkfifo(site.path("docs/pipe.txt").c_str(), 0644), 0);
    startServer();
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(get(port, "/pipe.txt"), errorPage(404, "Not Found", "/pipe.txt"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    // A folder is never sent as a file.
    EXPECT_EQ(statusLine(get(port, "/empty/")), "HTTP/1.1 404 Not Found");
}

// A half-closed connection and a bare empty line both get no bytes back. The counts then show that
// only the later style.css request was served and nothing was dispatched.
TEST_F(ServerTest, ConnectionWithoutRequestIsClosedQuietly)
{
    startServer();
    {
        Client client(port);
        client.shutdownSend();
        EXPECT_EQ(client.readAll(3000), "");
    }
    EXPECT_EQ(roundTrip(port, "\r\n"), "");
    // Served requests still work afterwards, and nothing was dispatched.
    EXPECT_EQ(body(get(port, "/style.css")), "body{}");
    EXPECT_EQ(control.count(2, "Send file"), 1);
    EXPECT_FALSE(control.has(2, "File not found"));
    EXPECT_EQ(control.finished.load(), 0);
}

// The 2,000,000-byte body is sent in full and never read. The client must not see a reset, and it
// must receive the end of the answer, for which "</" is the marker in both the index page and the
// 404 page.
TEST_F(ServerTest, UnreadRequestBodyNeverResetsTheAnswer)
{
    startServer();
    // A large body that nobody reads: the answer must still arrive whole.
    for (const char* path : {"/index.html", "/missing.txt"}) {
        Client client(port);
        std::string request = std::string("POST ") + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n";
        client.send(request);
        std::string bodyBytes(2000000, 'x');
        client.send(bodyBytes);
        std::string response = client.readAll(5000);
        EXPECT_FALSE(client.reset) << path;
        EXPECT_NE(response.find("</"), std::string::npos) << path << ": " << response.size();
    }
}
