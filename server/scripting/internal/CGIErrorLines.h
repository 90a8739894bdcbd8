#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

// Cuts a CGI program's standard error into log lines. Internal to the CGI
// runner.
//
// Control bytes are written as \xNN, so a program cannot move the cursor of
// the console or forge lines in error.log. Overlong lines are cut into
// pieces. A flood cannot fill the disk: the first HEAD_BYTES of lines are
// logged as they come, then only the last TAIL_BYTES are kept, and at the end
// a note says how many lines were left out between them. The last lines are
// those that say why a program failed.
class CGIErrorLines {
public:
    using Sink = std::function<void(const std::string& line)>;

    static constexpr size_t MAX_LINE = 2048;
    static constexpr size_t MAX_TOTAL = 65536;
    static constexpr size_t HEAD_BYTES = MAX_TOTAL / 2;
    static constexpr size_t TAIL_BYTES = MAX_TOTAL - HEAD_BYTES;

    explicit CGIErrorLines(Sink lineSink) : sink(std::move(lineSink)) { }

    void feed(const char* data, size_t length);
    // Hands out a last line without its line end, the note on what was
    // left out, and the last lines.
    void finish();

    // The note for count lines left out.
    static std::string leftOutNote(size_t count);

private:
    void emit();

    Sink sink;
    std::string line;
    size_t headBytes = 0; // logged as they came
    bool headFull = false;
    std::deque<std::string> tail; // held for the end
    size_t tailBytes = 0;
    size_t leftOut = 0; // lines between the head and the tail
};
