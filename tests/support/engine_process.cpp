/*
 * Runs the engine as a child process behind three pipes, for its input, output and error text, and
 * gives tests timed access to them. Starting fills an engine_process with the process id and pipe
 * ends that the sending, reading, waiting and killing functions then share. Output is buffered and
 * handed out line by line, while error text gathers in a second buffer during reads and waits, so
 * that a full pipe does not stall the engine. A started engine must be waited for or killed once,
 * which also collects its exit status. engine_run does the full sequence for fixed input.
 */
#include "support/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::string engine_binary_path = ORLAX_BINARY;

// The monotonic clock keeps deadlines right when the system time is changed during a run.
static long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

#if defined(__SANITIZE_ADDRESS__)
static const bool SANITIZED = true;
#else
static const bool SANITIZED = false;
#endif
// The thread sanitizer reserves its shadow memory up front: under any address-space limit
// the engine could not start, so its build runs the engines without one.
#if defined(__SANITIZE_THREAD__)
static const bool THREAD_SANITIZED = true;
#else
static const bool THREAD_SANITIZED = false;
#endif

// Engines of the suite share the machine with everything else: a "Hash" far beyond any
// sensible size then meets the engine's own fallback instead of taking the memory.
static const unsigned long long DEFAULT_MEMORY_LIMIT = 4ull << 30;

bool engine_start(engine_process* engine, const std::vector<std::string>& args) {
    return engine_start_limited(engine, args, DEFAULT_MEMORY_LIMIT);
}

// A memory_bytes of 0 means no limit. On success the caller owns the process and three pipe ends.
// Failures in the child show only later, as exit status 126 for the limit and 127 for the exec.
bool engine_start_limited(engine_process* engine, const std::vector<std::string>& args,
                          unsigned long long memory_bytes) {
    // The sanitizers reserve far more address space than any limit leaves, so under them the
    // largest single allocation (half the limit) is held instead, and a larger one fails.
    std::string sanitizer_options;
    if (SANITIZED && memory_bytes != 0) {
        const char* given = getenv("ASAN_OPTIONS");
        sanitizer_options = std::string(given != nullptr ? given : "");
        if (!sanitizer_options.empty()) sanitizer_options += ":";
        // A null return lets the engine handle the failed allocation itself instead of being ended
        // by the sanitizer. For 4 GiB the limit is 4294967296 / 2 >> 20 = 2048 megabytes.
        sanitizer_options += "allocator_may_return_null=1:max_allocation_size_mb=" +
                             std::to_string(memory_bytes / 2 >> 20);
    }
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return false;
    // Writing to an engine that has exited then gives an error, on which engine_send returns,
    // instead of ending the test program.
    signal(SIGPIPE, SIG_IGN);
    int pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // If the child kept this write end, the engine would not see the end of its input when the
        // parent closes its own.
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (SANITIZED && memory_bytes != 0) {
            setenv("ASAN_OPTIONS", sanitizer_options.c_str(), 1);
        } else if (memory_bytes != 0 && !THREAD_SANITIZED) {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = (rlim_t)memory_bytes;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        std::vector<char*> argv;
        argv.push_back((char*)engine_binary_path.c_str());
        for (const std::string& arg : args) argv.push_back((char*)arg.c_str());
        argv.push_back(nullptr);
        execv(engine_binary_path.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held a write end of the output pipe, its reads would not report end of file
    // after the engine has exited.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    engine->pid = pid;
    engine->to_engine = in_pipe[1];
    engine->from_engine = out_pipe[0];
    engine->from_engine_err = err_pipe[0];
    engine->pending.clear();
    engine->err_pending.clear();
    // drain_stderr reads until nothing is left and would otherwise block there. The output pipe
    // can stay blocking because it is read only after poll reports it.
    fcntl(engine->from_engine_err, F_SETFL, O_NONBLOCK);
    return true;
}

bool engine_hold_to_processors(engine_process* engine, int count) {
    cpu_set_t allowed, chosen;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; cpu++) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        CPU_SET(cpu, &chosen);
        taken++;
    }
    // Threads take the affinity of the thread that makes them: the engine makes its helpers
    // only at its first "isready", "position" or "go".
    return taken == count && sched_setaffinity(engine->pid, sizeof chosen, &chosen) == 0;
}

void engine_send(engine_process* engine, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(engine->to_engine, text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        done += (size_t)n;
    }
}

static void drain_stderr(engine_process* engine) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(engine->from_engine_err, buffer, sizeof buffer);
        if (n <= 0) return;
        engine->err_pending.append(buffer, (size_t)n);
    }
}

