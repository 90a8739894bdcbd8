#pragma once

#include <string>

// The single-instance lock both programs hold for their whole life: a shared
// (read) lock of the open file on a file under /run/lock (or /tmp), so it
// counts every holder, is not inherited by child programs and goes away with
// a process that dies. Zorvane programs only ever share it, so they never
// wait for each other; the files belong to the user, readable by nobody
// else, and only a process of the user that opens one for writing can take
// the exclusive lock that keeps the share out: the program then says so and
// ends instead of waiting. ZORVANE_LOCK_DIR names another directory (tests).
class InstanceMutex {
public:
    static constexpr unsigned long ERROR_ALREADY_EXISTS = 183;
    // How long a start tries for the guard that makes "is anybody there" and
    // "I am here" one step. Zorvane programs hold it for a few system calls;
    // past this the start goes on without it.
    static constexpr unsigned long GUARD_TRIES_MS = 1000;

    explicit InstanceMutex(const char* name);
    ~InstanceMutex();
    InstanceMutex(const InstanceMutex&) = delete;
    InstanceMutex& operator=(const InstanceMutex&) = delete;

    // True when another process held the lock when this one was made.
    bool alreadyExists() const { return lastError == ERROR_ALREADY_EXISTS; }
    // True when another process holds the lock exclusively, so that this one
    // could not take its share: the program says so and ends.
    bool isHeldElsewhere() const { return heldElsewhere; }
    unsigned long getLastError() const { return lastError; }
    // The lock file.
    const std::string& getPath() const { return path; }
    // What a program says when isHeldElsewhere.
    std::string heldElsewhereText() const;

    // The name both programs use.
    static const char* const NAME;

private:
    unsigned long lastError;
    bool heldElsewhere;
    int mutex;
    std::string path;
};

// The program-wide lock, made during static initialisation.
InstanceMutex& instanceMutex();
