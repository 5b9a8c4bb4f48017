// A seeded stress test of the UCI protocol over the real binary, as a hostile GUI or a tournament
// manager would drive it: odd and extreme values, commands in the middle of searches, bursts,
// option changes, games on short clocks with pondering. A model of the protocol on this side
// checks every answer:
//   - every "go" sent while the engine is idle is answered by exactly one "bestmove"; under
//     "infinite" or "ponder" only after "stop" or "ponderhit";
//   - the bestmove and its ponder move are legal, the bestmove among the legal "searchmoves";
//   - the answer comes within its time: a move time or the mover's clock, plus a margin;
//   - "readyok" answers every "isready", at any moment; no other line appears unasked;
//   - "quit" (or the end of input) ends the process with status 0 at any moment;
//   - nothing is written to standard error.
// A failure prints the seed, the session and every line sent, so the session can be run again.
//
//   orlax_stress [--seed N] [--seconds S] [--margin MS] [--session K] [--engine PATH] [--quiet]
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "shell/uci.h"
#include "support/engine_process.h"

namespace {

// Joined to the directory by the compiler, so ORLAX_SHARED_DIR has to be defined as a string
// literal. random_option picks this file now and then as a book to load.
const char* const BOOK_FILE = ORLAX_SHARED_DIR "/data/performance.bin";

// Positions to start from; random legal moves are played on from them.
const char* const FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "rnbqkb1r/pp1p1ppp/5n2/2pPp3/8/8/PPP1PPPP/RNBQKBNR w KQkq e6 0 4",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",           // mate in one
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",                  // stalemate: no legal move
    "4k3/8/8/8/8/8/8/4K2R b K - 0 1",                  // a lone king
    "k7/8/1Q6/8/8/8/8/K7 b - - 0 1",                   // one legal move
    "8/P7/8/8/8/8/6k1/4K3 w - - 0 1",                  // a promotion
    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
    "8/8/4k3/8/2pP4/8/8/4K3 b - d3 0 1",               // en passant
    "3k4/3r4/8/8/8/8/3R4/3K4 w - - 99 120",            // the 50-move rule is near
};

// One write to the engine, timed from the start of the session. The text may hold several lines,
// because bursts are sent in one piece; report() splits them again.
struct sent_line {
    long long at_ms;
    std::string text;
};

// Keeps the start and the moves rather than the final board, because the engine is sent exactly
// these and board_of replays them for the check.
struct position_record {
    std::string fen;
    std::vector<std::string> moves;
};

// What the model expects of the search that a "go" started.
struct search_record {
    // Set by start_search and cleared by check_bestmove when the answer arrives. A second
    // "bestmove" to the same "go" therefore finds it false and fails.
    bool active = false;
    long long sent_ms = 0;
    std::string go;
    position_record position;
    std::vector<std::string> allowed;  // legal searchmoves; empty when every legal move may be played
    bool waits = false;                // infinite or ponder: no answer before stop or ponderhit
    // Read only when the search waits. The steps set it together with its time before they send
    // "stop" or "ponderhit" to a waiting search, so that an answer read afterwards is judged as
    // released.
    bool released = false;
    long long released_ms = 0;
    // stop_ms has a meaning only while this is set.
    bool stop_sent = false;
    long long stop_ms = 0;
    long long time_limit_ms = -1;  // answer due this long after "go" (plus the margin), -1: none
    bool ends_by_itself = false;   // a limit ends it once it is released
    std::string answer;            // the bestmove line
    long long answer_ms = 0;
};

// What a "go" line says and what the model expects from it. start_search copies the expectations
// into the running search_record. The ponder flag stays here, where the steps use it to decide
// whether "ponderhit" may release the search or only "stop".
struct go_choice {
    std::string text;
    std::vector<std::string> allowed;
    long long time_limit_ms = -1;
    bool ends_by_itself = false;
    bool waits = false;
    bool ponder = false;
};

// Uses the steady clock, so a change of the system time during a session cannot make an answer
// look late. The zero point is arbitrary; the time checks use differences only.
long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Scrambles the bits so that neighbouring inputs, such as sessions 0 and 1 of one seed, give
// generators that start far apart. The products wrap around, which is well defined for unsigned
// numbers, and the same input gives the same result in each run.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') i++;
        size_t j = i;
        while (j < line.size() && line[j] != ' ') j++;
        // Trailing blanks end the inner loops with j equal to i, and the test keeps them from
        // adding an empty word. "bestmove e2e4 ponder e7e5" gives four words, which check_bestmove
        // relies on.
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

// The board after the position's moves (all legal: the driver only sends legal moves).
void board_of(const position_record& position, board_state* board) {
    board_from_fen(board, position.fen.c_str());
    for (const std::string& text : position.moves) {
        // The moves are not taken back, so the undo record is dropped each time. Each move text is
        // parsed against the board reached so far, which is why the moves must be replayed in
        // order.
        undo_record undo;
        board_make_move(board, move_parse(text.c_str(), board), &undo);
        board_trim_history(board);
    }
}

// Returns each legal move in the notation of the protocol, so answers can be compared as text. An
// empty list means checkmate or stalemate.
std::vector<std::string> legal_texts(board_state* board) {
    move_list list;
    gen_legal(&list, board);
    std::vector<std::string> texts;
    for (int i = 0; i < list.size; i++) {
        // Room for the longest move, a promotion such as "a7a8q", and its terminating zero.
        char text[6];
        move_format(list.moves[i], text);
        texts.push_back(text);
    }
    return texts;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    for (const std::string& x : list) {
        if (x == item) return true;
    }
    return false;
}

struct options_record {
    // parse_arguments replaces this with a number drawn from the clock unless --seed is given.
    long long seed = 0;
    double seconds = 20.0;
    long long margin_ms = 300;
    long long session = -1;  // run only this session
    bool quiet = false;
};

// One record for the whole run, passed to each session in turn, so the progress lines show running
// sums.
struct totals_record {
    long long sessions = 0, searches = 0, games = 0, lines = 0;
};

