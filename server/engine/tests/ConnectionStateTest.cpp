// A connection's life through a real event loop: a client on a loopback
// socket, the test as a stand-in worker, and a clock the test moves (no
// limit is waited for). For each state and each event (the client's end of
// input, a reset, its limit passing, a worker's note): the states that
// follow, what the client gets, and that everything the connection held is
// given back once it has ended.

#include "ConnectionQueue.h"
#include "ConnectionReactor.h"
#include "RoutingTables.h"
#include "ServerTestSupport.h"

#include <condition_variable>

using namespace servertest;

// States by name in failure messages.
void PrintTo(ConnectionState state, std::ostream* out)
{
    *out << ruleOf(state).name;
}

namespace {

using S = ConnectionState;

std::atomic<int64_t> g_now {1000000};

int64_t testClock()
{
    return g_now.load();
}

enum class Event { EndOfInput, Reset, Deadline, Note };

// What the client gets in the end.
enum class Gets { Nothing, Whole, Status408, Status503, Cut };

const size_t BIG = 16u << 20; // more than the sockets on the way hold

class ConnectionStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        site.write("docs/x.php", "<?php");
        site.write("docs/f.txt", "file");
        site.write("docs/big.txt", std::string(BIG, 'b'));
        site.write("docs/p.sh",
            "printf 'Content-Type: text/plain\\r\\n\\r\\nhi'\nwhile [ ! -e '" + site.path("go")
                + "' ]; do sleep 0.05; done\nprintf ' bye'\n");
        WString why;
        tables.addInterpreterLine(".php;PHPBuildIn", why);
        tables.addInterpreterLine(".sh;/bin/sh", why);
        config.documentPath = (site.root + "/docs").c_str();
        reactor.setClock(testClock);
        reactor.setLimits(config.limits);
        reactor.getHandler().configure(&control, config, tables);
        reactor.observeMoves([this](const PendingConnection& c, S) {
            std::lock_guard<std::mutex> guard(lock);
            moves.push_back(c.state);
            moved.notify_all();
        });
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopbackAddress(0);
        socklen_t size = sizeof a;
        ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
        ASSERT_EQ(0, ::listen(listener, 16));
        ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size));
        port = ntohs(a.sin_port);
        reactor.open(listener, &control, &budget);
        loop = std::thread([this] { reactor.run(stop); });
    }

    void TearDown() override
    {
        stop = true;
        reactor.wake();
        loop.join();
        reactor.close();
        if (client >= 0) ::close(client);
        ::close(listener);
    }

    // A client whose receive window is small: it can hold an answer back.
    void connectClient()
    {
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a = loopbackAddress(port);
        ASSERT_EQ(0, ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a));
    }
    void send(const std::string& data)
    {
        ASSERT_EQ((ssize_t)data.size(), ::send(client, data.data(), data.size(), MSG_NOSIGNAL));
    }
    // Everything until the server ends the connection.
    std::string readAll()
    {
        std::string got;
        char buffer[65536];
        for (;;) {
            pollfd p {client, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) return got + "(no end)";
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return got;
            got.append(buffer, (size_t)n);
        }
    }
    // Reads until `text` has come.
    void readUntil(const std::string& text)
    {
        std::string got;
        char buffer[4096];
        while (got.find(text) == std::string::npos) {
            pollfd p {client, POLLIN, 0};
            ASSERT_GT(::poll(&p, 1, 30000), 0) << got;
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            ASSERT_GT(n, 0) << got;
            got.append(buffer, (size_t)n);
        }
    }
    void reset()
    {
        linger off {1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        ::close(client);
        client = -1;
    }

    // Waits until the connection has moved to `state`, however long the
    // machine takes; the moves seen from `from` on.
    bool reached(S state, size_t from = 0, int ms = 30000)
    {
        std::unique_lock<std::mutex> guard(lock);
        return moved.wait_for(guard, std::chrono::milliseconds(ms), [&] {
            return std::find(moves.begin() + (long)std::min(from, moves.size()), moves.end(), state) != moves.end();
        });
    }
    size_t movesSoFar()
    {
        std::lock_guard<std::mutex> guard(lock);
        return moves.size();
    }
    std::vector<S> movesSince(size_t from)
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::vector<S>(moves.begin() + (long)from, moves.end());
    }

    // The stand-in worker takes the job, and writes a head and, for a large
    // answer, more than the client takes in at once.
    ScriptJob* takeJob()
    {
        ScriptJob* taken = queue.pop(stop);
        EXPECT_NE(taken, nullptr);
        return taken;
    }
    void write(ScriptJob* to, const std::string& text)
    {
        if (to->output.append(text.data(), text.size())) to->outputReady();
    }

    // Brings a new connection to `state`.
    void bringTo(S state)
    {
        connectClient();
        switch (state) {
        case S::Head:
            send("GET /x.php HTTP/1.1\r\nHost: a\r\n");
            break;
        case S::Body:
            send("POST /x.php HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\nabc");
            break;
        case S::Queued:
            send("GET /x.php HTTP/1.1\r\nHost: a\r\n\r\n");
            break;
        case S::Script:
        case S::Abandoned:
            send("GET /x.php HTTP/1.1\r\nHost: a\r\n\r\n");
            job = takeJob();
            {
                // At once: the loop meets a client that holds it back.
                std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(BIG) + "\r\n\r\n";
                std::string big(BIG, 's');
                if (job->output.append(head.data(), head.size(), big.data(), big.size())) job->outputReady();
            }
            if (state == S::Abandoned) {
                ASSERT_TRUE(reached(S::Script));
                reset();
            }
            break;
        case S::Program:
            send("GET /p.sh HTTP/1.1\r\nHost: a\r\n\r\n");
            job = takeJob();
            job->program = std::make_unique<CGIProcess>(("/bin/sh " + site.path("docs/p.sh")).c_str(),
                *job->request, job->body, job->output, nullptr);
            job->workerDone();
            job = nullptr;
            ASSERT_TRUE(reached(S::Program));
            readUntil("hi"); // the client waits: the program's silence counts
            break;
        case S::Sending:
            send("GET /big.txt HTTP/1.1\r\nHost: a\r\n\r\n");
            break;
        case S::Linger:
            send("GET /f.txt HTTP/1.1\r\nHost: a\r\n\r\nleftover");
            break;
        default:
            break;
        }
        ASSERT_TRUE(reached(state));
    }

    TempSite site;
    RoutingTables tables;
    ServerConfig config;
    RecordingControl control;
    ConnectionQueue queue;
    ConnectionBudget budget;
    ConnectionReactor reactor {queue};
    std::atomic<bool> stop {false};
    std::thread loop;
    int listener = -1;
    unsigned port = 0;
    int client = -1;
    ScriptJob* job = nullptr; // while the stand-in worker holds it

    std::mutex lock;
    std::condition_variable moved;
    std::vector<S> moves; // every state entered, in order
};

