// The rules for a CGI program's header lines and its error output, fed whole
// and byte by byte.

#include "internal/CGIErrorLines.h"
#include "internal/CGIHeaderBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using State = CGIHeaderBlock::State;

// One expected outcome per output. Status, reason, header lines and body are compared only when
// the state is Complete, so the Incomplete and Malformed rows leave them empty or 0.
struct HeaderCase {
    const char* name;
    std::string output;
    State state;
    unsigned status;
    std::string reason;
    std::string headerLines;
    std::string body;
};

const HeaderCase HEADER_CASES[] = {
    {"crlf", "Content-Type: text/plain\r\n\r\nhi", State::Complete, 200, "", "Content-Type: text/plain\r\n\r\n", "hi"},
    {"lf", "Content-Type: text/plain\n\nhi\n", State::Complete, 200, "", "Content-Type: text/plain\r\n\r\n", "hi\n"},
    {"mixed ends", "A: 1\nB: 2\r\n\n", State::Complete, 200, "", "A: 1\r\nB: 2\r\n\r\n", ""},
    {"status", "Status: 404 Not Found\r\nX: y\r\n\r\n", State::Complete, 404, "Not Found", "X: y\r\n\r\n", ""},
    {"status any case, blanks", "sTaTuS:\t 503   \r\n\r\n", State::Complete, 503, "", "\r\n", ""},
    {"status without reason", "Status: 204\n\n", State::Complete, 204, "", "\r\n", ""},
    {"location", "Location: /x\r\n\r\n", State::Complete, 302, "", "Location: /x\r\n\r\n", ""},
    {"location with status", "Location: /x\r\nStatus: 303 See Other\r\n\r\n", State::Complete, 303, "See Other",
        "Location: /x\r\n\r\n", ""},
    {"empty location", "Location:\r\n\r\n", State::Complete, 200, "", "Location:\r\n\r\n", ""},
    {"empty value", "X-Empty:\r\n\r\n", State::Complete, 200, "", "X-Empty:\r\n\r\n", ""},
    {"no header lines", "\r\nbody", State::Complete, 200, "", "\r\n", "body"},
    {"body looks like headers", "A: 1\n\nStatus: 500\n\n", State::Complete, 200, "", "A: 1\r\n\r\n",
        "Status: 500\n\n"},
    {"obs-text value", "X: caf\xc3\xa9\r\n\r\n", State::Complete, 200, "", "X: caf\xc3\xa9\r\n\r\n", ""},
    {"tab in value", "X: a\tb\r\n\r\n", State::Complete, 200, "", "X: a\tb\r\n\r\n", ""},
    {"incomplete", "Content-Type: text/plain\r\n", State::Incomplete, 200, "", "", ""},
    {"no colon", "Content-Type text/plain\r\n\r\n", State::Malformed, 0, "", "", ""},
    {"empty name", ": x\r\n\r\n", State::Malformed, 0, "", "", ""},
    {"blank before colon", "Content-Type : x\r\n\r\n", State::Malformed, 0, "", "", ""},
    {"folded", "A: 1\r\n\tmore\r\n\r\n", State::Malformed, 0, "", "", ""},
    {"bare CR", "A: 1\rB: 2\r\n\r\n", State::Malformed, 0, "", "", ""},
    {"NUL in value", std::string("A: 1\0 2\r\n\r\n", 11), State::Malformed, 0, "", "", ""},
    {"escape in value", "A: \x1b[2J\r\n\r\n", State::Malformed, 0, "", "", ""},
    {"status line", "HTTP/1.1 200 OK\r\n\r\n", State::Malformed, 0, "", "", ""},
    {"status not a number", "Status: OK\r\n\r\n", State::Malformed, 0, "", "", ""},
    {"status too short", "Status: 20\r\n\r\n", State::Malformed, 0, "", "", ""},
    {"status four digits", "Status: 2000\r\n\r\n", State::Malformed, 0, "", "", ""},
    {"status interim", "Status: 101 Switching Protocols\r\n\r\n", State::Malformed, 0, "", "", ""},
    {"status 600", "Status: 600 Nope\r\n\r\n", State::Malformed, 0, "", "", ""},
    {"status twice", "Status: 200 OK\r\nStatus: 500 No\r\n\r\n", State::Malformed, 0, "", "", ""},
};

// The state given is the one the last feed returned. takeBody hands the body out once, so it is
// the last check made here.
void expectCase(const HeaderCase& c, CGIHeaderBlock& block, State state)
{
    EXPECT_EQ(c.state, state);
    if (c.state != State::Complete) return;
    EXPECT_EQ(c.status, block.getStatusCode());
    EXPECT_EQ(c.reason, block.getReason());
    EXPECT_EQ(c.headerLines, block.getHeaderLines());
    EXPECT_EQ(c.body, block.takeBody());
}

} // namespace

// Each case runs twice: once in a single call and once byte by byte. This shows that a line end
// split across calls ("\r" now, "\n" later) and the empty line that ends the block are found
// either way.
TEST(CGIHeaderBlock, Rules)
{
    for (const HeaderCase& c : HEADER_CASES) {
        SCOPED_TRACE(c.name);
        CGIHeaderBlock whole;
        expectCase(c, whole, whole.feed(c.output.data(), c.output.size()));

        CGIHeaderBlock bytewise;
        State state = State::Incomplete;
        // Keeps only the state after the last byte, just as the single call reports it.
        for (char ch : c.output)
            state = bytewise.feed(&ch, 1);
        expectCase(c, bytewise, state);
    }
}