// One session: an engine process, a seeded source of random choices and the model that checks each
// line read. The steps take turns and share search_ and the counts of owed replies. A step that
// succeeds leaves no search running, and the next one relies on that when it starts its own. After
// a failure the remaining work is skipped and run() reports it.
class session_run {
public:
    // The generator depends on the seed and the session's index alone, so --session K can run one
    // session without those before it. For seed 7 and session 2 it starts from mix(7000023).
    session_run(const options_record& options, long long index)
        : options_(options), index_(index), rng_(mix((uint64_t)options.seed * 1000003ULL + (uint64_t)index)) {}

    bool run(totals_record* totals);

private:
    // Only a reference: the options in main must outlive the session.
    const options_record& options_;
    long long index_;
    std::mt19937_64 rng_;
    engine_process engine_{};
    // True from a successful engine_start until finish_session has waited for the process. If it
    // is still set at the end, run() has to kill the process and close its descriptors.
    bool started_ = false;
    long long start_ms_ = 0;
    std::vector<sent_line> sent_;
    std::vector<std::string> received_;
    // Empty as long as all is well. Its text also serves as the flag behind failed().
    std::string failure_;
    search_record search_;
    // Goes up with each "isready" sent and down with each "readyok" read, so a burst of twenty
    // must bring exactly twenty answers. Code that sends "isready" must raise it itself, since
    // send() does not look at the text.
    int readyok_owed_ = 0;
    // One deadline for all replies owed. Each new "isready" moves it, so it belongs to the latest
    // one sent.
    long long readyok_due_ms_ = 0;
    int uciok_owed_ = 0;
    // The model's copy of the engine's Ponder setting, kept up to date by random_option. step_game
    // ponders only while it is true.
    bool ponder_option_ = false;
    bool banner_seen_ = false;
    totals_record* totals_ = nullptr;

    // Gives 0 to n - 1. The count must be positive, since 0 would divide by zero.
    int pick(int n) { return (int)(rng_() % (uint64_t)n); }
    // chance(40) is true for the draws 0 to 39 out of 100, so 0 never holds and 100 always does.
    bool chance(int percent) { return pick(100) < percent; }
    // The list must not be empty, because of pick. The result refers into the list, so it has to
    // be copied if it is needed longer than the list lives.
    template <typename T>
    const T& one_of(const std::vector<T>& items) { return items[(size_t)pick((int)items.size())]; }

    bool failed() const { return !failure_.empty(); }
    void fail(const std::string& why) {
        // Keeps the first reason. Later ones are often just its consequences and would hide the
        // cause.
        if (failure_.empty()) failure_ = why;
    }

    void send(const std::string& text) {
        // Recorded before the write, so the report also shows a command on which the engine broke
        // down. The text must bring its own line feeds.
        sent_.push_back({now_ms() - start_ms_, text});
        engine_send(&engine_, text);
    }
    void take_line(const std::string& line);
    void check_bestmove(const std::string& line);
    // Reads and checks lines until the time has come (or the check fails).
    void pump_until(long long until_ms);
    bool wait_answer(long long timeout_ms);
    void sync();
    void start_search(const position_record& position, const go_choice& go, const std::string& before = "");

    position_record random_position();
    go_choice random_go(board_state* board);
    std::string random_option();
    void step_single_search();
    void step_waiting_search();
    void step_game();
    void step_chatter();
    void finish_session();
    void report() const;
};

void session_run::take_line(const std::string& line) {
    received_.push_back(line);
    // Keeps between 201 and 400 lines once there have been more than 400. That is plenty for the
    // 40 that report() prints, and a long session with many search reports does not grow without
    // end.
    if (received_.size() > 400) received_.erase(received_.begin(), received_.begin() + 200);
    totals_->lines++;
    // The blank belongs to the test. A bare "bestmove" without a move matches nothing here and
    // ends as an unexpected line.
    if (line.compare(0, 9, "bestmove ") == 0) {
        check_bestmove(line);
        return;
    }
    if (line == "readyok") {
        if (readyok_owed_ <= 0) fail("readyok that no isready asked for");
        readyok_owed_--;
        return;
    }
    if (line == "uciok") {
        if (uciok_owed_ <= 0) fail("uciok that no uci asked for");
        uciok_owed_--;
        return;
    }
    // "uciok" closes the listing, so the count is still above zero while these lines arrive. After
    // it, an "id" or "option" line has nothing to answer and fails.
    if (line.compare(0, 3, "id ") == 0 || line.compare(0, 7, "option ") == 0) {
        if (uciok_owed_ <= 0) fail("identification without uci: " + line);
        return;
    }
    // A notice may come at any time; search reports only while a search runs.
    if (line.compare(0, 12, "info string ") == 0) return;
    // Has to come after the test for "info string", which begins with the same five characters and
    // is allowed while the engine is idle.
    if (line.compare(0, 5, "info ") == 0) {
        if (!search_.active) fail("info line while no search runs: " + line);
        return;
    }
    // The greeting is accepted once and only as the very first line. Cutting received_ cannot make
    // a later line look like the first, as it leaves more than one line.
    if (!banner_seen_ && received_.size() == 1 && line.compare(0, 6, "Orlax ") == 0) {
        banner_seen_ = true;
        return;
    }
    fail("unexpected line: '" + line + "'");
}