struct Case {
    S state;
    Event event;
    std::vector<S> after; // the moves that follow, up to Closed
    Gets gets;
};

const char* const EVENT_NAMES[] = {"end of input", "reset", "deadline", "worker's note"};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << ruleOf(c.state).name << ", " << EVENT_NAMES[(int)c.event];
}

// An error page is followed by Linger: its client may still be sending.
const Case CASES[] = {
    // The end of input before the head's empty line: no request came.
    {S::Head, Event::EndOfInput, {S::Closed}, Gets::Nothing},
    {S::Head, Event::Reset, {S::Closed}, Gets::Nothing},
    {S::Head, Event::Deadline, {S::Sending, S::Linger, S::Closed}, Gets::Status408},
    {S::Body, Event::EndOfInput, {S::Closed}, Gets::Nothing},
    {S::Body, Event::Reset, {S::Closed}, Gets::Nothing},
    {S::Body, Event::Deadline, {S::Sending, S::Linger, S::Closed}, Gets::Status408},
    // A half-close never ends a script's request: its answer still comes.
    {S::Queued, Event::EndOfInput, {S::Script, S::Sending, S::Closed}, Gets::Whole},
    {S::Queued, Event::Reset, {S::Sending, S::Closed}, Gets::Nothing},
    {S::Queued, Event::Deadline, {S::Sending, S::Linger, S::Closed}, Gets::Status503},
    {S::Queued, Event::Note, {S::Script, S::Sending, S::Closed}, Gets::Whole},
    {S::Script, Event::EndOfInput, {S::Sending, S::Closed}, Gets::Whole},
    // The worker still has the job: the object waits for it.
    {S::Script, Event::Reset, {S::Abandoned, S::Closed}, Gets::Nothing},
    {S::Script, Event::Deadline, {S::Abandoned, S::Closed}, Gets::Cut},
    {S::Script, Event::Note, {S::Sending, S::Closed}, Gets::Whole},
    {S::Program, Event::EndOfInput, {S::Sending, S::Closed}, Gets::Whole},
    {S::Program, Event::Reset, {S::Closed}, Gets::Nothing},
    {S::Program, Event::Deadline, {S::Sending, S::Closed}, Gets::Cut},
    {S::Sending, Event::EndOfInput, {S::Closed}, Gets::Whole},
    {S::Sending, Event::Reset, {S::Closed}, Gets::Nothing},
    {S::Sending, Event::Deadline, {S::Closed}, Gets::Cut},
    {S::Linger, Event::EndOfInput, {S::Closed}, Gets::Whole},
    {S::Linger, Event::Reset, {S::Closed}, Gets::Nothing},
    {S::Linger, Event::Deadline, {S::Closed}, Gets::Whole},
    // Without a socket or a limit only the worker's note comes.
    {S::Abandoned, Event::Note, {S::Closed}, Gets::Nothing},
};

