/*
 * Splits a CGI program's error output into log lines. Control bytes are escaped. The first
 * HEAD_BYTES of lines go straight to the sink, and after them only the newest TAIL_BYTES are kept.
 * finish then writes how many lines were dropped, followed by the kept tail.
 */
#include "internal/CGIErrorLines.h"

#include <cstdio>

void CGIErrorLines::emit()
{
    // Blank lines carry nothing worth a log line.
    if (line.empty()) return;
    // Once one line has not fit in the head, every later line goes to the tail, even a short one,
    // so the logged lines stay in order.
    if (!headFull && headBytes + line.size() <= HEAD_BYTES) {
        headBytes += line.size();
        sink(line);
        line.clear();
        return;
    }
    headFull = true;
    tailBytes += line.size();
    tail.push_back(std::move(line));
    line.clear();
    // The oldest lines go first, and each dropped one is counted for the note that finish writes.
    while (tailBytes > TAIL_BYTES) {
        tailBytes -= tail.front().size();
        tail.pop_front();
        leftOut++;
    }
}

std::string CGIErrorLines::leftOutNote(size_t count)
{
    char note[96];
    snprintf(note, sizeof note, "(%zu line%s of error output left out)", count, count == 1 ? "" : "s");
    return note;
}

void CGIErrorLines::feed(const char* data, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            emit();
            continue;
        }
        // For "a\r\r\n" the first CR becomes \x0d when the second arrives, and the LF then drops
        // the second, so the line is "a\x0d".
        if (c == '\r') {
            // Kept until the next byte shows whether it ends the line.
            if (!line.empty() && line.back() == '\r') line.replace(line.size() - 1, 1, "\\x0d");
            line += '\r';
        } else {
            if (!line.empty() && line.back() == '\r') line.replace(line.size() - 1, 1, "\\x0d");
            if (c < 0x20 && c != '\t') {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\x%02x", c);
                line += escaped;
            } else if (c == 0x7f) {
                line += "\\x7f";
            } else {
                line += static_cast<char>(c);
            }
        }
        // A line that reaches MAX_LINE goes out in pieces. Its pending CR can no longer end it, so
        // it is escaped first.
        if (line.size() >= MAX_LINE) {
            if (line.back() == '\r') line.replace(line.size() - 1, 1, "\\x0d");
            emit();
        }
    }
}

void CGIErrorLines::finish()
{
    if (!line.empty() && line.back() == '\r') line.pop_back();
    emit();
    if (leftOut > 0) sink(leftOutNote(leftOut));
    for (const std::string& kept : tail)
        sink(kept);
    tail.clear();
    tailBytes = 0;
    leftOut = 0;
}