void session_run::check_bestmove(const std::string& line) {
    long long at = now_ms();
    if (!search_.active) {
        fail("bestmove that no go asked for: " + line);
        return;
    }
    // Cleared before anything is checked, so that wait_answer leaves its loop on this line and a
    // second answer is caught as unasked.
    search_.active = false;
    search_.answer = line;
    search_.answer_ms = at;
    if (search_.waits && !search_.released) {
        fail("bestmove before stop or ponderhit: " + line);
        return;
    }
    // When the answer was due: a time limit counts from "go" (a ponder search's too), but never
    // before its release; a stop asks for the answer at once.
    long long due = -1;
    // With no limit and no "stop", due stays -1 and the time is not checked; wait_answer then
    // limits the wait.
    if (search_.time_limit_ms >= 0) {
        due = search_.sent_ms + search_.time_limit_ms;
        // For a "go ponder" sent at 1000 with 100 ms, the answer is due at 1100 if "ponderhit"
        // came at 1050, but at 1500 if it came only at 1500.
        if (search_.waits && search_.released_ms > due) due = search_.released_ms;
    }
    // Takes the earlier of the two times. With a clock that runs to 5000 and a "stop" at 1200, the
    // answer is due at 1200.
    if (search_.stop_sent && (due < 0 || search_.stop_ms < due)) due = search_.stop_ms;
    // The margin covers the time the system needs to pass lines between the processes. With an
    // answer due at 1100 and a margin of 300 ms, 1400 still passes and 1401 fails.
    if (due >= 0 && at > due + options_.margin_ms) {
        fail("bestmove " + std::to_string(at - due) + " ms after it was due (margin " +
             std::to_string(options_.margin_ms) + " ms), " + std::to_string(at - search_.sent_ms) +
             " ms after go: " + line);
        return;
    }
    static board_state board;
    // Replays the position that was stored with the search, not the one a step may be building
    // now, so the move is judged against what the engine was told.
    board_of(search_.position, &board);
    std::vector<std::string> legal = legal_texts(&board);
    std::vector<std::string> words = words_of(line);
    // In a mate or stalemate the one right answer is "bestmove 0000", with no ponder move. The
    // shape and legality tests below assume at least one legal move.
    if (legal.empty()) {
        if (words.size() != 2 || words[1] != "0000") fail("no legal move, yet: " + line);
        return;
    }
    if (words.size() != 2 && !(words.size() == 4 && words[2] == "ponder")) {
        fail("malformed bestmove line: " + line);
        return;
    }
    if (!contains(legal, words[1])) {
        fail("illegal bestmove: " + line);
        return;
    }
    // An empty list means that no searchmoves were given, or none that count, and then any legal
    // move will do.
    if (!search_.allowed.empty() && !contains(search_.allowed, words[1])) {
        fail("bestmove outside searchmoves: " + line);
        return;
    }
    if (words.size() == 4) {
        undo_record undo;
        // The ponder move is the opponent's reply, so the bestmove has to be on the board before
        // its legality can be tested. This changes the board and must stay behind the tests of the
        // bestmove itself.
        board_make_move(&board, move_parse(words[1].c_str(), &board), &undo);
        if (!contains(legal_texts(&board), words[3])) fail("illegal ponder move: " + line);
    }
}

void session_run::pump_until(long long until_ms) {
    std::string line;
    for (;;) {
        if (failed()) return;
        long long left = until_ms - now_ms();
        // When the time has already passed, one read with a timeout of 0 is still made, so a line
        // that is waiting can be taken.
        if (left < 0) left = 0;
        if (!engine_read_line(&engine_, &line, (int)left)) {
            // A read that fails before the deadline is taken as the end of the output. Once the
            // deadline has been reached it is a plain timeout and no failure.
            if (now_ms() < until_ms) {
                fail("the engine's output ended");
                return;
            }
            break;
        }
        take_line(line);
        // Ends the loop after one line when the time is up. Without it, an engine that prints
        // without a pause could hold the driver here.
        if (left == 0) break;
    }
    // Checked after the reading, so replies that came in just now are already counted.
    if (readyok_owed_ > 0 && now_ms() > readyok_due_ms_) fail("isready not answered in time");
}

// Reads until the running search has answered; false (and a failure) if it never does.
bool session_run::wait_answer(long long timeout_ms) {
    // This limit only catches an engine that hangs. Whether the answer came on time is judged in
    // check_bestmove, with the much smaller margin.
    long long give_up = now_ms() + timeout_ms;
    std::string line;
    while (search_.active && !failed()) {
        long long left = give_up - now_ms();
        if (left <= 0) {
            fail("no bestmove within " + std::to_string(timeout_ms) + " ms after: " + search_.go);
            return false;
        }
        if (!engine_read_line(&engine_, &line, (int)left)) {
            if (now_ms() < give_up) fail("the engine's output ended during a search");
            // After a timeout the loop goes round again and finds left at 0 or less, which records
            // the failure with the text of the "go". After an early end the failure is already set
            // and stops the loop.
            continue;
        }
        take_line(line);
    }
    return !failed();
}

// isready, and every line up to its readyok.
void session_run::sync() {
    // Returns at once after a failure, so callers may call it without testing first.
    if (failed()) return;
    send(chance(10) ? "isready\r\n" : "isready\n");
    readyok_owed_++;
    readyok_due_ms_ = now_ms() + 20000;
    std::string line;
    // Waits until nothing is owed, which includes replies to earlier "isready" lines. Other lines
    // that arrive meanwhile are checked as usual, and the new deadline of 20 seconds covers them
    // all.
    while (readyok_owed_ > 0 && !failed()) {
        long long left = readyok_due_ms_ - now_ms();
        if (left <= 0 || !engine_read_line(&engine_, &line, (int)left)) {
            fail("no readyok");
            return;
        }
        take_line(line);
    }
}

void session_run::start_search(const position_record& position, const go_choice& go, const std::string& before) {
    std::string command = "position fen " + position.fen;
    // The first entry of FENS must stay the start position, since "position startpos" is sent in
    // its place half of the time. step_game builds its games on it as well.
    if (position.fen == FENS[0] && chance(50)) command = "position startpos";
    if (!position.moves.empty()) {
        command += " moves";
        for (const std::string& m : position.moves) command += " " + m;
    }
    // Starts from a fresh record, so that a release, a "stop" or an answer from the previous
    // search cannot affect this one.
    search_ = search_record();
    search_.active = true;
    search_.go = go.text;
    search_.position = position;
    search_.allowed = go.allowed;
    search_.waits = go.waits;
    search_.time_limit_ms = go.time_limit_ms;
    search_.ends_by_itself = go.ends_by_itself;
    // Sometimes in one write with the go, as a burst.
    if (chance(40)) {
        // Taken before the joint write, so the engine's time here includes reading the position.
        // In the other branch the clock starts only after the position has been sent.
        search_.sent_ms = now_ms();
        send(before + command + "\n" + go.text + "\n");
    } else {
        send(before + command + "\n");
        search_.sent_ms = now_ms();
        send(go.text + "\n");
    }
    totals_->searches++;
}

