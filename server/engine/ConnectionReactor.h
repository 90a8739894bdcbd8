#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <netinet/in.h>

#include "ConnectionQueue.h"
#include "PendingConnection.h"
#include "RequestHandler.h"
#include "ServerConfig.h"
#include "WriterWaits.h"

class ZorvaneControl;

// What the loops of one server share: the descriptors they may use for
// connections, whether a shortage is being reported, and the workers that
// may wait for slow clients.
struct ConnectionBudget {
    WriterWaits writerWaits;
    std::atomic<long> open {0};
    long limit = 1024;
    std::atomic<bool> shortReported {false};
    std::atomic<int64_t> lastShortage {0}; // monotonic ms
    // The same for CGI programs that cannot have their descriptors.
    std::atomic<bool> programsShortReported {false};
    std::atomic<int64_t> lastProgramShortage {0};
    std::atomic<bool> evicting {false}; // idle connections are closed for new ones
    std::atomic<long> evicted {0};
};

// An event loop's side of every connection it accepts, from accept to close:
// it reads the head, routes the request once, answers what needs no script,
// reads a script's body whole, hands only the script run to a worker, and
// sends every answer from the connection's output queue without waiting for
// any client. Workers never read or write a client socket. The life of a
// connection is in ConnectionReactor.cpp, in the order it happens: one
// dispatcher applies the table of ConnectionState.h to every event, and the
// handlers of its events follow.
class ConnectionReactor {
public:
    // How long the client's remaining input is read and dropped after the answer.
    static constexpr int LINGER_MS = 2000;
    // The system hands over a new connection once its first bytes are in
    // (or, for a client that sends nothing, after this many seconds): no
    // wake-up and no empty read for a connection that has nothing to say yet.
    static constexpr int ACCEPT_DEFER_SECONDS = 1;
    // Descriptors kept free for files, pipes and the script runtime.
    static constexpr long RESERVED_DESCRIPTORS = 128;
    // Bytes sent to one client in one turn, so that every client gets its
    // turn (a 1 MiB file with its header block still goes in one).
    static constexpr uint64_t SEND_PIECE = 2 << 20;
    // What a body, or an answer to a client that reads slowly, must move
    // within each window (or the rest of it, when less is left).
    static constexpr uint64_t MIN_PROGRESS = 16 * 1024;
    // A connection whose head has been silent this long may be closed for a
    // new one when descriptors are short.
    static constexpr int64_t EVICT_AFTER_MS = 50;
    // Descriptors set aside for a CGI program: three pipes while it starts,
    // its exit descriptor, and a temporary file for its answer.
    static constexpr long PROGRAM_DESCRIPTORS = 8;

    explicit ConnectionReactor(ConnectionQueue& queue);
    ~ConnectionReactor();

    // Prepares a run on listenFd (which it makes non-blocking). Throws
    // WException when the event set cannot be made.
    // budget: shared by the loops of one server (the first to open sets its
    // limit from the process's descriptor limit).
    void open(int listenFd, ZorvaneControl* control, ConnectionBudget* budget = nullptr);
    // Parses, routes and answers on this loop; configured before open().
    RequestHandler& getHandler() { return handler; }
    // Serves connections until stop is set, then until the answers of the
    // scripts still running are out or drainMs have passed. A failure of the
    // listening socket itself throws WSocketException "Cannot accept socket." (-9).
    void run(const std::atomic<bool>& stop, unsigned long drainMs = 0);
    // Ends the run: closes every connection it holds. Connections that a
    // worker still serves are closed too; their objects go when the worker
    // gives them back.
    void close();
    // Wakes run() (from any thread).
    void wake();

    // The clock of every limit, in milliseconds (monotonic by default);
    // set before open().
    using Clock = int64_t (*)();
    void setClock(Clock given) { clock = given; }
    // Told of every move of a connection, on the loop's thread; set
    // before open().
    using MoveObserver = std::function<void(const PendingConnection&, ConnectionState from)>;
    void observeMoves(MoveObserver observer) { movesSeen = std::move(observer); }

    // The limits of every wait (see ConnectionState.h), before open().
    void setLimits(const ServerLimits& limits);
    // The body's window and the send window alone.
    void setTimeouts(unsigned long receiveMs, unsigned long sendWindowMs);

    // What a worker tells the connection's loop (from the worker's thread).
    enum class Note {
        Output, // there is output to send
        Done, // the worker is done with the connection: it never touches it again
        Refuse, // the server stops before a worker took it: 503
    };
    // Never throws: it runs where a worker gives a job back, also while
    // unwinding.
    void notify(PendingConnection* connection, Note note) noexcept;


private:
    enum class Progress {
        Ready, // complete, or ended by a limit
        Waiting, // more is to come
        Ended, // the client ended its input before the head did
        Failed, // the connection failed
    };
    // What can happen to a connection: dispatch() applies its state's row
    // of the table to it.
    enum class Event : uint8_t {
        Socket, // the socket reported something (events: what)
        EndOfInput,
        Failure,
        Deadline, // the state's limit is due
        Output, // a worker's notes
        Done,
        Refuse,
    };

