// The run: one parent process and one forked worker process per thread. Every worker has
// the engine to itself (its own hash tables) and plays whole games, each from its own seed;
// it sends each finished game through its pipe to the parent, the output file's only writer,
// which appends whole games until the target is met. With one worker the games arrive in
// their seeds' order, so one thread and one seed give the same file every time.
#include "shell/datagen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/options.h"
#include "base/runtime.h"
#include "search/search.h"
#include "shell/datagen_game.h"
#include "shell/datagen_record.h"
#include "shell/engine.h"

namespace {

// The parsed command line. Once parse_arguments succeeds, exactly one of nodes and depth is above
// 0 and at most one of games and positions is. Workers read the copy they get through fork.
struct datagen_run {
    const char* out = nullptr;
    long long games = 0;      // 0: no game target
    long long positions = 0;  // 0: no position target
    int threads = 1;
    long long nodes = 0;
    int depth = 0;
    unsigned long long seed = 1;
    const char* openings = nullptr;
    int random_plies = 4;
    const char* syzygy = nullptr;
    // Name and value pairs in the order given. They are assigned in that order, after the run's
    // own settings.
    std::vector<std::pair<std::string, std::string>> options;
};

const long long DEFAULT_NODES = 5000;
const double PROGRESS_SECONDS = 5.0;

// What a worker sends before a game's records.
struct game_header {
    // Tells the reader how many bytes follow: this count times DATAGEN_RECORD_SIZE.
    uint32_t records;
    // Above 0 for a white win, 0 for a draw, below 0 for a black win.
    int8_t white_result;
    // Index into the totals per kind of ending and into END_NAMES.
    uint8_t end;
    uint16_t plies;
};
// The header crosses the pipe as raw memory. The fields fill 4 + 1 + 1 + 2 = 8 bytes, so there is
// no padding, and the parent steps over exactly this size.
static_assert(sizeof(game_header) == 8, "the pipe's game header");

void usage() {
    fprintf(stderr,
            "usage: orlax datagen --out FILE [--games N | --positions N] [--threads T] [--nodes N | --depth D]\n"
            "       [--seed S] [--openings FILE] [--random-plies K] [--syzygy PATH] [--option NAME=VALUE]...\n");
}

// Accepts a decimal number only if it takes up the rest of the text and lies within least and
// most, both included. "12x" fails because the parse stops at the x. On failure the value is left
// alone.
bool parse_count(const char* text, long long least, long long most, long long* value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an older error would otherwise be
    // taken for one of this call.
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < least || v > most) return false;
    *value = v;
    return true;
}

// Every flag takes one value, so the arguments are read in pairs. Contradictory targets or limits
// are refused after the loop, whatever order they came in.
bool parse_arguments(int argc, char** argv, datagen_run* run) {
    for (int i = 2; i < argc; i++) {
        const char* flag = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long long n = 0;
        // A flag at the end of the line has no value. The handlers below keep this false, and the
        // shared check after them prints the message.
        bool ok = value != nullptr;
        if (strcmp(flag, "--out") == 0) {
            run->out = value;
        } else if (strcmp(flag, "--games") == 0) {
            ok = ok && parse_count(value, 1, 1LL << 40, &run->games);
        } else if (strcmp(flag, "--positions") == 0) {
            ok = ok && parse_count(value, 1, 1LL << 40, &run->positions);
        } else if (strcmp(flag, "--threads") == 0) {
            ok = ok && parse_count(value, 1, 256, &n);
            run->threads = (int)n;
        } else if (strcmp(flag, "--nodes") == 0) {
            ok = ok && parse_count(value, 1, 1LL << 40, &run->nodes);
        } else if (strcmp(flag, "--depth") == 0) {
            ok = ok && parse_count(value, 1, 63, &n);
            run->depth = (int)n;
        } else if (strcmp(flag, "--seed") == 0) {
            ok = ok && parse_count(value, 0, 0x7FFFFFFFFFFFFFFFLL, &n);
            run->seed = (unsigned long long)n;
        } else if (strcmp(flag, "--openings") == 0) {
            run->openings = value;
        } else if (strcmp(flag, "--random-plies") == 0) {
            ok = ok && parse_count(value, 0, 200, &n);
            run->random_plies = (int)n;
        } else if (strcmp(flag, "--syzygy") == 0) {
            run->syzygy = value;
        } else if (strcmp(flag, "--option") == 0) {
            // Splits at the first equals sign, so the value may contain more of them or be empty,
            // but the name may not be empty: "A=b=c" gives "A" and "b=c".
            const char* equals = ok ? strchr(value, '=') : nullptr;
            ok = equals != nullptr && equals != value;
            if (ok) run->options.emplace_back(std::string(value, equals), std::string(equals + 1));
        } else {
            fprintf(stderr, "datagen: unknown flag %s\n", flag);
            return false;
        }
        if (!ok) {
            fprintf(stderr, "datagen: bad or missing value for %s\n", flag);
            return false;
        }
        i++;
    }
    if (run->out == nullptr) {
        fprintf(stderr, "datagen: --out FILE is required\n");
        return false;
    }
    if (run->games > 0 && run->positions > 0) {
        fprintf(stderr, "datagen: give --games or --positions, not both\n");
        return false;
    }
    if (run->nodes > 0 && run->depth > 0) {
        fprintf(stderr, "datagen: give --nodes or --depth, not both\n");
        return false;
    }
    // With neither limit given, the node limit applies, so a game always has a limit to search by.
    if (run->nodes == 0 && run->depth == 0) run->nodes = DEFAULT_NODES;
    return true;
}