position_record session_run::random_position() {
    position_record position;
    // The start position comes up in about 45 of 100 cases: 40 directly, and one in thirteen of
    // the remaining 60.
    position.fen = chance(40) ? FENS[0] : FENS[pick((int)(sizeof FENS / sizeof FENS[0]))];
    static board_state board;
    board_from_fen(&board, position.fen.c_str());
    int plies = pick(12);
    for (int i = 0; i < plies; i++) {
        std::vector<std::string> legal = legal_texts(&board);
        // Ends early in a mate or stalemate and keeps that position, so the engine is also asked
        // to search where it has no move.
        if (legal.empty()) break;
        std::string text = one_of(legal);
        position.moves.push_back(text);
        undo_record undo;
        board_make_move(&board, move_parse(text.c_str(), &board), &undo);
    }
    return position;
}

// A "go" line with hostile values, and what the model makes of it.
go_choice session_run::random_go(board_state* board) {
    go_choice go;
    std::string text = "go";
    bool black = board->side_to_move == BLACK;
    long long own_clock = -1;      // the mover's clock as the engine reads it (ms), -1: absent
    long long other_clock = -1;
    long long movetime = -1;  // as the engine reads it, -1: absent
    bool limited = false;          // a depth, node or mate limit that ends the search
    auto add = [&text](const std::string& keyword, long long value) { text += " " + keyword + " " + std::to_string(value); };
    auto add_text = [&text](const std::string& keyword, const std::string& value) { text += " " + keyword + " " + value; };

    // Picks the main limit: 0 depth, 1 nodes, 2 mate, 3 and 4 a move time, and 4 to 7 clocks. The
    // chances in the conditions below add further limits, so a line may carry several at once. The
    // board must be the position that will be sent, because the side to move decides which clock
    // is the mover's.
    int kind = pick(8);
    if (kind == 0 || chance(15)) {
        static const std::vector<long long> depths = {-2147483648LL, -5, -1, 0, 1, 2, 3, 4, 5};
        add("depth", one_of(depths));
        limited = true;
    }
    if (kind == 1 || chance(10)) {
        static const std::vector<long long> nodes = {-1, 0, 1, 500, 5000, 50000, 150000};
        if (chance(10)) {
            // Sent as text because the number does not fit into 64 bits.
            add_text("nodes", "-99999999999999999999");
        } else {
            add("nodes", one_of(nodes));
        }
        limited = true;
    }
    if (kind == 2 || chance(10)) {
        static const std::vector<long long> mates = {-5, -1, 0, 1, 2, 3};
        add("mate", one_of(mates));
        limited = true;
    }
    if (kind == 3 || kind == 4 || chance(20)) {
        static const std::vector<long long> times = {-2147483648LL, -2, -1, 0, 1, 5, 20, 50, 100, 200, 400};
        long long given = one_of(times);
        add("movetime", given);
        // A negative move time counts as 0, so the answer is due at once. This also keeps -1 free
        // to mean that none was given.
        movetime = given < 0 ? 0 : given;
    }
    if (kind >= 4) {
        // Clocks: the mover's, the opponent's, or both; increments and moves to go.
        static const std::vector<long long> clocks = {-2147483648LL, -1000, -50, 0, 1, 30, 100, 300, 700, 1000, 2500};
        int which = pick(10);
        long long mine = one_of(clocks), theirs = one_of(clocks);
        if (chance(10)) theirs = 99999999999LL;
        // A draw of 0 leaves out the mover's clock and 1 the opponent's. No draw leaves out both,
        // so a line of this kind carries at least one clock.
        bool give_mine = which != 0, give_theirs = which != 1;
        const char* my_key = black ? "btime" : "wtime";
        const char* their_key = black ? "wtime" : "btime";
        // The order of the two clocks varies, since the engine has to tell them apart by their
        // keywords and not by their place.
        if (chance(50)) {
            if (give_mine) add(my_key, mine);
            if (give_theirs) add(their_key, theirs);
        } else {
            if (give_theirs) add(their_key, theirs);
            if (give_mine) add(my_key, mine);
        }
        if (give_mine) own_clock = mine < 0 ? 0 : mine;
        // The opponent's clock can be 99999999999, which the model lowers to 2000000000 ms. The
        // mover's values end at 2500 and need no upper limit.
        if (give_theirs) other_clock = theirs < 0 ? 0 : (theirs > 2000000000LL ? 2000000000LL : theirs);
        static const std::vector<long long> incs = {-5, 0, 10, 100, 1000, 4294967296LL};
        // Increments and moves to go are sent but do not enter the model: the answer must come
        // within the clock itself, whatever they promise.
        if (chance(50)) add(black ? "binc" : "winc", one_of(incs));
        if (chance(30)) add(black ? "winc" : "binc", one_of(incs));
        static const std::vector<long long> togo = {-3, 0, 1, 2, 10, 40, 99999999999LL};
        if (chance(30)) add("movestogo", one_of(togo));
    }
    // A keyword given twice keeps the later value; a junk token is skipped.
    if (chance(8)) {
        add("depth", 2);
        add("depth", chance(50) ? -1 : 3);
        limited = true;
    }
    if (chance(5)) text += " banana";
    bool infinite = chance(8);
    // Not drawn together with "infinite", so a waiting search is released in one known way.
    bool ponder = !infinite && chance(8);
    if (infinite) text += " infinite";
    if (ponder) text += " ponder";
    if (chance(20)) {
        // searchmoves: some legal moves, perhaps a convertible illegal one, perhaps repeated.
        std::vector<std::string> legal = legal_texts(board);
        text += " searchmoves";
        // One to four draws with repeats. The text may name a move twice, while go.allowed holds
        // it once, so that its size is the number of different moves.
        int count = 1 + pick(4);
        for (int i = 0; i < count && !legal.empty(); i++) {
            std::string m = one_of(legal);
            text += " " + m;
            if (!contains(go.allowed, m)) go.allowed.push_back(m);
        }
        if (chance(30)) text += " a1a2";  // converts, but no legal move here (or dropped if one is)
        // The keyword has to end the list of moves. It is added only when no move time was given
        // before, because a second one would replace the first.
        if (chance(30) && movetime < 0) {
            text += " movetime 150";
            movetime = 150;
        }
    }
    // The model: the earlier of the move time and the clock the engine uses.
    long long clock = own_clock >= 0 ? own_clock : other_clock;
    long long due = -1;
    if (movetime >= 0) due = movetime;
    if (clock >= 0 && (due < 0 || clock < due)) due = clock;
    go.text = text;
    go.time_limit_ms = due;
    // "a1a2" may be legal in an odd position: then it counts as listed.
    if (text.find(" a1a2") != std::string::npos && !go.allowed.empty()) {
        std::vector<std::string> legal = legal_texts(board);
        if (contains(legal, "a1a2") && !contains(go.allowed, "a1a2")) go.allowed.push_back("a1a2");
    }
    // With at most one move to choose from, the model counts on the search to end without a
    // "stop", even if no limit was given.
    bool one_root_move = go.allowed.size() == 1 || legal_texts(board).size() <= 1;
    // A limit of hours ends nothing within a test: such a search is stopped like an unlimited one.
    go.ends_by_itself = (due >= 0 && due <= 5000) || limited || one_root_move;
    go.waits = infinite || ponder;
    go.ponder = ponder;
    return go;
}

