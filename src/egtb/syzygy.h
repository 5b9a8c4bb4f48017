// Syzygy win-draw-loss and distance-to-zero tables, read through the fathom probing library:
// loading from "SyzygyPath", the probe at search nodes and the filter of the root moves.
#ifndef ORLAX_SYZYGY_H
#define ORLAX_SYZYGY_H

#include <string>
#include <vector>

#include "types.h"

enum { SYZYGY_NONE = 0, SYZYGY_LOSS = 1, SYZYGY_DRAW = 2, SYZYGY_WIN = 3 };

// What one search uses (a part of the search's shared record): set from the options at the
// root, read-only below it (the node probe may run on several threads).
struct syzygy_search_record {
    int probe_men;    // largest number of men probed; 0 when nothing is probed
    int probe_depth;  // smallest remaining depth probed at a node
    bool rule50;      // wins and losses beyond the fifty-move rule count as draws
    int root_verdict; // the tables' result for the root position, SYZYGY_NONE when not in them
    int root_draw;    // the draw value at the root
};

// Largest number of men of the loaded win-draw-loss tables; 0 when none are loaded.
extern int syzygy_max_men;

// Loads the tables of "SyzygyPath" (replacing any loaded before); the default loads nothing.
// What was found and what was refused is left in syzygy_load_report, one line each.
void syzygy_load();
extern std::vector<std::string> syzygy_load_report;

// The men on the board, kings included.
inline int syzygy_men(const board_state* board) {
    return board->piece_list_len[WHITE] + board->piece_list_len[BLACK] + board->pawn_list_len[WHITE] +
           board->pawn_list_len[BLACK];
}

// True when a search node of this depth may be probed: few enough men, the fifty-move
// counter just reset and no castling rights.
inline bool syzygy_node_eligible(const syzygy_search_record* tables, const board_state* board, int depth) {
    return tables->probe_men != 0 && depth >= tables->probe_depth && board->halfmove_clock == 0 &&
           board->castle_rights == 0 && syzygy_men(board) <= tables->probe_men;
}

// The win-draw-loss probe of an eligible node: true when the tables answer, with the score
// for the side to move, node-relative (a win SCORE_TB_WIN, a loss -SCORE_TB_WIN, a draw the
// draw value). Safe to call from several threads at once.
bool syzygy_probe_node(const syzygy_search_record* tables, const board_state* board, int* score);

// Reads the per-search options into the record and, when the root position is in the tables, keeps only
// the moves of the list that preserve the tables' result (by distance to zeroing and the
// fifty-move counter, or by win-draw-loss alone without distance tables). Main thread only.
void syzygy_root_filter(syzygy_search_record* tables, board_state* board, move_list* moves);

// The score to report for a root move: the tables' verdict when the search did not
// prove more (a mate), with the bound it carries.
void syzygy_root_score(const syzygy_search_record* tables, int* value, int* bound);

#endif
