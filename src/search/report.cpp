#include "search/report.h"

#include "base/options.h"
#include "base/runtime.h"
#include "board/notation.h"
#include "egtb/syzygy.h"
#include "search/hash.h"
#include "search/root.h"
#include "search/search.h"
#include "search/state.h"
#include "search/wdl.h"

static const int PV_TEXT_SIZE = 512;
static const int SCORE_TEXT_SIZE = 80;

// The move's text in the notation "UCI_Chess960" asks for.
static void report_move(int move, char* text) { move_format(move, option_get_flag("UCI_Chess960"), text); }

int score_to_mate_moves(int score) {
    if (score > SCORE_MATE_THRESHOLD) return (SCORE_MATE + 1 - score) / 2;
    if (score < -SCORE_MATE_THRESHOLD) return -((score + SCORE_MATE) / 2);
    return 0;
}

// Writes the 0-terminated line as text; moves that no longer fit are left out.
static void pv_text(const move_code* line, char* text) {
    int used = 0;
    text[0] = '\0';
    for (int i = 0; line[i] != 0; i++) {
        if (PV_TEXT_SIZE - used < 6 + (i > 0 ? 1 : 0)) break;
        if (i > 0) text[used++] = ' ';
        report_move(line[i], text + used);
        while (text[used] != '\0') used++;
    }
}

// The transposition table's fill level in per mille: counted by the main thread alone, or
// with helper threads (which do not count) sampled from the first slots.
static double hash_full_permille(const search_shared* shared) {
    if (shared->search_helpers > 0) return hash_sample_permille();
    double used = (double)hash_table.used_count;
    double total = (double)hash_table.entry_count;
    return total > 0.0 ? used / total * 1000.0 : 0.0;
}

static void print_progress_lines(const search_worker* worker) {
    const search_clock_record& clock = worker->shared->clock;
    uci_send_line("info time %.0f nodes %lld nps %.0f tbhits %lld cpuload %.0f", clock.elapsed * 1000.0, clock.nodes,
                  clock.nps, clock.tbhits, clock.cpu_load * 1000.0);
    uci_send_line("info hashfull %.0f", hash_full_permille(worker->shared));
}

void uci_report_progress(search_worker* worker) {
    search_refresh_stats(worker);
    search_shared* shared = worker->shared;
    if (shared->clock.elapsed < shared->flow.last_progress_time + 1.0) return;
    shared->flow.last_progress_time = shared->clock.elapsed;
    print_progress_lines(worker);
}

void uci_report_final(search_worker* worker) {
    print_progress_lines(worker);
    const best_line_record& best_line = worker->best;
    char move_text[6] = "0000";
    if (best_line.move != MOVE_NONE) report_move(best_line.move, move_text);
    int reply = best_line.pv[0] == best_line.move ? best_line.pv[1] : 0;
    if (best_line.move != MOVE_NONE && reply != MOVE_NONE && reply != MOVE_NULL) {
        char reply_text[6];
        report_move(reply, reply_text);
        uci_send_line("bestmove %s ponder %s", move_text, reply_text);
    } else {
        uci_send_line("bestmove %s", move_text);
    }
}

// The score words: "cp V" or "mate N", then the bound word if any.
static void score_text(const search_shared* shared, int value, int bound, char* text) {
    int mate = score_to_mate_moves(value);
    const char* bound_word = bound == BOUND_LOWER ? " lowerbound" : bound == BOUND_UPPER ? " upperbound" : "";
    char wdl[40];
    wdl_text(&shared->wdl, &shared->syzygy, value, wdl, sizeof wdl);
    if (mate != 0) {
        snprintf(text, SCORE_TEXT_SIZE, "mate %d%s%s", mate, bound_word, wdl);
    } else {
        snprintf(text, SCORE_TEXT_SIZE, "cp %d%s%s", value, bound_word, wdl);
    }
}

// One line of a report: its own rank, depth, seldepth, score, bound and moves, and the
// figures of the search's last clock reading (time, nodes, speed, tablebase hits) with the
// table fill taken once for the report, so a GUI may read them from any line.
static void print_line(const search_shared* shared, int rank, int depth, int seldepth, int value, int bound,
                       const move_code* line, double hashfull) {
    const search_clock_record& clock = shared->clock;
    char score[SCORE_TEXT_SIZE];
    char pv[PV_TEXT_SIZE];
    syzygy_root_score(&shared->syzygy, &value, &bound);
    score_text(shared, value, bound, score);
    pv_text(line, pv);
    uci_send_line("info multipv %d depth %d seldepth %d score %s time %.0f nodes %lld nps %.0f hashfull %.0f "
                  "tbhits %lld pv %s",
                  rank, depth, seldepth, score, clock.elapsed * 1000.0, clock.nodes, clock.nps, hashfull, clock.tbhits,
                  pv);
}

void uci_report_lines(const search_worker* worker, int count) {
    const root_move_list_record& root_move_list = worker->root;
    const search_shared* shared = worker->shared;
    if (root_move_list.count == 0) return;
    double hashfull = hash_full_permille(shared);
    for (int i = 0; i < count && i < root_move_list.count; i++) {
        const root_entry* e = &root_move_list.entries[i];
        if (e->depth == 0) break;
        if (e->bound != BOUND_EXACT && e->bound != BOUND_LOWER && e->bound != BOUND_UPPER) continue;
        print_line(shared, i + 1, e->depth, e->seldepth, e->value, e->bound, e->pv, hashfull);
    }
}

void uci_report_chosen_line(const search_worker* worker) {
    const best_line_record& best = worker->best;
    print_line(worker->shared, 1, best.depth, worker->counters.seldepth, best.value, best.bound, best.pv,
               hash_full_permille(worker->shared));
}

void uci_report_best_line(const search_worker* worker) {
    const best_line_record& best_line = worker->best;
    char score[SCORE_TEXT_SIZE];
    char pv[PV_TEXT_SIZE];
    score_text(worker->shared, best_line.value, best_line.bound, score);
    pv_text(best_line.pv, pv);
    uci_send_line("info depth %d seldepth %d score %s time %.0f nodes %lld pv %s", best_line.depth,
                  worker->counters.seldepth, score, worker->shared->clock.elapsed * 1000.0, worker->shared->clock.nodes,
                  pv);
}