    // The life of a connection, in order. enter() is the one place a
    // connection moves: false when the new state's resources cannot be had
    // (the caller answers 503); a move the table does not allow throws.
    bool enter(PendingConnection* c, PendingConnection::State next);
    void dispatch(PendingConnection* c, Event event, int64_t now, uint32_t events = 0);
    void acceptBatch(int64_t now);
    void startConnection(PendingConnection* c, int fd, const sockaddr_in& peer, int64_t now);
    void awaitInput(PendingConnection* c);
    void readHead(PendingConnection* c, int64_t now);
    void readBody(PendingConnection* c, int64_t now);
    void dropLeftover(PendingConnection* c, int64_t now);
    void bodyProgressDue(PendingConnection* c, int64_t now);
    void stoppedBeforeRun(PendingConnection* c, int64_t now);
    Progress receiveHead(PendingConnection* c, int64_t now);
    void headDone(PendingConnection* c, int64_t now);
    void startBody(PendingConnection* c, int64_t now);
    bool takeBody(PendingConnection* c, const char* data, size_t length, int64_t now);
    void bodyNotStored(PendingConnection* c, int64_t now);
    void bodyDone(PendingConnection* c, int64_t now);
    void toWorker(PendingConnection* c, int64_t now);
    // The job waited scriptQueueLimit: 503 unless a worker has it by now.
    void queueWaitOver(PendingConnection* c, int64_t now);
    void jobBack(PendingConnection* c, int64_t now);
    void sendOutput(PendingConnection* c, int64_t now);
    void answerDone(PendingConnection* c, int64_t now);
    void resetWhenSent(PendingConnection* c, int64_t now);
    // The send limit of an answer whose client reads slowly; false when
    // the connection ended by it.
    bool keepsSending(PendingConnection* c, int64_t now);
    // A CGI program the loop carries.
    void programReady(PendingConnection* c, CGIProcess::Pipe pipe, int64_t now);
    void afterProgramStep(PendingConnection* c, int64_t now);
    void syncProgram(PendingConnection* c);
    void forgetProgramFd(PendingConnection* c, int fd);
    void dropProgram(PendingConnection* c);
    bool jobReturned(PendingConnection* c);
    int64_t programDue(PendingConnection* c, int64_t now);
    void checkProgram(PendingConnection* c, int64_t now);
    bool claimProgram(PendingConnection* c);
    void releaseProgram(PendingConnection* c);
    void giveBackProgram(bool& claim, bool& slot);
    void keepUntilExit(PendingConnection* c, int64_t now);
    void checkRunningOn(int64_t now);
    void linger(PendingConnection* c, int64_t now);
    // file: the file being sent, for the log.
    void clientGone(PendingConnection* c, const std::string& file);
    void closeConnection(PendingConnection* c);
    void bury(PendingConnection* c);
    void recycleClosed();

    void refuse(PendingConnection* c, int64_t now, unsigned code, const char* message);
    // Serving c failed (called from a catch handler): c ends (500 or 503
    // before its answer began, a reset after it), the loop goes on.
    void failed(PendingConnection* c, int64_t now);
    // The connections with notes, in order (linked by takenNext), each with
    // its notes moved to takenNotes.
    PendingConnection* takeNoteList();
    void takeNotes(int64_t now);
    void sweep(int64_t now);
    void stopAccepting();
    bool answersRunning() const;
    void arm(PendingConnection* c, uint32_t events);
    void disarm(PendingConnection* c);
    void setDeadline(PendingConnection* c, int64_t deadline);
    void clearDeadline(PendingConnection* c);
    void setListening(bool on);
    enum class Shortage { System, OwnLimit, Program };
    // Reported once while it lasts; its end once none came for a second.
    void noteShortage(Shortage shortage, int64_t now);
    void noteShortageOver(int64_t now);
    bool evictIdlest(int64_t now);
    bool inputEnded(PendingConnection* c);
    bool roomForMore() const { return budget->open.load() < budget->limit; }
    // A window of progress passed: true when too little moved in it.
    bool stalled(PendingConnection* c, int64_t now, int64_t window, uint64_t needed);
    PendingConnection* allocate();
    void recycle(PendingConnection* connection);

    ConnectionQueue& queue;
    RequestHandler handler;
    Clock clock;
    MoveObserver movesSeen;
    ZorvaneControl* control;
    int listenFd;
    int epollFd;
    // Made on the first start, written by wake() from any thread.
    std::atomic<int> wakeFd;
    bool listening;
    bool accepting = false; // from open until the server stops: the listener may be on
    const std::atomic<bool>* stopping = nullptr; // the run's stop, seen by every loop
    int64_t noneGoneAt = -1; // the turn in which no queued client was found gone
    int64_t resumeListeningAt;
    ConnectionBudget ownBudget;
    ConnectionBudget* budget = &ownBudget;
    sockaddr_in listenAddress;
    std::atomic<long> openCount;
    ServerLimits limits;
    std::atomic<unsigned long> receiveTimeoutMs;
    std::atomic<unsigned long> sendWindowMs;
    std::vector<PendingConnection*> active; // connections with a deadline
    long withWorkers; // connections queued for or served by a worker

    std::mutex notesLock;
    bool running;
    // Connections with notes (linked by noteNext): in the list once each,
    // however often they are told, so that a note needs no memory.
    PendingConnection* notesFirst = nullptr;
    PendingConnection* notesLast = nullptr;

    // Programs that closed their output and run on, with what they hold.
    struct RunningOn {
        std::unique_ptr<CGIProcess> program;
        bool claim;
        bool slot;
    };
    std::vector<RunningOn> runningOn;

    std::vector<PendingConnection*> pool;
    std::vector<PendingConnection*> closed; // this turn's, recycled at its end

    char scratch[65536];

    ConnectionReactor(const ConnectionReactor&) = delete;
    ConnectionReactor& operator=(const ConnectionReactor&) = delete;
};
