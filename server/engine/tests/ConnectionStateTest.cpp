// The table of a connection's states, against every event it can meet: the
// end of the client's input, a failed connection and a passed limit.

#include "ConnectionState.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using S = ConnectionState;

// What each event means in each state, written out apart from the table.
struct Expected {
    S state;
    EndOfInput endOfInput;
    OnFailure failure;
    StateLimit limit;
};

const Expected EXPECTED[] = {
    {S::Head, EndOfInput::EndsRequest, OnFailure::Close, StateLimit::HeadTime},
    {S::Body, EndOfInput::Closes, OnFailure::Close, StateLimit::BodyProgress},
    // A half-close never ends a script: only a failed connection does.
    {S::Queued, EndOfInput::Ignored, OnFailure::AbortJob, StateLimit::QueueWait},
    {S::Script, EndOfInput::Ignored, OnFailure::AbortJob, StateLimit::SendProgress},
    {S::Program, EndOfInput::Ignored, OnFailure::AbortJob, StateLimit::ProgramSilence},
    {S::Sending, EndOfInput::Ignored, OnFailure::Close, StateLimit::SendProgress},
    {S::Linger, EndOfInput::Closes, OnFailure::Close, StateLimit::LingerTime},
    {S::Abandoned, EndOfInput::NotWatched, OnFailure::Nothing, StateLimit::None},
    {S::Closed, EndOfInput::NotWatched, OnFailure::Nothing, StateLimit::None},
};

TEST(ConnectionState, EveryStateMeetsEveryEventAsExpected)
{
    for (const Expected& e : EXPECTED) {
        const StateRule& rule = ruleOf(e.state);
        SCOPED_TRACE(rule.name);
        EXPECT_EQ(rule.state, e.state);
        EXPECT_EQ(rule.endOfInput, e.endOfInput);
        EXPECT_EQ(rule.failure, e.failure);
        EXPECT_EQ(rule.limit, e.limit);
        // What a state watches matches what it makes of the end of input.
        bool reads = rule.endOfInput == EndOfInput::EndsRequest || rule.endOfInput == EndOfInput::Closes;
        EXPECT_EQ(reads, rule.watch == SocketWatch::Input);
        EXPECT_EQ(rule.watch == SocketWatch::Nothing, !(rule.holds & HOLDS_SOCKET));
    }
}

TEST(ConnectionState, EveryLifeEndsClosedAndGivesBackWhatItHeld)
{
    for (int i = 0; i < CONNECTION_STATE_COUNT; ++i) {
        const auto from = static_cast<S>(i);
        SCOPED_TRACE(ruleOf(from).name);
        // Closed is reached from every state: no connection waits for ever.
        std::set<int> seen {i};
        std::vector<int> todo {i};
        while (!todo.empty()) {
            int s = todo.back();
            todo.pop_back();
            for (int n = 0; n < CONNECTION_STATE_COUNT; ++n)
                if (moveAllowed(static_cast<S>(s), static_cast<S>(n)) && seen.insert(n).second) todo.push_back(n);
        }
        EXPECT_TRUE(seen.count(static_cast<int>(S::Closed)));
        // Every state but Closed has a limit or waits for a worker that has one.
        if (from != S::Closed && from != S::Abandoned) {
            EXPECT_NE(ruleOf(from).limit, StateLimit::None);
        }
    }
    // A worker's job comes back only through the loop's states that send.
    for (S with : {S::Queued, S::Script, S::Abandoned})
        EXPECT_TRUE(ruleOf(with).holds & (HOLDS_QUEUE_PLACE | HOLDS_WORKER));
    // A job a worker routed to a program goes back to the queue for its slot.
    EXPECT_TRUE(moveAllowed(S::Script, S::Queued));
    EXPECT_FALSE(moveAllowed(S::Sending, S::Script));
    EXPECT_FALSE(moveAllowed(S::Abandoned, S::Sending));
    EXPECT_FALSE(moveAllowed(S::Head, S::Queued));
}

} // namespace
