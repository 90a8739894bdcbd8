#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct CGIPipes;

// A started child, leader of a process group of its own, so that its whole
// group can be ended at a time limit, an abort or a stop. Nothing here waits
// for a child: one that was killed and has not ended yet is reaped later by
// the strays' sweep (see reapStrays).
class CGIChild {
public:
    CGIChild() = default;
    CGIChild(const CGIChild&) = delete;
    CGIChild& operator=(const CGIChild&) = delete;
    // Kills the group if the child still runs; the child is reaped now or,
    // when it has not ended yet, by the strays' sweep.
    ~CGIChild();

    // Starts program with argv and the environment block (NAME=value\0...\0)
    // on the pipes' child ends, in the folder of the block's SCRIPT_FILENAME
    // when it names one. Returns 0 or the error number.
    int spawn(const std::string& program, const std::vector<std::string>& argv, const char* environmentBlock,
        const CGIPipes& pipes);

    // A descriptor that polls readable once the child has ended, or -1 when
    // the system has none; then hasEnded() must be asked now and then.
    int getExitDescriptor() const { return exitDescriptor; }
    // True once the child has ended (it is not reaped yet, so its process
    // group stays addressable).
    bool hasEnded() const;
    // True once the child has ended or is on its way out (it may have
    // closed its descriptors while its end is not reported yet).
    bool isEnding() const;
    // Kills every process of the group; the child itself may have ended.
    void killGroup() const;
    // Asks every process of the group to end (SIGTERM).
    void terminateGroup() const;

    // Kills the whole group at once; the child is reaped later.
    void kill();
    // The child has ended (hasEnded): reaps it and returns its wait status,
    // leaving whatever it started in the background alone. -1 when there
    // was no child.
    int collect();

    pid_t getPid() const { return pid; }

    // Reaps the killed children that have ended since (never waits).
    static void reapStrays();
    // Kills the group of every child still running and waits (bounded) for
    // the killed ones: the server stops.
    static void endAll();

private:
    // Lets the strays' sweep reap the child, which was killed.
    void handOver();

    pid_t pid = -1;
    int exitDescriptor = -1;
};
