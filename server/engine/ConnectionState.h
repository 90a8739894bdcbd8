#pragma once

#include <cstdint>

// A connection's whole life as one table: read top to bottom, it tells what
// each state watches on the socket, which limit runs while it lasts, what the
// client's end of input and a failed connection mean in it, and what it
// holds. ConnectionReactor::dispatch applies a state's row to whatever
// happens to its connection; ConnectionReactor::enter is the one place a
// connection moves: it checks the move against this table, takes what the
// new state holds and gives back what the old one held.
enum class ConnectionState : uint8_t {
    Head, // the loop reads the header block
    Body, // the loop reads a script's body whole
    Queued, // the script's job waits for a worker
    Script, // a worker runs the script; the loop sends what it writes
    Program, // the loop carries the CGI program the worker started
    Sending, // the answer is complete; the loop sends the rest
    Linger, // answered; the client's remaining input is read and dropped
    Abandoned, // the client is gone while a worker still holds the job
    Closed, // ended; the object is reused once the loop's turn is over
};

constexpr int CONNECTION_STATE_COUNT = 9;

// What the socket is watched for (error and hang-up are always reported),
// and what the loop does when it reports something.
enum class SocketWatch : uint8_t {
    Head, // bytes of the header block, or the end of input
    Body, // bytes of the body, or the end of input
    Leftover, // bytes that are read and dropped, or the end of input
    Output, // room to send, once a send was blocked; nothing otherwise
    Nothing, // no socket any more
};

// The one limit that runs in a state. Each is an idle or progress limit:
// none counts time in which the client is the one that is slow.
enum class StateLimit : uint8_t {
    HeadTime, // the header block must arrive within the header time limit
    BodyProgress, // the body must keep moving (bodyTimeLimit)
    QueueWait, // a worker must take the job within scriptQueueLimit
    SendProgress, // a client that reads slowly must keep reading (sendTimeLimit)
    // As SendProgress. On the worker's side: a script whose output can be
    // stored nowhere (no temporary space) waits for its slow client at most
    // scriptQueueLimit, and only while fewer than half the workers wait
    // (WriterWaits, in the output queue); past that its answer is cut.
    ScriptSend,
    // The program must not stay silent while its client waits
    // (cgiTimeLimit); once the client is the slow one, SendProgress.
    ProgramSilence,
    LingerTime, // leftover input is dropped for a short while only
    None,
};

// What the client's end of input means.
enum class EndOfInput : uint8_t {
    EndsRequest, // the head is cut short: no request came, the connection closes
    Ignored, // a half-close: the client still waits for its answer
    Closes, // nothing more is wanted from it
    NotWatched,
};

// What a failed connection (reset, error, a send that fails) means.
enum class OnFailure : uint8_t {
    Close, // the connection just ends
    AbortJob, // a queued job never starts, a script's output fails, a program is killed
    Nothing, // the socket is gone already
};

// What a worker's note (output to send, the job given back, a refusal
// when the server stops) means.
enum class OnNote : uint8_t {
    Taken, // a worker has the job now: as in Script (a refusal: 503)
    Sends, // output is sent; the job given back goes on as the worker left it
    Buries, // the job given back: the object goes, the client is gone already
    None, // no worker holds the job: no note comes
};

// Which connections give their places back when descriptors are short.
enum class OnShortage : uint8_t {
    WhenIdle, // one that sent nothing for a while, the idlest first
    WhenInputEnded, // a job no worker took yet, whose client has closed
    Keeps,
};

// What a state holds, as bits.
enum ConnectionHold : uint8_t {
    HOLDS_SOCKET = 1,
    HOLDS_QUEUE_PLACE = 2, // a place in the worker queue
    HOLDS_WORKER = 4,
    // A CGI request's claim: its program's descriptors from the queue on,
    // and a program slot (cgiPrograms) from when a worker takes the job.
    HOLDS_PROGRAM = 8,
};

struct StateRule {
    ConnectionState state;
    const char* name;
    SocketWatch watch;
    StateLimit limit;
    EndOfInput endOfInput;
    OnFailure failure;
    OnNote note;
    OnShortage shortage;
    unsigned holds; // ConnectionHold bits
    unsigned next; // the states it may move to, as bits of their numbers
};

constexpr unsigned stateBit(ConnectionState s)
{
    return 1u << static_cast<unsigned>(s);
}