TEST(CGIHeaderBlock, EndOfOutput)
{
    // With no byte at all, finish still calls the block malformed. hasOutput tells this silence
    // apart from a block cut short.
    CGIHeaderBlock nothing;
    EXPECT_EQ(State::Malformed, nothing.finish());
    EXPECT_FALSE(nothing.hasOutput());

    CGIHeaderBlock partial;
    partial.feed("A: 1\r\n", 6);
    EXPECT_EQ(State::Malformed, partial.finish());
    EXPECT_TRUE(partial.hasOutput());
    EXPECT_STREQ("The CGI program's output ended within its header lines.", partial.getProblem());

    CGIHeaderBlock complete;
    // Once Complete, later feeds go to the body. A second takeBody finds nothing because the first
    // one emptied it.
    complete.feed("A: 1\n\n", 6);
    EXPECT_EQ(State::Complete, complete.finish());
    complete.feed("more", 4);
    EXPECT_EQ("more", complete.takeBody());
    EXPECT_EQ("", complete.takeBody());
}

TEST(CGIHeaderBlock, SizeLimit)
{
    std::string line = "X-A: " + std::string(1000, 'a') + "\r\n";
    CGIHeaderBlock many;
    State state = State::Incomplete;
    size_t fed = 0;
    // Feeds 1007-byte lines that never end the block. The loop stops at MAX_BYTES plus one line,
    // so the check after it shows the refusal comes within one line past the limit.
    while (state == State::Incomplete && fed <= CGIHeaderBlock::MAX_BYTES + line.size()) {
        state = many.feed(line.data(), line.size());
        fed += line.size();
    }
    EXPECT_EQ(State::Malformed, state);
    EXPECT_LE(fed, CGIHeaderBlock::MAX_BYTES + line.size());
    EXPECT_STREQ("The CGI program's header lines are too large.", many.getProblem());

    // One endless line is refused just as soon.
    CGIHeaderBlock endless;
    // Pieces with no line end at all. The loop would go on to twice MAX_BYTES, but refusal is
    // expected within one piece past it. The unfinished line counts toward the limit too.
    std::string piece(4096, 'a');
    state = State::Incomplete;
    for (fed = 0; state == State::Incomplete && fed <= 2 * CGIHeaderBlock::MAX_BYTES; fed += piece.size())
        state = endless.feed(piece.data(), piece.size());
    EXPECT_EQ(State::Malformed, state);
    EXPECT_LE(fed, CGIHeaderBlock::MAX_BYTES + piece.size());
}

TEST(CGIErrorLines, LinesEscapedCutAndCapped)
{
    // Each input and the lines the sink should get. "CR pairs" shows that a CR just before the
    // line end belongs to it and another CR is escaped. A tab stays as it is, and blank lines are
    // never handed out.
    struct {
        const char* name;
        std::string input;
        std::vector<std::string> lines;
    } cases[] = {
        {"lines", "one\ntwo\r\nthree", {"one", "two", "three"}},
        {"blank lines dropped", "\n\r\n\nx\n", {"x"}},
        {"control bytes", "a\x1b[31mb\tc\x7f\rd\n", {"a\\x1b[31mb\tc\\x7f\\x0dd"}},
        {"CR pairs", "a\r\r\nb\r", {"a\\x0d", "b"}},
        {"long line", std::string(CGIErrorLines::MAX_LINE + 5, 'x') + "\n",
            {std::string(CGIErrorLines::MAX_LINE, 'x'), "xxxxx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways of feeding must yield the same lines, including a cut long line and a last
        // line that comes without its line end.
        for (bool bytewise : {false, true}) {
            std::vector<std::string> got;
            CGIErrorLines lines([&](const std::string& l) { got.push_back(l); });
            if (bytewise) {
                for (char ch : c.input)
                    lines.feed(&ch, 1);
            } else {
                lines.feed(c.input.data(), c.input.size());
            }
            lines.finish();
            EXPECT_EQ(c.lines, got);
        }
    }

    // A flood keeps its first and its last lines, numbered here, and says
    // how many it left out between them.
    std::vector<std::string> got;
    CGIErrorLines flood([&](const std::string& l) { got.push_back(l); });
    for (int i = 0; i < 100; i++) {
        // 1000 + i keeps four digits, so each line is 999 bytes plus "\n". Whether the line end
        // counts or not, 32 lines fit into the 32768 bytes of HEAD_BYTES or TAIL_BYTES and 33 do
        // not.
        std::string numbered = std::to_string(1000 + i) + std::string(995, 'e') + "\n";
        flood.feed(numbered.data(), numbered.size());
    }
    flood.finish();
    // Of the 100 lines, 32 go out as they come and the last 32 are kept. The 36 between them (100
    // - 64) are only counted in the note.
    ASSERT_EQ(65u, got.size()); // 32 first lines, the note, 32 last lines
    EXPECT_EQ("1000", got[0].substr(0, 4));
    EXPECT_EQ("1031", got[31].substr(0, 4));
    EXPECT_EQ("(36 lines of error output left out)", got[32]);
    EXPECT_EQ("1068", got[33].substr(0, 4));
    EXPECT_EQ("1099", got[64].substr(0, 4));
}