std::string session_run::random_option() {
    static const std::vector<std::string> settings = {
        "Ponder value true",       "Ponder value false",        "MultiPV value 0",         "MultiPV value 1",
        "MultiPV value 3",         "MultiPV value 1000",        "OwnBook value true",      "OwnBook value false",
        "Move Overhead value 0",   "Move Overhead value 10",    "Move Overhead value 200", "Move Overhead value -5",
        "Move Overhead value 99999", "Time Allocation value 0", "Time Allocation value 400",
        "Time Allocation value 100", "Hash value 1",            "Hash value 8",            "Hash value 32",
        "Contempt Factor value 50", "BookFile value no-such-book.bin", "UCI_AnalyseMode value true",
        "UCI_AnalyseMode value false",
    };
    std::string setting = one_of(settings);
    // Two times in a hundred, so a table this large is tried but seldom. The next line may still
    // replace it.
    if (chance(2)) setting = "Hash value 100000";
    if (chance(8)) setting = std::string("BookFile value ") + BOOK_FILE;
    // Tested after both replacements, so the flag changes only if the Ponder line is the one
    // returned. The caller must send each returned line, in the order of the calls, or the flag
    // and the engine part ways.
    if (setting == "Ponder value true") ponder_option_ = true;
    if (setting == "Ponder value false") ponder_option_ = false;
    return "setoption name " + setting + "\n";
}

// One search from a random position; meanwhile the commands a search must take in its stride.
void session_run::step_single_search() {
    position_record position = random_position();
    static board_state board;
    board_of(position, &board);
    go_choice go = random_go(&board);
    start_search(position, go);
    // Disturbs the search for up to 149 ms if it ends by itself and up to 399 ms if not. The loop
    // also ends as soon as the answer has come.
    long long linger = now_ms() + pick(go.ends_by_itself ? 150 : 400);
    while (now_ms() < linger && search_.active && !failed()) {
        int what = pick(10);
        if (what == 0) {
            send("isready\n");
            readyok_owed_++;
            readyok_due_ms_ = now_ms() + 5000;
        } else if (what == 1) {
            send(chance(50) ? "debug on\n" : "foo bar\n");
        } else if (what == 2 && chance(20)) {
            send("uci\n");
            // Counted but without a deadline; only "readyok" has one.
            uciok_owed_++;
        } else if (what == 3 && !go.waits && chance(30)) {
            // Sent to plain searches only. A waiting search would be released by it while the
            // model still expects silence.
            send("ponderhit\n");  // only clears what a plain search never has
        }
        pump_until(now_ms() + 1 + pick(60));
    }
    // A search that waits or has no limit must be released or stopped, or it would not answer. One
    // that ends by itself is stopped in a fifth of the cases, to try "stop" there too.
    if (search_.active && (!go.ends_by_itself || go.waits || chance(20))) {
        if (go.waits && go.ponder && chance(50)) {
            search_.released = true;
            search_.released_ms = now_ms();
            send("ponderhit\n");
            // After "ponderhit" the search runs as a normal one. If no limit ends it, it still
            // needs a "stop" a little later.
            if (!go.ends_by_itself) {
                pump_until(now_ms() + pick(100));
                search_.stop_sent = true;
                search_.stop_ms = now_ms();
                send("stop\n");
            }
        } else {
            search_.released = true;
            search_.released_ms = now_ms();
            search_.stop_sent = true;
            search_.stop_ms = now_ms();
            send("stop\n");
        }
    }
    // No limit and a limit of 0 both count as 0 here. The minute on top is for an engine that
    // hangs.
    long long limit = go.time_limit_ms > 0 ? go.time_limit_ms : 0;
    wait_answer(limit + 60000);
}