// Keeps one opening per line without its leading blanks, skipping empty lines and those starting
// with '#'. A file that yields none is an error, so an --openings run never starts with an empty
// list.
bool load_openings(const char* path, std::vector<std::string>* lines) {
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        fprintf(stderr, "datagen: cannot open %s: %s\n", path, strerror(errno));
        return false;
    }
    static char line[4096];
    while (fgets(line, sizeof line, file) != nullptr) {
        // Cuts at the first CR or LF, so files with Windows line ends read the same.
        size_t length = strcspn(line, "\r\n");
        line[length] = '\0';
        size_t start = strspn(line, " \t");
        if (line[start] == '\0' || line[start] == '#') continue;
        lines->emplace_back(line + start);
    }
    fclose(file);
    if (lines->empty()) {
        fprintf(stderr, "datagen: no opening lines in %s\n", path);
        return false;
    }
    return true;
}

// Scrambles 64 bits so that neighbouring inputs give very different outputs. Each step can be
// reversed, so two different inputs never give the same result.
uint64_t mix64(uint64_t z) {
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The seed of a worker's game: from the run's seed, the records the file held when the run
// began (so a resumed run plays new games), the worker and the game's number.
uint64_t game_seed(uint64_t seed, uint64_t records_before, int worker, uint64_t game) {
    // The parts are mixed in one after another rather than added, so worker 1 with game 0 differs
    // from worker 0 with game 1 in how it enters. Since mix64 maps distinct inputs to distinct
    // outputs, two games of one worker in a run never share a seed.
    uint64_t h = mix64(seed);
    h = mix64(h ^ records_before);
    h = mix64(h ^ (uint64_t)worker);
    return mix64(h ^ game);
}

// A single write may take only part of the data or be interrupted by a signal, so it is repeated
// until everything is out. Size 0 succeeds at once.
bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

// Plays games without end. The worker leaves when its pipe can no longer be written or when a
// signal ends it, and the parent decides when that is.
[[noreturn]] void worker_main(const datagen_run* run, const std::vector<std::string>* openings, uint64_t records_before,
                              int index, int fd) {
    uci_output_muted = true;
    search_reads_input = false;
    // Runs after the fork, so each worker builds its own engine state, using the options the
    // parent assigned before forking.
    engine_first_init();
    datagen_game_settings settings;
    settings.nodes = run->nodes;
    settings.depth = run->depth;
    settings.random_plies = run->random_plies;
    settings.syzygy = run->syzygy != nullptr;
    settings.openings = openings;
    std::vector<uint8_t> message;
    for (uint64_t game = 0;; game++) {
        // Leaves room for the header at the front. The game adds its records behind it, and the
        // header is filled in once their number is known.
        message.assign(sizeof(game_header), 0);
        datagen_game_outcome outcome;
        datagen_play_game(&settings, game_seed(run->seed, records_before, index, game), &message, &outcome);
        game_header header;
        header.records = (uint32_t)outcome.records;
        header.white_result = (int8_t)outcome.white_result;
        header.end = (uint8_t)outcome.end;
        header.plies = (uint16_t)outcome.plies;
        memcpy(message.data(), &header, sizeof header);
        // _exit leaves out the exit handlers and the stdio buffers inherited from the parent,
        // which would otherwise be run or flushed a second time.
        if (!write_all(fd, message.data(), message.size())) _exit(0);
    }
}

// The handler only sets this flag, and the parent's loop does the real work of stopping. The type
// is one that a signal handler may write.
volatile sig_atomic_t stop_signal = 0;
void on_stop_signal(int) { stop_signal = 1; }

// The parent's end of one worker: its process, the read end of its pipe, and the bytes received
// that do not yet make a whole game.
struct worker_link {
    int pid;
    int fd;  // -1 once closed
    std::vector<uint8_t> pending;
};

struct run_totals {
    long long games = 0;
    long long positions = 0;
    long long plies = 0;
    long long white_wins = 0, draws = 0, black_wins = 0;
    long long ends[END_KINDS] = {};
};

// Without a target this is never true and the run goes on until a signal. Games are counted whole,
// so a position target can be passed: 95 of 100 plus a game of 60 ends at 155.
bool target_met(const datagen_run* run, const run_totals* totals) {
    if (run->games > 0) return totals->games >= run->games;
    if (run->positions > 0) return totals->positions >= run->positions;
    return false;
}

void print_progress(const run_totals* totals, double seconds, bool final_line) {
    double rate = seconds > 0.0 ? (double)totals->positions / seconds : 0.0;
    // On a terminal the line is redrawn in place with a carriage return, and only the last one
    // ends in a newline. In a log file each report gets its own line.
    bool tty = isatty(2) != 0;
    fprintf(stderr, "%sdatagen: %lld games, %lld positions, %.0f positions/s, W/D/L %lld/%lld/%lld%s",
            tty ? "\r" : "", totals->games, totals->positions, rate, totals->white_wins, totals->draws,
            totals->black_wins, tty && !final_line ? "" : "\n");
    fflush(stderr);
}

}  // namespace

