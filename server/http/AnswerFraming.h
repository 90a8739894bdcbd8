#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "WString.h"

// How the body of a script's answer goes on the wire. The server frames it,
// whatever the script said, so that a client can always tell a whole answer
// from a cut one: the script's own Transfer-Encoding goes; its Content-Length
// is kept and held to; an answer of unknown length is chunked for an HTTP/1.1
// client and ends with the close for an HTTP/1.0 one. HEAD, 1xx, 204 and 304
// answers carry no body (RFC 9110 6.4.1).
class AnswerFraming {
public:
    enum class Mode {
        Unsettled, // no header block yet
        NoBody, // HEAD, 1xx, 204, 304: the bytes are dropped
        Length, // the script's Content-Length: that many bytes, no more
        Chunked, // HTTP/1.1, length unknown
        UntilClose, // HTTP/1.0, length unknown: the close ends the body
    };
    enum class Client { Http10, Http11 };
    enum class Method { Head, Other };

    // The line the server adds to a chunked answer's header block.
    static constexpr const char* CHUNKED_LINE = "Transfer-Encoding: chunked";

    AnswerFraming() = default;
    AnswerFraming(Client to, Method asked) : client(to), method(asked) { }

    // Settles the framing for an answer with this status and these header
    // lines ("Name: value"), which it edits: Transfer-Encoding lines go; a
    // Content-Length line goes for 1xx and 204, and when it is no plain
    // number or two lines disagree; "Transfer-Encoding: chunked" is added
    // when the answer is chunked. A HEAD answer keeps the script's own
    // Content-Length, and never gets one of the server's.
    void settle(unsigned status, std::vector<WString>& headerLines);
    Mode mode() const { return current; }

    // What goes on the wire for length bytes of body: prefix, then the first
    // `body` of the bytes, then suffix.
    struct Frame {
        char prefix[24];
        size_t prefixLength = 0;
        size_t body = 0;
        const char* suffix = "";
        size_t suffixLength = 0;
    };
    Frame frame(size_t length);
    // True once, when output first went past the Content-Length.
    bool takeOverrun();
    // The Content-Length the answer is held to (Length mode).
    uint64_t announced() const { return length; }

    // The script ended as it should. Whole: tail (the last chunk, or "")
    // ends the body. Short: fewer bytes came than the Content-Length said,
    // and the answer must be cut.
    enum class End { Whole, Short };
    End end(const char*& tail, size_t& tailLength) const;
    // An answer that breaks off here shows it by its framing alone: fewer
    // bytes than its Content-Length, or chunks without the last one.
    bool showsCut() const { return current == Mode::Chunked || (current == Mode::Length && sent < length); }

private:
    Client client = Client::Http11;
    Method method = Method::Other;
    Mode current = Mode::Unsettled;
    uint64_t length = 0; // announced
    uint64_t sent = 0; // body bytes framed so far
    bool overrun = false;
    bool overrunSaid = false;
};