// infinite or ponder: commands that a running search ignores come in the middle, in bursts.
void session_run::step_waiting_search() {
    position_record position = random_position();
    static board_state board;
    board_of(position, &board);
    go_choice go = random_go(&board);
    // A plain "go" is turned into a waiting one by adding the word, while its limits stay. They
    // must not bring an answer before the release.
    if (!go.waits) {
        go.text += chance(50) ? " infinite" : " ponder";
        go.ponder = go.text.find(" ponder") != std::string::npos;
        go.waits = true;
    }
    start_search(position, go);
    int bursts = 1 + pick(4);
    for (int i = 0; i < bursts && !failed(); i++) {
        std::string burst;
        int n = 1 + pick(6);
        for (int k = 0; k < n; k++) {
            // The "go" lines in a burst must be ignored, so the model records no search for them
            // and a second "bestmove" would fail. "isready" is the one command here that is
            // answered during the search, and so the one that is counted.
            switch (pick(8)) {
                case 0: burst += "go depth 1\n"; break;
                case 1: burst += "go movetime 1\n"; break;
                case 2: burst += "position startpos moves e2e4\n"; break;
                case 3: burst += "ucinewgame\n"; break;
                case 4: burst += "setoption name MultiPV value 2\n"; break;
                case 5: burst += "isready\n"; readyok_owed_++; readyok_due_ms_ = now_ms() + 5000; break;
                case 6: burst += "debug on\n"; break;
                default: burst += "go wtime -1 btime -1\n"; break;
            }
        }
        send(burst);
        pump_until(now_ms() + pick(120));
    }
    if (failed()) return;
    // A burst after "stop" is read once the search has answered, so it may carry a new search.
    bool follow = chance(40);
    // Set for both ways out below, since "ponderhit" and "stop" each release the search.
    search_.released = true;
    search_.released_ms = now_ms();
    // An "infinite" search knows no "ponderhit", so it goes on to the "stop" below.
    if (go.ponder && chance(50)) {
        send("ponderhit\n");
        if (!go.ends_by_itself) {
            pump_until(now_ms() + pick(100));
            search_.stop_sent = true;
            search_.stop_ms = now_ms();
            send("stop\n");
        }
        long long limit = go.time_limit_ms > 0 ? go.time_limit_ms : 0;
        wait_answer(limit + 60000);
        return;
    }
    search_.stop_sent = true;
    search_.stop_ms = now_ms();
    if (!follow) {
        send("stop\n");
        wait_answer(60000);
        return;
    }
    search_record previous = search_;
    send("stop\n" + std::string(chance(50) ? "isready\n" : ""));
    // Whether "isready" was added was decided inside the expression above, so the text just sent
    // is read back to find out.
    if (sent_.back().text.find("isready") != std::string::npos) {
        readyok_owed_++;
        readyok_due_ms_ = now_ms() + 5000;
    }
    wait_answer(60000);
    if (failed()) return;
    // Has no time limit and no list of moves, so the answer must be legal and arrive within the
    // minute that wait_answer allows.
    go_choice next;
    next.text = "go depth 2";
    next.ends_by_itself = true;
    position_record again = random_position();
    start_search(again, next);
    wait_answer(60000);
}

