// The framing rules of a script's answer, for the header lines a script may
// send: what stays, what the server adds, and how the body goes out.

#include "AnswerFraming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Mode = AnswerFraming::Mode;
using Client = AnswerFraming::Client;
using Method = AnswerFraming::Method;

// Turns the lines into WStrings and settles them for the given status, then returns that same
// vector read back, so the result shows what settle removed, rewrote or added.
std::vector<std::string> settled(AnswerFraming& f, unsigned status, std::vector<std::string> lines)
{
    std::vector<WString> edited;
    for (const std::string& l : lines)
        edited.emplace_back(l.c_str());
    f.settle(status, edited);
    std::vector<std::string> out;
    for (const WString& l : edited)
        out.emplace_back(l.getBuf());
    return out;
}

// The wire bytes of writes, then the end ("CUT" when the answer is cut).
std::string wire(AnswerFraming& f, const std::vector<std::string>& writes)
{
    std::string out;
    for (const std::string& w : writes) {
        // The frame says how many of this write's bytes may go out (body) and what wraps them; in
        // chunked mode "abc" gets the prefix "3\r\n" and the suffix "\r\n".
        AnswerFraming::Frame frame = f.frame(w.size());
        out.append(frame.prefix, frame.prefixLength);
        // Only the first frame.body bytes are kept, so bytes beyond a declared length never reach
        // the wire.
        out.append(w, 0, frame.body);
        out.append(frame.suffix, frame.suffixLength);
    }
    // Stays empty when the mode has no closing bytes, as in a length-framed or until-close answer.
    const char* tail = "";
    size_t tailLength = 0;
    // Short means fewer body bytes went out than the answer declared; the marker lets a case tell
    // that from a whole answer.
    if (f.end(tail, tailLength) == AnswerFraming::End::Short) return out + "CUT";
    return out.append(tail, tailLength);
}

} // namespace

TEST(AnswerFraming, HeaderLines)
{
    const std::string CT = "Content-Type: text/plain";
    const std::string CHUNKED = AnswerFraming::CHUNKED_LINE;
    const struct {
        const char* name;
        Client client;
        Method method;
        unsigned status;
        std::vector<std::string> lines, expected;
        Mode mode;
    } cases[] = {
        {"unknown length", Client::Http11, Method::Other, 200, {CT}, {CT, CHUNKED}, Mode::Chunked},
        {"HTTP/1.0", Client::Http10, Method::Other, 200, {CT}, {CT}, Mode::UntilClose},
        {"own chunking goes", Client::Http11, Method::Other, 200, {"transfer-encoding: chunked", CT}, {CT, CHUNKED},
            Mode::Chunked},
        {"own length", Client::Http11, Method::Other, 200, {"Content-Length: 3", CT}, {"Content-Length: 3", CT},
            Mode::Length},
        {"length and chunking", Client::Http11, Method::Other, 200,
            {"Transfer-Encoding: gzip, chunked", "content-length: 7"}, {"content-length: 7"}, Mode::Length},
        {"same length twice", Client::Http11, Method::Other, 200, {"Content-Length: 5", "Content-Length:5"},
            {"Content-Length: 5"}, Mode::Length},
        {"two lengths", Client::Http11, Method::Other, 200, {"Content-Length: 5", "Content-Length: 6"}, {CHUNKED},
            Mode::Chunked},
        {"no number", Client::Http11, Method::Other, 200, {"Content-Length: 5x"}, {CHUNKED}, Mode::Chunked},
        {"negative", Client::Http10, Method::Other, 200, {"Content-Length: -1"}, {}, Mode::UntilClose},
        {"HEAD keeps its length", Client::Http11, Method::Head, 200, {"Content-Length: 100"},
            {"Content-Length: 100"}, Mode::NoBody},
        {"HEAD gets none", Client::Http11, Method::Head, 200, {CT}, {CT}, Mode::NoBody},
        {"204", Client::Http11, Method::Other, 204, {"Content-Length: 1", "Transfer-Encoding: chunked"}, {},
            Mode::NoBody},
        {"1xx", Client::Http11, Method::Other, 103, {"Content-Length: 1"}, {}, Mode::NoBody},
        {"304 keeps its length", Client::Http11, Method::Other, 304, {"Content-Length: 10"}, {"Content-Length: 10"},
            Mode::NoBody},
    };
    // Each case gets a fresh framing, since settle both edits the lines and fixes the mode that
    // frame and end then follow.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerFraming f(c.client, c.method);
        EXPECT_EQ(c.expected, settled(f, c.status, c.lines));
        // Read after settle, which is where the mode is chosen.
        EXPECT_EQ(c.mode, f.mode());
    }
}

TEST(AnswerFraming, Body)
{
    AnswerFraming chunked(Client::Http11, Method::Other);
    // No lines on HTTP/1.1 means no known length, so the body is chunked; the second chunk's size
    // 16 is written in hex as "10".
    settled(chunked, 200, {});
    // An empty write sends no chunk: it would end the body.
    EXPECT_EQ("3\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n", wire(chunked, {"abc", "", "0123456789abcdef"}));

    // An HTTP/1.0 client without a length gets the raw bytes; the end of the body is the
    // connection closing, so no tail follows.
    AnswerFraming close(Client::Http10, Method::Other);
    settled(close, 200, {});
    EXPECT_EQ("abcdef", wire(close, {"abc", "def"}));

    AnswerFraming exact(Client::Http11, Method::Other);
    settled(exact, 200, {"Content-Length: 6"});
    EXPECT_EQ("abcdef", wire(exact, {"abc", "def"}));
    // An exact fit is not an overrun.
    EXPECT_FALSE(exact.takeOverrun());

    // More than the length: the rest goes, and is reported once.
    AnswerFraming longer(Client::Http11, Method::Other);
    settled(longer, 200, {"Content-Length: 3"});
    // With a limit of 3, "ab" keeps 2 bytes, "cdef" keeps 1 and "gh" keeps 0, giving "abc".
    EXPECT_EQ("abc", wire(longer, {"ab", "cdef", "gh"}));
    EXPECT_TRUE(longer.takeOverrun());
    EXPECT_FALSE(longer.takeOverrun());

    AnswerFraming shorter(Client::Http11, Method::Other);
    settled(shorter, 200, {"Content-Length: 10"});
    // Only 3 of the 10 declared bytes are written, so end reports Short.
    EXPECT_EQ("abcCUT", wire(shorter, {"abc"}));

    AnswerFraming head(Client::Http11, Method::Head);
    settled(head, 200, {"Content-Length: 10"});
    // A HEAD answer keeps its Content-Length line, but every written byte is dropped.
    EXPECT_EQ("", wire(head, {"abc"}));
}