bool engine_read_line(engine_process* engine, std::string* line, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        // Looking in the buffer before the clock returns a line already received even when the
        // time is up. After a read of "a\nb" the call yields "a", and "b" waits for its line feed.
        size_t newline = engine->pending.find('\n');
        if (newline != std::string::npos) {
            *line = engine->pending.substr(0, newline);
            engine->pending.erase(0, newline + 1);
            return true;
        }
        long long left = deadline - now_ms();
        if (left <= 0) return false;
        struct pollfd fds[2] = {{engine->from_engine, POLLIN, 0}, {engine->from_engine_err, POLLIN, 0}};
        int ready = poll(fds, 2, (int)left);
        if (ready < 0 && errno != EINTR) return false;
        if (fds[1].revents & POLLIN) drain_stderr(engine);
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[65536];
            ssize_t n = read(engine->from_engine, buffer, sizeof buffer);
            if (n <= 0) {
                // At end of file, a last line without a line feed still counts as a line; the next
                // call finds the buffer empty and returns false.
                if (!engine->pending.empty()) {
                    *line = engine->pending;
                    engine->pending.clear();
                    return true;
                }
                return false;
            }
            engine->pending.append(buffer, (size_t)n);
        }
    }
}

std::vector<std::string> engine_read_until(engine_process* engine, const std::string& prefix, int timeout_ms,
                                           bool* found) {
    std::vector<std::string> lines;
    long long deadline = now_ms() + timeout_ms;
    *found = false;
    std::string line;
    for (;;) {
        // The lines share one deadline, so each read gets only the time left. On a timeout the
        // lines gathered so far are still returned, with *found false.
        long long left = deadline - now_ms();
        if (left <= 0) break;
        if (!engine_read_line(engine, &line, (int)left)) break;
        lines.push_back(line);
        if (line.compare(0, prefix.size(), prefix) == 0) {
            *found = true;
            break;
        }
    }
    return lines;
}

int engine_wait(engine_process* engine, int timeout_ms) {
    if (engine->to_engine >= 0) {
        close(engine->to_engine);
        engine->to_engine = -1;
    }
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        int done = waitpid(engine->pid, &status, WNOHANG);
        if (done == engine->pid) {
            drain_stderr(engine);
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // Signal 11, for example, gives 139, while -1 stands for a timeout.
            return 128 + WTERMSIG(status);
        }
        if (now_ms() > deadline) {
            engine_kill(engine);
            return -1;
        }
        // Keep the output pipe from filling up while waiting.
        std::string line;
        // Lines read here are dropped, so a caller that wants them must read to end of file before
        // waiting, as engine_run does.
        engine_read_line(engine, &line, 10);
        drain_stderr(engine);
    }
}

// Under the sanitizers an allocation refused by the limit leaves a warning of the
// sanitizer's own on standard error; it is the limit's doing, not the engine's output.
static std::string without_allocation_warnings(const std::string& text) {
    if (!SANITIZED) return text;
    std::string kept;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(begin, end - begin);
        if (line.find("WARNING: AddressSanitizer failed to allocate 0x") == std::string::npos) kept += line;
        begin = end;
    }
    return kept;
}

std::string engine_stderr(engine_process* engine) {
    drain_stderr(engine);
    return without_allocation_warnings(engine->err_pending);
}

void engine_kill(engine_process* engine) {
    kill(engine->pid, SIGKILL);
    int status;
    waitpid(engine->pid, &status, 0);
    if (engine->to_engine >= 0) close(engine->to_engine);
    engine->to_engine = -1;
}

engine_run_result engine_run(const std::string& input, const std::vector<std::string>& args, int timeout_ms) {
    engine_run_result result;
    engine_process engine;
    result.status = -1;
    if (!engine_start(&engine, args)) return result;
    engine_send(&engine, input);
    close(engine.to_engine);
    engine.to_engine = -1;
    long long deadline = now_ms() + timeout_ms;
    std::string line;
    while (now_ms() < deadline && engine_read_line(&engine, &line, (int)(deadline - now_ms()))) {
        result.lines.push_back(line);
    }
    // A deadline already passed becomes 1 ms, which still collects the status of an engine that
    // has exited.
    result.status = engine_wait(&engine, (int)(deadline - now_ms() > 0 ? deadline - now_ms() : 1));
    result.err = engine_stderr(&engine);
    close(engine.from_engine);
    close(engine.from_engine_err);
    return result;
}
