// Runtime services: line input, protocol output, text helpers, clocks, input polling, fatal exits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "shell/runtime.h"

namespace {

// A read stream holding exactly the given bytes.
FILE* stream_with(const std::string& content) {
    FILE* stream = tmpfile();
    if (stream == nullptr) return nullptr;
    fwrite(content.data(), 1, content.size(), stream);
    rewind(stream);
    return stream;
}

// Every line my_file_read_line returns until end of input, read with the given buffer size.
std::vector<std::string> read_all_lines(const std::string& content, int size) {
    std::vector<std::string> lines;
    FILE* stream = stream_with(content);
    if (stream == nullptr) return lines;
    std::vector<char> buffer((size_t)size);
    while (my_file_read_line(stream, buffer.data(), size)) lines.push_back(buffer.data());
    // End of input stays end of input.
    if (my_file_read_line(stream, buffer.data(), size)) lines.push_back("<read after end>");
    fclose(stream);
    return lines;
}

// Everything written to standard output while the function runs.
template <typename Function>
std::string capture_stdout(Function function) {
    fflush(stdout);
    FILE* sink = tmpfile();
    int saved = dup(1);
    dup2(fileno(sink), 1);
    function();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    rewind(sink);
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, sink)) > 0) text.append(chunk, n);
    fclose(sink);
    return text;
}

// Burns user CPU until the process clock has advanced by the amount (or a wall-clock bound passes).
void burn_cpu(double seconds) {
    double start_cpu = now_cpu();
    double give_up = now_real() + 10.0;
    volatile unsigned long sink = 0;
    while (now_cpu() - start_cpu < seconds && now_real() < give_up) {
        for (int i = 0; i < 100000; i++) sink = sink + (unsigned long)i * 7;
    }
}

}  // namespace

TEST(Runtime, ReadLineStripsCarriageReturnsAndLineFeeds) {
    struct {
        const char* input;
        std::vector<std::string> lines;
    } cases[] = {
        {"isready\r\n", {"isready"}},
        {"go\r depth 5\n", {"go depth 5"}},
        {"\r\rquit\r\r\n", {"quit"}},
        {"\n\nuci\n", {"", "", "uci"}},
        {"\r\n", {""}},
        {"quit", {"quit"}},  // last line without a line feed
        {"a\nb", {"a", "b"}},
        {"line\n\r", {"line", ""}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_all_lines(c.input, INPUT_LINE_SIZE), c.lines) << "input: " << testing::PrintToString(c.input);
    }
}

TEST(Runtime, ReadLineSplitsLinesLongerThanTheBuffer) {
    // 70,000 characters arrive as 65,535 and then the remaining 4,465.
    std::string long_line(70000, 'x');
    long_line[65534] = 'a';
    long_line[65535] = 'b';
    std::vector<std::string> lines = read_all_lines(long_line + "\nisready\n", INPUT_LINE_SIZE);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], long_line.substr(0, 65535));
    EXPECT_EQ(lines[1], long_line.substr(65535));
    EXPECT_EQ(lines[2], "isready");

    // A line that fills the buffer exactly leaves its line feed behind as an empty piece.
    EXPECT_EQ(read_all_lines("abc\nabcdefg\r\n", 4), (std::vector<std::string>{"abc", "", "abc", "def", "g"}));
}