class ConnectionStateCase : public ConnectionStateTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ConnectionStateCase, NextStatesAndWhatIsGivenBack)
{
    const Case& c = GetParam();
    bringTo(c.state);
    if (HasFatalFailure()) return;
    const unsigned holds = ruleOf(c.state).holds;
    const long program = c.state == S::Program ? ConnectionReactor::PROGRAM_DESCRIPTORS : 0;
    const long descriptors = ((holds & HOLDS_SOCKET) ? 1 : 0) + program;
    EXPECT_TRUE(waitUntil([&] { return budget.open.load() == descriptors; }, 30000)) << budget.open.load();
    // The job is queued right after the move.
    const size_t queued = (holds & HOLDS_QUEUE_PLACE) ? 1 : 0;
    EXPECT_TRUE(waitUntil([&] { return queue.size() == queued; }, 30000));
    const size_t from = movesSoFar();

    switch (c.event) {
    case Event::EndOfInput:
        ::shutdown(client, SHUT_WR);
        break;
    case Event::Reset:
        reset();
        break;
    case Event::Deadline:
        // Past every limit (again, should the loop have started a window
        // since: no real time is waited for).
        for (int i = 0; i < 60 && !reached(c.after.front(), from, 500); ++i)
            g_now += 24 * 3600 * 1000;
        break;
    case Event::Note:
        break;
    }
    // The stand-in worker finishes whatever it holds; a program ends.
    if (c.state == S::Queued && c.event != Event::Reset && c.event != Event::Deadline) {
        job = takeJob();
        write(job, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    }
    if (job != nullptr && c.state == S::Script && (c.event == Event::Reset || c.event == Event::Deadline)) {
        // The client left or was cut while the worker wrote: it gives the job back.
        EXPECT_TRUE(reached(S::Abandoned, from));
    }
    if (job != nullptr) {
        job->output.finish();
        job->workerDone();
        job = nullptr;
    }
    if (c.state == S::Program && c.event == Event::EndOfInput) writeFile(site.path("go"), "");

    std::string got = client >= 0 ? readAll() : "";
    if (client >= 0) {
        ::close(client);
        client = -1;
    }
    ASSERT_TRUE(reached(S::Closed, from));
    EXPECT_EQ(movesSince(from), c.after);
    switch (c.gets) {
    case Gets::Nothing:
        EXPECT_EQ(got, "");
        break;
    case Gets::Whole:
        EXPECT_EQ(got.find("(no end)"), std::string::npos);
        if (c.state == S::Script || c.state == S::Sending)
            EXPECT_EQ(got.size() - got.find("\r\n\r\n") - 4, BIG);
        else if (c.state == S::Program)
            EXPECT_NE(got.find("bye"), std::string::npos) << got;
        else
            EXPECT_EQ(statusLine(got), "HTTP/1.1 200 OK");
        break;
    case Gets::Status408:
        EXPECT_EQ(statusLine(got), "HTTP/1.1 408 Request Timeout");
        break;
    case Gets::Status503:
        EXPECT_EQ(statusLine(got), "HTTP/1.1 503 Service Unavailable");
        break;
    case Gets::Cut:
        EXPECT_LT(got.size(), BIG) << got.substr(0, 200);
        break;
    }
    // Everything is given back: the socket, a queue place, a program's claim.
    EXPECT_TRUE(waitUntil([&] { return budget.open.load() == 0; }, 30000)) << budget.open.load();
    EXPECT_EQ(queue.size(), 0u);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = std::string(ruleOf(info.param.state).name) + "_" + EVENT_NAMES[(int)info.param.event];
    for (char& ch : name)
        if (!isalnum((unsigned char)ch)) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryStateAndEvent, ConnectionStateCase, ::testing::ValuesIn(CASES), caseName);

} // namespace
