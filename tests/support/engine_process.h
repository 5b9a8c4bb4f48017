// Drives the real engine binary through pipes, as a GUI does.
#ifndef ORLAX_TEST_ENGINE_PROCESS_H
#define ORLAX_TEST_ENGINE_PROCESS_H

#include <string>
#include <vector>

struct engine_process {
    int pid;
    int to_engine;
    int from_engine;
    int from_engine_err;
    std::string pending;
    std::string err_pending;
};

// The binary engine_start runs: the build's engine unless a driver points elsewhere.
extern std::string engine_binary_path;

// Starts the engine (with optional arguments); the working directory is the test's. Its
// memory is held to a few gigabytes (see engine_start_limited).
bool engine_start(engine_process* engine, const std::vector<std::string>& args = {});
// The same with the engine's address space held to the given bytes (as "ulimit -v" does;
// under the sanitizers, its largest allocation to half of them); 0 for no limit.
bool engine_start_limited(engine_process* engine, const std::vector<std::string>& args,
                          unsigned long long memory_bytes);
// Holds the started engine, and every thread it makes later, to the first count processors
// the test itself may run on; false when there are fewer or the system refuses.
bool engine_hold_to_processors(engine_process* engine, int count);
void engine_send(engine_process* engine, const std::string& text);
// Next output line within the timeout; false on timeout or end of output.
bool engine_read_line(engine_process* engine, std::string* line, int timeout_ms);
// Reads lines until one starts with the prefix; returns every line read, that one last.
std::vector<std::string> engine_read_until(engine_process* engine, const std::string& prefix, int timeout_ms,
                                           bool* found);
// Closes the input and waits for the exit; returns the exit status, or -1 on timeout (killed).
int engine_wait(engine_process* engine, int timeout_ms);
// Everything the engine wrote to standard error so far (after it exited).
std::string engine_stderr(engine_process* engine);
void engine_kill(engine_process* engine);

// Runs the engine on the whole input and returns its output lines and exit status.
struct engine_run_result {
    std::vector<std::string> lines;
    std::string err;
    int status;
};
engine_run_result engine_run(const std::string& input, const std::vector<std::string>& args = {},
                             int timeout_ms = 60000);

#endif
