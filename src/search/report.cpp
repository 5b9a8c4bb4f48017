#include "search/report.h"

#include "board/notation.h"
#include "egtb/syzygy.h"
#include "search/hash.h"
#include "search/root.h"
#include "search/search.h"
#include "search/wdl.h"
#include "shell/runtime.h"

static const int PV_TEXT_SIZE = 512;
static const int SCORE_TEXT_SIZE = 80;

int score_to_mate_moves(int score) {
    if (score > SCORE_MATE_THRESHOLD) return (30001 - score) / 2;
    if (score < -SCORE_MATE_THRESHOLD) return -((score + 30000) / 2);
    return 0;
}

// Writes the 0-terminated line as text; moves that no longer fit are left out.
static void pv_text(const move_code* line, char* text) {
    int used = 0;
    text[0] = '\0';
    for (int i = 0; line[i] != 0; i++) {
        if (PV_TEXT_SIZE - used < 6 + (i > 0 ? 1 : 0)) break;
        if (i > 0) text[used++] = ' ';
        move_format(line[i], text + used);
        while (text[used] != '\0') used++;
    }
}

// The transposition table's fill level in per mille.
static double hash_full_permille() {
    double used = (double)hash_table.used_count;
    double total = (double)hash_table.entry_count;
    return total > 0.0 ? used / total * 1000.0 : 0.0;
}

static void print_progress_lines() {
    uci_send_line("info time %.0f nodes %lld nps %.0f tbhits %lld cpuload %.0f", search_stats.elapsed * 1000.0,
                  search_stats.node_count, search_stats.nps, search_stats.tbhit_count, search_stats.cpu_load * 1000.0);
    uci_send_line("info hashfull %.0f", hash_full_permille());
}

void uci_report_progress() {
    search_refresh_stats();
    if (search_stats.elapsed < search_flow.last_progress_time + 1.0) return;
    search_flow.last_progress_time = search_stats.elapsed;
    print_progress_lines();
}

void uci_report_final() {
    print_progress_lines();
    char move_text[6] = "0000";
    if (best_line.move != MOVE_NONE) move_format(best_line.move, move_text);
    int reply = best_line.pv[0] == best_line.move ? best_line.pv[1] : 0;
    if (best_line.move != MOVE_NONE && reply != MOVE_NONE && reply != MOVE_NULL) {
        char reply_text[6];
        move_format(reply, reply_text);
        uci_send_line("bestmove %s ponder %s", move_text, reply_text);
    } else {
        uci_send_line("bestmove %s", move_text);
    }
}

// The score words: "cp V" or "mate N", then the bound word if any.
static void score_text(int value, int bound, char* text) {
    int mate = score_to_mate_moves(value);
    const char* bound_word = bound == BOUND_LOWER ? " lowerbound" : bound == BOUND_UPPER ? " upperbound" : "";
    char wdl[40];
    wdl_text(value, wdl, sizeof wdl);
    if (mate != 0) {
        snprintf(text, SCORE_TEXT_SIZE, "mate %d%s%s", mate, bound_word, wdl);
    } else {
        snprintf(text, SCORE_TEXT_SIZE, "cp %d%s%s", value, bound_word, wdl);
    }
}

// Every line of one report carries the search's figures at the moment of the report (time,
// nodes, speed, table fill, tablebase hits), so a GUI may read them from any line; depth,
// seldepth, score, bound and moves are the line's own.
void uci_report_lines(int count) {
    if (root_move_list.count == 0) return;
    double time = search_stats.elapsed * 1000.0;
    double hashfull = hash_full_permille();
    for (int i = 0; i < count && i < root_move_list.count; i++) {
        const root_entry* e = &root_move_list.entries[i];
        if (e->depth == 0) break;
        if (e->bound != BOUND_EXACT && e->bound != BOUND_LOWER && e->bound != BOUND_UPPER) continue;
        char score[SCORE_TEXT_SIZE];
        char pv[PV_TEXT_SIZE];
        int value = e->value, bound = e->bound;
        syzygy_root_score(&value, &bound);
        score_text(value, bound, score);
        pv_text(e->pv, pv);
        uci_send_line("info multipv %d depth %d seldepth %d score %s time %.0f nodes %lld nps %.0f hashfull %.0f "
                      "tbhits %lld pv %s",
                      i + 1, e->depth, e->seldepth, score, time, search_stats.node_count, search_stats.nps, hashfull,
                      search_stats.tbhit_count, pv);
    }
}

void uci_report_best_line() {
    char score[SCORE_TEXT_SIZE];
    char pv[PV_TEXT_SIZE];
    score_text(best_line.value, best_line.bound, score);
    pv_text(best_line.pv, pv);
    uci_send_line("info depth %d seldepth %d score %s time %.0f nodes %lld pv %s", best_line.depth,
                  search_stats.seldepth, score, search_stats.elapsed * 1000.0, search_stats.node_count, pv);
}