// A game on a short clock, the engine against random moves, pondering when the option is on.
void session_run::step_game() {
    totals_->games++;
    // A GUI waits for readyok after ucinewgame: clearing a large table takes a moment.
    if (chance(60)) {
        send("ucinewgame\n");
        sync();
    }
    static const std::vector<long long> bases = {100, 300, 1000, 1000, 3000};
    static const std::vector<long long> incs = {0, 0, 10, 100, 500};
    // Index 0 is White's clock and 1 Black's, the same numbering as engine_side and mover.
    long long clock[2] = {one_of(bases), 0}, inc = one_of(incs);
    clock[1] = chance(70) ? clock[0] : one_of(bases);
    // One to twenty moves to the next time control, or -1 when the game sends no "movestogo".
    int togo = chance(20) ? 1 + pick(20) : -1;
    int engine_side = pick(2);
    position_record game;
    game.fen = FENS[0];
    static board_state board;
    int plies = 6 + pick(30);
    // Not empty exactly while a ponder search runs. Both ways to end that search must clear it, or
    // the next turn would release a search that is not there.
    std::string expected_reply;  // the move the engine ponders on, when it ponders
    for (int ply = 0; ply < plies && !failed(); ply++) {
        board_of(game, &board);
        std::vector<std::string> legal = legal_texts(&board);
        if (legal.empty()) break;
        int mover = board.side_to_move == BLACK ? 1 : 0;
        if (mover != engine_side) {
            std::string reply = one_of(legal);
            // Plays the expected move in about half of the cases, so hits and misses of the
            // pondering both occur.
            if (!expected_reply.empty() && chance(50)) reply = expected_reply;
            // The opponent's thinking time is made up and not waited for, which keeps the games
            // short.
            clock[mover] -= pick(40);
            clock[mover] += inc;
            if (!expected_reply.empty()) {
                // The engine has been pondering on expected_reply.
                if (reply == expected_reply) {
                    // A hit: the ponder search becomes the search for this move, so no new
                    // position or "go" is sent.
                    search_.released = true;
                    search_.released_ms = now_ms();
                    send("ponderhit\n");
                    if (!wait_answer(clock[engine_side] + 60000)) return;
                    // Only the time after "ponderhit" is charged to the engine. With a release at
                    // 5000, an answer at 5080 and an increment of 10, its clock goes down by 70
                    // ms.
                    long long spent = search_.answer_ms - search_.released_ms;
                    clock[engine_side] -= spent;
                    clock[engine_side] += inc;
                    std::vector<std::string> w = words_of(search_.answer);
                    expected_reply.clear();
                    if (w.size() < 2 || w[1] == "0000") break;
                    // The ponder search already had the opponent's move on its board, but the game
                    // did not. Both moves go in, first the opponent's and then the engine's.
                    game.moves.push_back(reply);
                    game.moves.push_back(w[1]);
                    // Counts the engine's move, which was made in the same pass, so that ply keeps
                    // in step with the moves of the game.
                    ply++;
                    if (ponder_option_ && w.size() == 4 && chance(70)) {
                        position_record pondered = game;
                        pondered.moves.push_back(w[3]);
                        go_choice go;
                        go.text = "go ponder wtime " + std::to_string(clock[0]) + " btime " + std::to_string(clock[1]) +
                                  " winc " + std::to_string(inc) + " binc " + std::to_string(inc);
                        go.waits = true;
                        go.ponder = true;
                        // An answer inside the margin can push the clock below zero. The line then
                        // carries the negative number and the model takes it as 0. check_bestmove
                        // moves the due time to the release if that is later.
                        go.time_limit_ms = clock[engine_side] < 0 ? 0 : clock[engine_side];
                        go.ends_by_itself = true;
                        start_search(pondered, go);
                        expected_reply = w[3];
                    }
                    continue;
                }
                // A miss: the search is stopped and its answer read and checked, but not played.
                // It has to be read before the next "go", or it would be taken for the answer to
                // that one.
                search_.released = true;
                search_.released_ms = now_ms();
                search_.stop_sent = true;
                search_.stop_ms = now_ms();
                send("stop\n");
                if (!wait_answer(60000)) return;
                expected_reply.clear();
            }
            game.moves.push_back(reply);
            continue;
        }
        go_choice go;
        go.text = "go wtime " + std::to_string(clock[0]) + " btime " + std::to_string(clock[1]);
        if (inc > 0 || chance(30)) go.text += " winc " + std::to_string(inc) + " binc " + std::to_string(inc);
        // Counts down to 1 and starts again. With togo 5, ply 6 sends 5 - 3 = 2 and ply 10 sends 5
        // again.
        if (togo > 0) go.text += " movestogo " + std::to_string(togo - (ply / 2) % togo);
        go.time_limit_ms = clock[engine_side] < 0 ? 0 : clock[engine_side];
        go.ends_by_itself = true;
        start_search(game, go);
        if (chance(20)) {
            send("isready\n");
            readyok_owed_++;
            readyok_due_ms_ = now_ms() + 5000;
        }
        if (!wait_answer(go.time_limit_ms + 60000)) return;
        // Charges the time from "go" to the answer, as a GUI's clock would, and so includes the
        // delay of passing the lines.
        clock[engine_side] -= search_.answer_ms - search_.sent_ms;
        clock[engine_side] += inc;
        std::vector<std::string> w = words_of(search_.answer);
        // "0000" means that the engine has no move, and the game is over.
        if (w.size() < 2 || w[1] == "0000") break;
        game.moves.push_back(w[1]);
        if (ponder_option_ && w.size() == 4 && chance(70)) {
            position_record pondered = game;
            // The expected move goes into a copy, because the opponent may yet play something
            // else.
            pondered.moves.push_back(w[3]);
            go_choice ponder;
            ponder.text = "go ponder wtime " + std::to_string(clock[0]) + " btime " + std::to_string(clock[1]) +
                          " winc " + std::to_string(inc) + " binc " + std::to_string(inc);
            ponder.waits = true;
            ponder.ponder = true;
            ponder.time_limit_ms = clock[engine_side] < 0 ? 0 : clock[engine_side];
            ponder.ends_by_itself = true;
            start_search(pondered, ponder);
            expected_reply = w[3];
        }
    }
    // The plies can run out while the engine still ponders. The search is ended here because the
    // next step expects an idle engine.
    if (search_.active && !failed()) {
        search_.released = true;
        search_.released_ms = now_ms();
        search_.stop_sent = true;
        search_.stop_ms = now_ms();
        send("stop\n");
        wait_answer(60000);
    }
}

// Options, identification, isready bursts and junk while idle.
void session_run::step_chatter() {
    int what = pick(5);
    if (what == 0) {
        std::string burst;
        int n = 1 + pick(4);
        for (int i = 0; i < n; i++) burst += random_option();
        send(burst);
        // Waits until the options have taken effect, so a rebuild does not eat into the time of
        // the next search.
        sync();
    } else if (what == 1) {
        send("uci\n");
        uciok_owed_++;
        sync();
    } else if (what == 2) {
        int n = 1 + pick(60);
        std::string burst;
        for (int i = 0; i < n; i++) burst += chance(20) ? "isready\r\n" : "isready\n";
        readyok_owed_ += n;
        readyok_due_ms_ = now_ms() + 10000;
        send(burst);
        // Reads some of the replies, then lets sync() add one more "isready" and wait for all that
        // are still owed.
        pump_until(now_ms() + 5);
        sync();
    } else if (what == 3) {
        // None of these lines may bring an answer. "go" without arguments starts no search, so the
        // model records none.
        static const std::vector<std::string> junk = {"\n", "go\n", "position\n", "setoption name Hash\n",
                                                      "stopp\n", "isready now\n", "debug off\n", "ponderhit\n",
                                                      "stop\n", "register later\n", "   \n", "ucinewgame\n"};
        std::string burst;
        int n = 1 + pick(5);
        for (int i = 0; i < n; i++) burst += one_of(junk);
        send(burst);
        sync();
    } else {
        send("ucinewgame\n");
        sync();
    }
}

// "quit" or the end of input at a random moment: status 0, nothing on standard error.
void session_run::finish_session() {
    if (!failed() && chance(50)) {
        // In the middle of something: a search, a burst, a pending isready.
        position_record position = random_position();
        static board_state board;
        board_of(position, &board);
        go_choice go = random_go(&board);
        // This search is not awaited: the process must end cleanly while it may still be running.
        start_search(position, go);
        pump_until(now_ms() + pick(80));
    }
    if (failed()) return;
    // In a fifth of the cases no "quit" is sent, and the process has to end because its input
    // does.
    bool end_of_input = chance(20);
    if (!end_of_input) send(chance(10) ? "quit\r\n" : "quit\n");
    int status = engine_wait(&engine_, 20000);
    // The process has been waited for and its descriptors are closed below, so run() must not kill
    // it or close them again.
    started_ = false;
    std::string err = engine_stderr(&engine_);
    close(engine_.from_engine);
    close(engine_.from_engine_err);
    // Tested before the error text, because fail() keeps the first reason only. The error text is
    // reported when the status was 0.
    if (status != 0) fail("exit status " + std::to_string(status) + (end_of_input ? " at the end of input" : " after quit"));
    if (!err.empty()) fail("standard error: " + err);
}

