/*
 * Wraps the system services the engine uses: process exit, line input and output, memory, clocks
 * and the check for waiting input. A failing call ends in fatal_error, which writes to stderr and
 * leaves through engine_exit, so runtime_exit_hook sees those exits too. Callers of my_malloc
 * therefore need no null check.
 */
#include "shell/runtime.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

void (*runtime_exit_hook)(int status) = nullptr;
bool uci_output_muted = false;

void engine_exit(int status) {
    // The hook runs first; if it returns, the process still exits.
    if (runtime_exit_hook != nullptr) runtime_exit_hook(status);
    exit(status);
}

// The line and its newline leave in one write, so lines never interleave or split.
void uci_send_line(const char* format, ...) {
    char buffer[OUTPUT_LINE_SIZE + 1];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(buffer, OUTPUT_LINE_SIZE, format, args);
    va_end(args);
    if (length < 0) length = 0;
    // vsnprintf returns the length the whole text would have had. Cutting it to what fits puts the
    // newline over the terminator, right behind the last character kept.
    if (length > OUTPUT_LINE_SIZE - 1) length = OUTPUT_LINE_SIZE - 1;
    buffer[length] = '\n';
    if (uci_output_muted) return;
    fwrite(buffer, 1, (size_t)length + 1, stdout);
    fflush(stdout);
}

// A line longer than size - 1 characters arrives in pieces over several calls. False means the end
// of the stream; a read error is fatal.
bool my_file_read_line(FILE* stream, char* buffer, int size) {
    if (fgets(buffer, size, stream) == nullptr) {
        if (feof(stream)) return false;
        fatal_error("my_file_read_line(): fgets(): %s\n", strerror(errno));
    }
    // Drop every CR, end the line at the first LF.
    char* out = buffer;
    for (char* in = buffer; *in != '\0'; in++) {
        if (*in == '\n') break;
        if (*in != '\r') *out++ = *in;
    }
    *out = '\0';
    return true;
}

void fatal_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fflush(stderr);
    engine_exit(1);
}

void* my_malloc(size_t size) {
    void* block = malloc(size);
    if (block == nullptr) fatal_error("my_malloc(): malloc(): %s\n", strerror(errno));
    return block;
}

// The caller owns the copy and releases it with free.
char* text_duplicate(const char* text) {
    size_t length = strlen(text) + 1;
    char* copy = (char*)my_malloc(length);
    memcpy(copy, text, length);
    return copy;
}

bool text_equal_nocase(const char* a, const char* b) {
    for (;; a++, b++) {
        // Comparing before the end test makes a prefix unequal: "Pawn" and "Pawn Duo" differ where
        // the terminator meets the space. The casts keep negative char values away from tolower.
        if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
        if (*a == '\0') return true;
    }
}

// A monotonic clock: a step of the system clock neither stretches nor cuts a search.
double now_real() {
    std::chrono::duration<double> since = std::chrono::steady_clock::now().time_since_epoch();
    return since.count();
}

double now_cpu() {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) == -1) fatal_error("now_cpu(): getrusage(): %s\n", strerror(errno));
    // User time of the whole process, all threads together; system time is not counted.
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 0.000001;
}

void stopwatch_reset(stopwatch* watch) {
    watch->start_real = 0.0;
    watch->start_cpu = 0.0;
    watch->elapsed_real = 0.0;
    watch->elapsed_cpu = 0.0;
    watch->running = false;
}

void stopwatch_start(stopwatch* watch) {
    watch->running = true;
    watch->start_real = now_real();
    watch->start_cpu = now_cpu();
}

double stopwatch_real(const stopwatch* watch) {
    double real = watch->elapsed_real;
    if (watch->running) real += now_real() - watch->start_real;
    return real < 0.0 ? 0.0 : real;
}

double stopwatch_cpu_load(const stopwatch* watch) {
    double real = stopwatch_real(watch);
    double cpu = watch->elapsed_cpu;
    if (watch->running) cpu += now_cpu() - watch->start_cpu;
    if (cpu < 0.0) cpu = 0.0;
    // Right after a start either time can still be zero, and this keeps the division below
    // defined.
    if (real <= 0.0 || cpu <= 0.0) return 0.0;
    double load = cpu / real;
    // Several threads can use more CPU time than real time: 8 s of CPU in 2 s gives 4.0, reported
    // as 1.0.
    return load > 1.0 ? 1.0 : load;
}

bool input_available() {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(0, &readable);
    struct timeval zero = {0, 0};
    // The zero timeout makes this a poll that never waits. End of input also counts as readable,
    // so the reader gets to see it.
    int ready = select(1, &readable, nullptr, nullptr, &zero);
    if (ready == -1) {
        // A signal cut the call short; the answer is "nothing yet" and the caller can ask again.
        if (errno == EINTR) return false;
        fatal_error("input_available(): select(): %s\n", strerror(errno));
    }
    return ready > 0;
}