TEST(Runtime, TextEqualNocase) {
    struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Hash", "hash", true},
        {"HASH", "hAsH", true},
        {"", "", true},
        {"Pawn Duo Weight (Endgame)", "PAWN DUO WEIGHT (endgame)", true},
        {"Hash", "Has", false},
        {"Has", "Hash", false},
        {"", "a", false},
        {"Hash", "Hasj", false},
        {"Pawn", "Pawn ", false},
        // Letters only: characters 0x20 apart that are not letters stay different.
        {"[", "{", false},
        {"@", "`", false},
        {"1", "\x11", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_equal_nocase(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

TEST(Runtime, TextDuplicateMakesAPrivateCopy) {
    for (const char* text : {"", "book.bin", "Orlax by Narvelle, see somewhere"}) {
        char* copy = text_duplicate(text);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, text);
        EXPECT_STREQ(copy, text);
        free(copy);
    }
    char source[] = "value";
    char* copy = text_duplicate(source);
    source[0] = 'V';
    EXPECT_STREQ(copy, "value");
    free(copy);
}

TEST(Runtime, SendLineWritesOneLineCutAtTheBufferLimit) {
    for (size_t length : {(size_t)0, (size_t)1, (size_t)4094, (size_t)4095, (size_t)4096, (size_t)10000}) {
        std::string text(length, 'y');
        std::string out = capture_stdout([&] { uci_send_line("%s", text.c_str()); });
        size_t kept = length < 4095 ? length : 4095;
        EXPECT_EQ(out, std::string(kept, 'y') + "\n") << "length " << length;
    }
    std::string out = capture_stdout([] {
        uci_send_line("bestmove %s ponder %s", "e2e4", "e7e5");
        uci_send_line("info depth %d score cp %d", 7, -35);
    });
    EXPECT_EQ(out, "bestmove e2e4 ponder e7e5\ninfo depth 7 score cp -35\n");
}

TEST(Runtime, ClocksFollowWallTimeAndUserCpu) {
    // The real clock is monotonic: it never steps back, and it follows the time slept.
    double real = now_real();
    double last = real;
    for (int i = 0; i < 100000; i++) {
        double next = now_real();
        ASSERT_GE(next, last);
        last = next;
    }
    real = now_real();
    usleep(20000);
    EXPECT_GE(now_real() - real, 0.019);
    EXPECT_LT(now_real() - real, 5.0);

    // Sleeping costs no user CPU; work does.
    double cpu = now_cpu();
    EXPECT_GE(cpu, 0.0);
    usleep(50000);
    EXPECT_LT(now_cpu() - cpu, 0.04);
    cpu = now_cpu();
    burn_cpu(0.02);
    EXPECT_GE(now_cpu() - cpu, 0.02);
}

TEST(Runtime, StopwatchFromAccumulatedTimes) {
    struct {
        double elapsed_real, elapsed_cpu;
        double real, load;
    } cases[] = {
        {0.0, 0.0, 0.0, 0.0},
        {2.0, 1.0, 2.0, 0.5},
        {4.0, 4.0, 4.0, 1.0},
        {1.0, 3.0, 1.0, 1.0},   // CPU ahead of the wall clock: capped
        {0.0, 1.0, 0.0, 0.0},   // no wall time: no load
        {-1.0, 1.0, 0.0, 0.0},  // negative time reads as 0
        {1.0, -1.0, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        stopwatch watch;
        stopwatch_reset(&watch);
        watch.elapsed_real = c.elapsed_real;
        watch.elapsed_cpu = c.elapsed_cpu;
        EXPECT_DOUBLE_EQ(stopwatch_real(&watch), c.real) << c.elapsed_real << "/" << c.elapsed_cpu;
        EXPECT_DOUBLE_EQ(stopwatch_cpu_load(&watch), c.load) << c.elapsed_real << "/" << c.elapsed_cpu;
    }
}

TEST(Runtime, StopwatchResetStartAndRun) {
    stopwatch watch;
    memset(&watch, 0x5a, sizeof watch);
    stopwatch_reset(&watch);
    EXPECT_FALSE(watch.running);
    EXPECT_EQ(stopwatch_real(&watch), 0.0);
    EXPECT_EQ(stopwatch_cpu_load(&watch), 0.0);

    stopwatch_start(&watch);
    EXPECT_TRUE(watch.running);
    burn_cpu(0.02);
    double real = stopwatch_real(&watch);
    double load = stopwatch_cpu_load(&watch);
    EXPECT_GT(real, 0.0);
    EXPECT_GT(load, 0.0);
    EXPECT_LE(load, 1.0);

    // A start keeps what was accumulated before it.
    stopwatch_reset(&watch);
    watch.elapsed_real = 5.0;
    watch.elapsed_cpu = 5.0;
    stopwatch_start(&watch);
    EXPECT_GE(stopwatch_real(&watch), 5.0);
    EXPECT_LE(stopwatch_cpu_load(&watch), 1.0);
    EXPECT_GT(stopwatch_cpu_load(&watch), 0.9);
}

TEST(Runtime, InputAvailableSeesDescriptorZeroWithoutWaiting) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    int saved = dup(0);
    dup2(pipe_ends[0], 0);

    bool empty_pipe = input_available();
    ssize_t written = write(pipe_ends[1], "isready\n", 8);
    bool after_write = input_available();
    bool still_unread = input_available();
    char buffer[16];
    ssize_t got = read(0, buffer, sizeof buffer);
    bool after_read = input_available();
    close(pipe_ends[1]);
    bool at_end = input_available();  // end of input is something to read too

    dup2(saved, 0);
    close(saved);
    close(pipe_ends[0]);

    EXPECT_EQ(written, 8);
    EXPECT_EQ(got, 8);
    EXPECT_FALSE(empty_pipe);
    EXPECT_TRUE(after_write);
    EXPECT_TRUE(still_unread);
    EXPECT_FALSE(after_read);
    EXPECT_TRUE(at_end);
}

TEST(RuntimeDeathTest, FatalErrorWritesTheMessageAndExitsWithStatusOne) {
    EXPECT_EXIT(fatal_error("book_open(): fseek(): %s\n", "Invalid argument"), testing::ExitedWithCode(1),
                "book_open\\(\\): fseek\\(\\): Invalid argument\n");
    EXPECT_EXIT(fatal_error("board_from_fen(): bad FEN (pos=%d)\n", 12), testing::ExitedWithCode(1),
                "board_from_fen\\(\\): bad FEN \\(pos=12\\)");
}

TEST(RuntimeDeathTest, FailingSystemCallsAreFatal) {
    // Reading a stream opened for writing only fails without reaching end of file.
    EXPECT_EXIT(
        {
            FILE* stream = fopen("/dev/null", "w");
            char buffer[16];
            my_file_read_line(stream, buffer, sizeof buffer);
        },
        testing::ExitedWithCode(1), "my_file_read_line\\(\\): fgets\\(\\): Bad file descriptor");
    EXPECT_EXIT(
        {
            close(0);
            input_available();
        },
        testing::ExitedWithCode(1), "input_available\\(\\): select\\(\\): Bad file descriptor");
}

TEST(RuntimeDeathTest, AllocationFailureIsFatal) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reports huge allocations itself";
#else
    volatile size_t huge = SIZE_MAX / 2;
    EXPECT_EXIT(my_malloc(huge), testing::ExitedWithCode(1), "my_malloc\\(\\): malloc\\(\\): Cannot allocate memory");
#endif
}