// Sets up the options and the output file, forks the workers, then collects their games until a
// target, a signal or a failure ends the run. Returns 2 for a wrong command line or unknown option
// and 1 for a file or worker failure.
int command_datagen(int argc, char** argv) {
    static datagen_run run;
    if (!parse_arguments(argc, argv, &run)) {
        usage();
        return 2;
    }
    static std::vector<std::string> openings;
    if (run.openings != nullptr && !load_openings(run.openings, &openings)) return 1;

    // The options go in before the engine's first initialisation in each worker, which reads them.
    engine_modules_init();
    // The run's own settings go in first, so an --option given by the user can replace them.
    option_assign("OwnBook", "false");
    if (run.syzygy != nullptr) option_assign("SyzygyPath", run.syzygy);
    for (const auto& option : run.options) {
        if (!option_assign(option.first.c_str(), option.second.c_str())) {
            fprintf(stderr, "datagen: unknown option \"%s\"\n", option.first.c_str());
            return 2;
        }
    }

    // A run cut off inside a record leaves a partial one at the end: it goes.
    int out = open(run.out, O_WRONLY | O_CREAT | O_APPEND, 0644);
    struct stat info;
    if (out < 0 || fstat(out, &info) != 0) {
        fprintf(stderr, "datagen: cannot open %s: %s\n", run.out, strerror(errno));
        return 1;
    }
    long long tail = (long long)info.st_size % DATAGEN_RECORD_SIZE;
    if (tail != 0) {
        if (ftruncate(out, info.st_size - tail) != 0) {
            fprintf(stderr, "datagen: cannot truncate %s: %s\n", run.out, strerror(errno));
            return 1;
        }
        fprintf(stderr, "datagen: dropped a partial record of %lld bytes at the end of %s\n", tail, run.out);
    }
    // The size is the one from before the cut, but the division drops the partial record as well:
    // ten whole records and part of an eleventh give 10.
    uint64_t records_before = (uint64_t)(info.st_size / DATAGEN_RECORD_SIZE);

    std::vector<worker_link> workers;
    for (int i = 0; i < run.threads; i++) {
        int ends[2];
        if (pipe(ends) != 0) fatal_error("datagen: pipe(): %s\n", strerror(errno));
        // Taken before the fork, so the child can compare it with its real parent.
        int parent = getpid();
        int pid = fork();
        if (pid < 0) fatal_error("datagen: fork(): %s\n", strerror(errno));
        if (pid == 0) {
            // The parent alone answers an interrupt: it ends the workers once it has written
            // the games they finished.
            signal(SIGINT, SIG_IGN);
            // The kernel ends the worker if the parent dies. A parent that died before this call
            // would go unnoticed, so the parent's id is checked right after it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(0);
            close(ends[0]);
            close(out);
            // The child inherits the read ends of the earlier workers. If it kept them open, those
            // workers would not notice the parent closing its end.
            for (const worker_link& w : workers) close(w.fd);
            worker_main(&run, &openings, records_before, i, ends[1]);
        }
        // The parent must drop the write end, or the pipe would never report end of file when the
        // worker dies. Doing so before the next fork also keeps it out of later workers.
        close(ends[1]);
        workers.push_back(worker_link{pid, ends[0], {}});
    }

    // Installed after the forks on purpose: the workers keep the default action for SIGTERM, so
    // the kill at the end of the run stops them.
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    run_totals totals;
    bool failed = false;
    double start = now_real();
    double last_progress = start;
    int open_links = run.threads;
    static uint8_t chunk[1 << 16];
    while (!stop_signal && !failed && open_links > 0 && !target_met(&run, &totals)) {
        // Built anew in each round because closed links are left out. Position k in fds belongs to
        // the worker in which[k].
        std::vector<pollfd> fds;
        std::vector<int> which;
        for (int i = 0; i < run.threads; i++) {
            if (workers[i].fd < 0) continue;
            fds.push_back(pollfd{workers[i].fd, POLLIN, 0});
            which.push_back(i);
        }
        // Waits one second at most, so progress is still printed when no game arrives. A signal
        // makes it return -1, which skips the reads and lets the loop test the flag.
        int ready = poll(fds.data(), fds.size(), 1000);
        for (size_t k = 0; ready > 0 && k < fds.size() && !failed; k++) {
            if (fds[k].revents == 0) continue;
            worker_link& w = workers[which[k]];
            ssize_t n = read(w.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            // End of file means that the worker is gone. During a stop that is expected, since a
            // signal sent to the whole process group reaches the workers too. Otherwise the run
            // counts as failed.
            if (n <= 0) {
                if (stop_signal) break;
                fprintf(stderr, "datagen: worker %d ended unexpectedly\n", which[k]);
                close(w.fd);
                w.fd = -1;
                open_links--;
                failed = true;
                continue;
            }
            w.pending.insert(w.pending.end(), chunk, chunk + n);
            size_t used = 0;
            // Reads do not follow game boundaries, so one read may bring several games or part of
            // one. Whole games are taken off the front, and the loop stops at the first header or
            // body that is not complete.
            while (w.pending.size() - used >= sizeof(game_header)) {
                game_header header;
                memcpy(&header, w.pending.data() + used, sizeof header);
                size_t bytes = (size_t)header.records * DATAGEN_RECORD_SIZE;
                if (w.pending.size() - used - sizeof header < bytes) break;
                const uint8_t* records = w.pending.data() + used + sizeof header;
                used += sizeof header + bytes;
                // Games that arrived together with the one that met the target are stepped over
                // and not written, so the file ends with that game.
                if (target_met(&run, &totals)) continue;
                // Only the records go to the file, and the header just feeds the totals. A game
                // without records writes nothing but still counts as a game.
                if (!write_all(out, records, bytes)) {
                    fprintf(stderr, "datagen: cannot write %s: %s\n", run.out, strerror(errno));
                    failed = true;
                    break;
                }
                totals.games++;
                totals.positions += header.records;
                totals.plies += header.plies;
                if (header.white_result > 0) totals.white_wins++;
                if (header.white_result == 0) totals.draws++;
                if (header.white_result < 0) totals.black_wins++;
                if (header.end < END_KINDS) totals.ends[header.end]++;
            }
            // What is left is the beginning of the next game, and the next read is added behind
            // it.
            w.pending.erase(w.pending.begin(), w.pending.begin() + (long)used);
        }
        double now = now_real();
        if (now - last_progress >= PROGRESS_SECONDS) {
            last_progress = now;
            print_progress(&totals, now - start, false);
        }
    }

    // All workers are told to stop before the first is waited for, so they end side by side. Games
    // they have not delivered are lost.
    for (worker_link& w : workers) {
        kill(w.pid, SIGTERM);
        if (w.fd >= 0) close(w.fd);
    }
    for (worker_link& w : workers) {
        int status = 0;
        // The signal handlers are still in place, so an interrupted wait is started again. Waiting
        // for each worker leaves no zombie behind.
        while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(out);
    double seconds = now_real() - start;
    print_progress(&totals, seconds, true);
    // Indexed by the end code from the game header, so the names must stay in the order of those
    // codes.
    static const char* const END_NAMES[END_KINDS] = {"mate", "stalemate", "fifty-move", "repetition", "material",
                                                     "tablebase", "resign", "draw-score", "ply-cap"};
    // The summary goes to standard output and progress to standard error, so it can be captured
    // alone. The last figure adds the records the file held before to those written now.
    printf("games %lld positions %lld plies %lld white %lld draws %lld black %lld seconds %.1f file-positions %llu\n",
           totals.games, totals.positions, totals.plies, totals.white_wins, totals.draws, totals.black_wins, seconds,
           (unsigned long long)(records_before + (uint64_t)totals.positions));
    printf("ends");
    for (int k = 0; k < END_KINDS; k++) printf(" %s %lld", END_NAMES[k], totals.ends[k]);
    printf("\n");
    // A run stopped by a signal still returns 0, because the games written so far are whole.
    return failed ? 1 : 0;
}
