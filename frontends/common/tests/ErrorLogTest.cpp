// error.log: control bytes from clients are escaped, and whatever stands at
// the name (a FIFO with or without a reader) never blocks the writer.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ErrorLog.h"

namespace {

// A temporary folder that is the current directory while the test runs.
class ErrorLogFileTest : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX of a writable array. The chdir is why ErrorLog's relative
    // FILE_NAME lands in this folder, so each test sees a fresh error.log while the held
    // descriptor from an earlier test points at another folder's file.
    void SetUp() override
    {
        char name[] = "/tmp/zorvane-errorlog-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder = name;
        char buffer[PATH_MAX];
        ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
        previous = buffer;
        ASSERT_EQ(::chdir(folder.c_str()), 0);
    }
    // unlink removes whatever non-folder stands at the name, including the FIFO, so rmdir can
    // succeed. A folder at the name survives unlink, which is why that test removes it itself.
    void TearDown() override
    {
        ::unlink((folder + "/" + ErrorLog::FILE_NAME).c_str());
        EXPECT_EQ(::chdir(previous.c_str()), 0);
        ::rmdir(folder.c_str());
    }

    // Read in binary so that the "\r\n" line ends reach the comparison unchanged.
    static std::string readAll(const char* path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string folder;
    std::string previous;
};

} // namespace

// Worked cases: "\r\n  ->" with two spaces misses the separator, so both bytes are escaped. Bytes
// from 0x80 up (UTF-8) pass through, and a backslash already in the text is not doubled.
TEST(ErrorLogEscapeTest, ControlBytesAreWrittenAsEscapes)
{
    using ErrorLog::LineBreaks;
    const struct {
        const char* text;
        LineBreaks breaks;
        const char* expected;
    } cases[] = {
        {"plain text", LineBreaks::Escape, "plain text"},
        {"Unknown HTTP method '\x1b[2J'", LineBreaks::Escape, "Unknown HTTP method '\\x1b[2J'"},
        {"bell\x07 del\x7f tab\t", LineBreaks::Escape, "bell\\x07 del\\x7f tab\\x09"},
        {"forged\nline\r", LineBreaks::Escape, "forged\\x0aline\\x0d"},
        {"forged\nline", LineBreaks::Keep, "forged\nline"},
        {"GET / HTTP/1.1\nX: \x1b[H\r\n", LineBreaks::Keep, "GET / HTTP/1.1\nX: \\x1b[H\\x0d\n"},
        {"outer\r\n   ->inner", LineBreaks::Escape, "outer\r\n   ->inner"},
        {"outer\r\n  ->inner", LineBreaks::Escape, "outer\\x0d\\x0a  ->inner"},
        {"caf\xc3\xa9 \\x1b", LineBreaks::Escape, "caf\xc3\xa9 \\x1b"},
        {"\x01\x1f", LineBreaks::Escape, "\\x01\\x1f"},
        {"", LineBreaks::Escape, ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(ErrorLog::escapeControlBytes(c.text, c.breaks).getBuf(), c.expected) << c.text;
    }
    // A null text gives an empty string rather than a crash.
    EXPECT_STREQ(ErrorLog::escapeControlBytes(nullptr, LineBreaks::Escape).getBuf(), "");
}

TEST_F(ErrorLogFileTest, LinesAreAppendedEscaped)
{
    // The time is written verbatim, and ": " and "\r\n" are added around the escaped message.
    EXPECT_EQ(ErrorLog::append("Mon Dec  7 23:16:28 2026", "first \x1b[31m"), ErrorLog::Result::Written);
    EXPECT_EQ(ErrorLog::append("Mon Dec  7 23:16:29 2026", "second\nforged"), ErrorLog::Result::Written);
    EXPECT_EQ(readAll(ErrorLog::FILE_NAME),
        "Mon Dec  7 23:16:28 2026: first \\x1b[31m\r\n"
        "Mon Dec  7 23:16:29 2026: second\\x0aforged\r\n");
}

TEST_F(ErrorLogFileTest, FifoAtTheNameIsNeverWritten)
{
    ASSERT_EQ(::mkfifo(ErrorLog::FILE_NAME, 0644), 0);
    auto started = std::chrono::steady_clock::now();
    // Without a reader: opening would wait for one if it were not non-blocking.
    EXPECT_EQ(ErrorLog::append("t", "no reader"), ErrorLog::Result::NotRegularFile);
    // With a reader: the open succeeds, but nothing goes into the pipe.
    int reader = ::open(ErrorLog::FILE_NAME, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // This open succeeds, but fstat shows a FIFO, so the descriptor is closed before anything is
    // written.
    EXPECT_EQ(ErrorLog::append("t", "with reader"), ErrorLog::Result::NotRegularFile);
    char buffer[64];
    // The reader sees 0 (no writer left) or -1 (non-blocking, nothing there); either means no
    // bytes arrived.
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);
    ::close(reader);
    auto waited = std::chrono::steady_clock::now() - started;
    // An open that waited for a reader would exceed this bound.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 1000);
    struct stat info;
    ASSERT_EQ(::stat(ErrorLog::FILE_NAME, &info), 0);
    // The FIFO is left as it was; O_CREAT never replaces it with a regular file.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(ErrorLogFileTest, FolderAtTheNameIsReported)
{
    ASSERT_EQ(::mkdir(ErrorLog::FILE_NAME, 0755), 0);
    // Opening a folder for writing fails outright, so only "not Written" is asserted.
    EXPECT_NE(ErrorLog::append("t", "folder"), ErrorLog::Result::Written);
    ::rmdir(ErrorLog::FILE_NAME);
}

// The file is held open: a line about running out of descriptors still gets
// in. A file removed meanwhile is made again by the next line.
TEST_F(ErrorLogFileTest, TheHeldFileTakesLinesWithoutDescriptorsAndFollowsItsName)
{
    // The file must be held before descriptors run out, since no new one can be opened later.
    ASSERT_EQ(ErrorLog::open(), ErrorLog::Result::Written);
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    struct rlimit low = limit;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    // errno is saved before append can change it.
    int exhausted = errno;
    // leadsToHeld needs only stat, which matches, so the line goes to the held descriptor without
    // an open.
    EXPECT_EQ(ErrorLog::append("t", "no descriptor left"), ErrorLog::Result::Written);
    // Descriptors and the limit are restored before any ASSERT, because a failing ASSERT returns
    // and would otherwise leave the process starved.
    for (int fd : taken)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_EQ(exhausted, EMFILE);
    EXPECT_EQ(readAll(ErrorLog::FILE_NAME), "t: no descriptor left\r\n");

    ASSERT_EQ(::unlink(ErrorLog::FILE_NAME), 0);
    // stat no longer finds the held inode, so openAtName creates a new file. The earlier line went
    // away with the unlinked one.
    EXPECT_EQ(ErrorLog::append("t", "after removal"), ErrorLog::Result::Written);
    EXPECT_EQ(readAll(ErrorLog::FILE_NAME), "t: after removal\r\n");
}