void session_run::report() const {
    fprintf(stderr, "FAILED: %s\n", failure_.c_str());
    // The margin is part of the command because it decides whether an answer counts as late.
    fprintf(stderr, "replay: orlax_stress --seed %lld --session %lld --margin %lld --engine %s\n", options_.seed,
            index_, options_.margin_ms, engine_binary_path.c_str());
    fprintf(stderr, "lines sent (ms after start):\n");
    for (const sent_line& s : sent_) {
        std::string text = s.text;
        size_t start = 0;
        // Splits a burst into its lines and prints each with the time of the whole write. A last
        // piece without a line feed is printed too.
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string one = text.substr(start, end - start);
            if (!one.empty() && one.back() == '\r') one.pop_back();
            fprintf(stderr, "  %6lld  %s\n", s.at_ms, one.c_str());
            start = end + 1;
        }
    }
    fprintf(stderr, "last lines received:\n");
    size_t from = received_.size() > 40 ? received_.size() - 40 : 0;
    for (size_t i = from; i < received_.size(); i++) fprintf(stderr, "  %s\n", received_[i].c_str());
}

bool session_run::run(totals_record* totals) {
    // Has to be set before the first line is read or the first search starts, since take_line and
    // start_search both count through this pointer.
    totals_ = totals;
    start_ms_ = now_ms();
    if (!engine_start(&engine_)) {
        fail("the engine did not start");
        report();
        return false;
    }
    started_ = true;
    if (chance(80)) {
        send("uci\n");
        uciok_owed_++;
    }
    if (chance(50)) {
        std::string burst;
        int n = pick(4);
        for (int i = 0; i < n; i++) burst += random_option();
        send(burst);
        sync();  // as a GUI does: a new table size is allocated before the next timed search
    }
    if (chance(70)) sync();
    int steps = 6 + pick(20);
    for (int step = 0; step < steps && !failed(); step++) {
        // Of twelve draws five give a single search, two a waiting one, two a game and three idle
        // commands.
        int what = pick(12);
        if (what < 5) {
            step_single_search();
        } else if (what < 7) {
            step_waiting_search();
        } else if (what < 9) {
            step_game();
        } else {
            step_chatter();
        }
        if (!failed() && chance(30)) sync();
    }
    // Takes at most one line that is already waiting and checks the deadline for "readyok" once
    // more.
    if (!failed()) pump_until(now_ms());
    finish_session();
    // Still set when finish_session returned early because of a failure. The process may then be
    // in any state, so it is killed instead of being asked to quit.
    if (started_) {
        engine_kill(&engine_);
        close(engine_.from_engine);
        close(engine_.from_engine_err);
    }
    totals->sessions++;
    if (failed()) {
        report();
        return false;
    }
    return true;
}

bool parse_arguments(int argc, char** argv, options_record* options) {
    // Below one thousand million, short enough to type in again. main prints it, so a run with a
    // random seed can be repeated.
    options->seed = (long long)(mix((uint64_t)now_ms()) % 1000000000ULL);
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // An option that needs a value but stands last matches no branch and ends in the usage
        // text.
        bool has_value = i + 1 < argc;
        if (a == "--seed" && has_value) {
            // Steps over the value as well, so the loop does not read it as an option. Text that
            // is no number gives 0.
            options->seed = atoll(argv[++i]);
        } else if (a == "--seconds" && has_value) {
            options->seconds = atof(argv[++i]);
        } else if (a == "--margin" && has_value) {
            options->margin_ms = atoll(argv[++i]);
        } else if (a == "--session" && has_value) {
            options->session = atoll(argv[++i]);
        } else if (a == "--engine" && has_value) {
            engine_binary_path = argv[++i];
        } else if (a == "--quiet") {
            options->quiet = true;
        } else {
            fprintf(stderr, "usage: orlax_stress [--seed N] [--seconds S] [--margin MS] [--session K] [--engine PATH] [--quiet]\n");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    options_record options;
    // Status 2 stands for wrong arguments, apart from 1 for a failed session.
    if (!parse_arguments(argc, argv, &options)) return 2;
    // Needed in this process too, because the model uses the engine's own board and move code for
    // its checks. It runs before the first session builds a board.
    engine_modules_init();
    printf("protocol stress: seed %lld, %.0f s, margin %lld ms\n", options.seed, options.seconds, options.margin_ms);
    // Brings the seed out before the first session, so it is known even if the run is broken off.
    fflush(stdout);
    totals_record totals;
    long long give_up = now_ms() + (long long)(options.seconds * 1000.0);
    long long first = options.session >= 0 ? options.session : 0;
    long long failures = 0;
    for (long long index = first;; index++) {
        // A new object for each index, so no model state passes from one engine process to the
        // next.
        session_run session(options, index);
        if (!session.run(&totals)) {
            failures++;
            // The first failure ends the run, with its report as the last session's output.
            break;
        }
        if (!options.quiet) {
            printf("session %lld passed (%lld searches, %lld games so far)\n", index, totals.searches, totals.games);
            fflush(stdout);
        }
        // The time is looked at only after a session, so at least one runs and the last may go
        // past the limit. With --session the loop ends after that one.
        if (options.session >= 0 || now_ms() >= give_up) break;
    }
    printf("protocol stress: seed %lld: %lld sessions, %lld searches, %lld games, %lld lines read\n", options.seed,
           totals.sessions, totals.searches, totals.games, totals.lines);
    printf("%lld passed, %lld failed\n", totals.sessions - failures, failures);
    return failures == 0 ? 0 : 1;
}