namespace connection_table {
using S = ConnectionState;
constexpr unsigned CLOSED = stateBit(S::Closed);
constexpr unsigned ANSWERED = stateBit(S::Sending) | CLOSED;
} // namespace connection_table

// In the order of a connection's life.
inline constexpr StateRule CONNECTION_TABLE[CONNECTION_STATE_COUNT] = {
    {ConnectionState::Head, "Head", SocketWatch::Head, StateLimit::HeadTime, EndOfInput::EndsRequest,
        OnFailure::Close, OnNote::None, OnShortage::WhenIdle, HOLDS_SOCKET,
        stateBit(ConnectionState::Body) | connection_table::ANSWERED},
    {ConnectionState::Body, "Body", SocketWatch::Body, StateLimit::BodyProgress, EndOfInput::Closes,
        OnFailure::Close, OnNote::None, OnShortage::Keeps, HOLDS_SOCKET,
        stateBit(ConnectionState::Queued) | connection_table::ANSWERED},
    {ConnectionState::Queued, "Queued", SocketWatch::Output, StateLimit::QueueWait, EndOfInput::Ignored,
        OnFailure::AbortJob, OnNote::Taken, OnShortage::WhenInputEnded,
        HOLDS_SOCKET | HOLDS_QUEUE_PLACE | HOLDS_PROGRAM,
        stateBit(ConnectionState::Script) | stateBit(ConnectionState::Program) | stateBit(ConnectionState::Abandoned)
            | connection_table::ANSWERED},
    {ConnectionState::Script, "Script", SocketWatch::Output, StateLimit::ScriptSend, EndOfInput::Ignored,
        OnFailure::AbortJob, OnNote::Sends, OnShortage::Keeps, HOLDS_SOCKET | HOLDS_WORKER | HOLDS_PROGRAM,
        stateBit(ConnectionState::Queued) | stateBit(ConnectionState::Program) | stateBit(ConnectionState::Abandoned)
            | connection_table::ANSWERED},
    {ConnectionState::Program, "Program", SocketWatch::Output, StateLimit::ProgramSilence, EndOfInput::Ignored,
        OnFailure::AbortJob, OnNote::None, OnShortage::Keeps, HOLDS_SOCKET | HOLDS_PROGRAM,
        connection_table::ANSWERED},
    {ConnectionState::Sending, "Sending", SocketWatch::Output, StateLimit::SendProgress, EndOfInput::Ignored,
        OnFailure::Close, OnNote::None, OnShortage::Keeps, HOLDS_SOCKET,
        stateBit(ConnectionState::Linger) | connection_table::CLOSED},
    {ConnectionState::Linger, "Linger", SocketWatch::Leftover, StateLimit::LingerTime, EndOfInput::Closes,
        OnFailure::Close, OnNote::None, OnShortage::WhenIdle, HOLDS_SOCKET, connection_table::CLOSED},
    {ConnectionState::Abandoned, "Abandoned", SocketWatch::Nothing, StateLimit::None, EndOfInput::NotWatched,
        OnFailure::Nothing, OnNote::Buries, OnShortage::Keeps, HOLDS_WORKER | HOLDS_PROGRAM,
        connection_table::CLOSED},
    {ConnectionState::Closed, "Closed", SocketWatch::Nothing, StateLimit::None, EndOfInput::NotWatched,
        OnFailure::Nothing, OnNote::None, OnShortage::Keeps, 0, stateBit(ConnectionState::Head)},
};

constexpr const StateRule& ruleOf(ConnectionState s)
{
    return CONNECTION_TABLE[static_cast<unsigned>(s)];
}

constexpr bool moveAllowed(ConnectionState from, ConnectionState to)
{
    return (ruleOf(from).next & stateBit(to)) != 0;
}

// The table lists the states in their order.
static_assert([] {
    for (int i = 0; i < CONNECTION_STATE_COUNT; ++i)
        if (static_cast<int>(CONNECTION_TABLE[i].state) != i) return false;
    return true;
}());

// A state that reads its client has no answer under way (or has sent it).
constexpr bool readsClient(ConnectionState s)
{
    return ruleOf(s).watch == SocketWatch::Head || ruleOf(s).watch == SocketWatch::Body
        || ruleOf(s).watch == SocketWatch::Leftover;
}
