// Runtime services: protocol output, line input, fatal errors, memory, text, clocks.
#ifndef ORLAX_RUNTIME_H
#define ORLAX_RUNTIME_H

#include <cstddef>
#include <cstdio>

const int INPUT_LINE_SIZE = 65536;
const int OUTPUT_LINE_SIZE = 4096;

struct stopwatch {
    double start_real;
    double start_cpu;
    double elapsed_real;
    double elapsed_cpu;
    bool running;
};

// Writes one protocol line (at most OUTPUT_LINE_SIZE - 1 characters, longer text is cut) and a newline.
void uci_send_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Reads one line without CR and LF; false at end of input. Fatal on a read error.
bool my_file_read_line(FILE* stream, char* buffer, int size);
// Writes the message to standard error and ends the process with status 1.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends the process with the given status (quit, end of input).
[[noreturn]] void engine_exit(int status);
void* my_malloc(size_t size);
char* text_duplicate(const char* text);
bool text_equal_nocase(const char* a, const char* b);
// Seconds of a monotonic clock (its origin is arbitrary: use differences).
double now_real();
double now_cpu();
void stopwatch_reset(stopwatch* watch);
void stopwatch_start(stopwatch* watch);
double stopwatch_real(const stopwatch* watch);
double stopwatch_cpu_load(const stopwatch* watch);
// True when standard input has data to read now; never waits.
bool input_available();

// Test and fuzzing hooks: when set, fatal errors and exits call this instead of ending
// the process (it must not return). Output can be muted (bench) or captured.
extern void (*runtime_exit_hook)(int status);
extern bool uci_output_muted;

#endif
