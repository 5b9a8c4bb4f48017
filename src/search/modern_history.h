// The Modern search's move history: quiet moves by side, origin and destination, by the move
// one and two plies before (continuation histories), the counter-move of each move, and
// captures by moving man, destination and captured kind.
#ifndef ORLAX_MODERN_HISTORY_H
#define ORLAX_MODERN_HISTORY_H

#include <cstdint>

#include "search/history.h"
#include "search/modern.h"
#include "types.h"

// Every history value stays within +-MODERN_HISTORY_MAX.
const int MODERN_HISTORY_MAX = 16384;

// The correction table's entries per side (a power of two) and its fixed-point grain.
const int CORRECTION_SIZE = 16384;
const int CORRECTION_GRAIN = 256;
// No correction table's entry goes beyond this many centipawns.
const int CORRECTION_LIMIT = 64;
// The correction tables a node reads at most: pawns, each side's men, material, the two moves
// before it.
const int CORRECTION_TABLES = 5;

struct modern_history_record {
    int16_t quiet[2][64][64];
    // By the earlier move's history index (man and destination), then this move's.
    int16_t continuation[HISTORY_SIZE][HISTORY_SIZE];
    // The quiet move that last refuted each move (by its history index).
    move_code counter[HISTORY_SIZE];
    // Captures and promotions by the mover's history index, then the captured kind (0 for
    // none, 1 pawn .. 6).
    int16_t capture[HISTORY_SIZE][8];
    // The static value's correction by pawn structure and side to move, in 1/CORRECTION_GRAIN
    // of a centipawn: a running average of what searches found against the static value.
    int32_t correction[2][CORRECTION_SIZE];
    // The same by side to move and each side's men other than pawns (king included): a table
    // for White's and one for Black's, fitted jointly with the pawns' one.
    int32_t correction_pieces[2][2][CORRECTION_SIZE];
    // And by side to move and material (the kinds and numbers of men on the board), fitted jointly
    // with the others.
    int32_t correction_material[2][CORRECTION_SIZE];
    // And by side to move and the two moves before the node (their history indices, hashed),
    // fitted jointly with the others where the node knows both moves.
    int32_t correction_moves[2][CORRECTION_SIZE];
};

// What ordering and updating a node's quiet moves read: the tables and the moves one and two
// plies back (history indices, -1 for none or a null move).
struct modern_history_view {
    modern_history_record* history;
    const board_state* board;
    int side;
    int before_1;
    int before_2;
    // With MODERN_CONTINUATION_4 the side's own move two of its moves back, else -1.
    int before_4;
    int counter;
    // With MODERN_THREAT_ORDER the squares the opponent's pawns attack, then those its pawns or
    // minor pieces attack, then those its pawns, minors or rooks attack; else empty.
    uint64_t threat_pawn;
    uint64_t threat_minor;
    uint64_t threat_rook;
    // With MODERN_THREAT_ORDER the squares from which a knight, a bishop and a rook of the side to
    // move would check the opponent's king (a queen: the bishop's and the rook's); else empty.
    uint64_t check_knight;
    uint64_t check_bishop;
    uint64_t check_rook;
};

// Zero tables, no counter-moves.
void modern_history_reset(modern_history_record* history);
// Before a search of the same game: the history of the last searches is kept at half weight
// (the counter moves whole) or, without MODERN_HISTORY_KEEP, emptied but for the corrections;
// a fresh table (a new game, a cleared table) empties all of it.
void modern_history_begin(modern_history_record* history, bool fresh);
// The view of a node with the given moves one, two and (MODERN_CONTINUATION_4) four plies back.
modern_history_view modern_history_at(modern_history_record* history, const board_state* board, int before_1,
                                      int before_2, int before_4 = -1);
// Fills the view's threats: the squares the opponent of the side to move attacks with its pawns,
// its minor pieces and its rooks; and the squares from which a knight, a bishop or a rook of the
// side to move would check the opponent's king.
void modern_history_threats(modern_history_view* view);
// The quiet move's history: its own value and its continuation values, summed.
int modern_history_value(const modern_history_view* view, int move);
// The order value of a quiet move for the picker (a move_picker quiet_order function):
// the counter-move first, then by history; with the view's threats, a piece that leaves a
// square a lesser man attacks for one it does not ranks higher, one that steps onto such a
// square lower, and (MODERN_CHECK_ORDER) a piece that checks from its destination higher.
int modern_quiet_order(const void* view, int move);
// A quiet move's cut-off at the depth: a bonus for it, a malus for the quiet moves tried
// before it, and it becomes the counter-move of the move before.
void modern_history_cutoff(const modern_history_view* view, int move, int depth, const move_code* tried,
                           int tried_count);

// The order value of a capture or promotion for the picker (a move_picker capture_order
// function): the captured and capturing kinds first, then the capture history.
int modern_capture_order(const void* view, int move);
// The captures searched at a node that cut off: a bonus for the best move when it is one,
// a malus for the others.
void modern_capture_cutoff(const modern_history_view* view, int best_move, int depth, const move_code* tried,
                           int tried_count);

// The correction table's slot of the board's pawns.
inline int modern_correction_slot(const board_state* board) { return (int)(board->key_pawns & (CORRECTION_SIZE - 1)); }
// The correction table's slot of one side's men other than pawns.
inline int modern_correction_pieces_slot(const board_state* board, int colour) {
    return (int)(board->key_men[colour] & (CORRECTION_SIZE - 1));
}
// The correction table's slot of the board's material.
inline int modern_correction_material_slot(const board_state* board) {
    return (int)(board->key_material & (CORRECTION_SIZE - 1));
}
// The correction of the side to move's static value for the board's pawns (and, with
// MODERN_CORRECTION_PIECES, its other men; with MODERN_CORRECTION_MATERIAL, its material), in
// centipawns.
// moves_slot is the slot of the two moves before the node (modern_correction_moves_slot), -1 for
// none.
int modern_correction(const modern_history_record* history, const board_state* board, int moves_slot = -1);
// The evaluation corrected for the board's pawns, men and material (and the two moves of
// moves_slot); known wins and losses (beyond 10000) stay as they are and no corrected value
// crosses into them.
inline int modern_eval_corrected(const modern_history_record* history, const board_state* board, int eval,
                                 int moves_slot = -1) {
    const int known = 10000;
    if (eval >= known || eval <= -known) return eval;
    int v = eval + modern_correction(history, board, moves_slot);
    return v < known ? (v > -known ? v : -known + 1) : known - 1;
}
// A search of the depth found the node worth diff centipawns more than its uncorrected static
// value: the entry moves toward diff, the more the deeper the search.
void modern_correction_update(modern_history_record* history, const board_state* board, int depth, int diff,
                              int moves_slot = -1);
// The correction table's slot of the two moves before a node (history indices, -1 for none or a
// null move); -1 when either is unknown or MODERN_CORRECTION_MOVES is not played.
inline int modern_correction_moves_slot(int before_1, int before_2) {
    if (!modern_step(MODERN_CORRECTION_MOVES) || before_1 < 0 || before_2 < 0) return -1;
    uint32_t pair = (uint32_t)(before_2 * HISTORY_SIZE + before_1) * 2654435761u;
    return (int)(pair >> 18);
}

#endif
