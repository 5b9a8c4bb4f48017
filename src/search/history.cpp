/*
 * Keeps statistics on quiet moves in a record the caller owns; both recording functions drop
 * tactical moves first. Best moves feed the killers and scores, cut-offs feed the try and success
 * counts, and both paths share one table index. That index reads the moving man from the board, so
 * the moves must not yet have been made on it.
 */
#include "search/history.h"

#include "board/board.h"

void history_reset(search_history_record* history) {
    for (int h = 0; h < HEIGHT_LIMIT; h++) history->killers[h][0] = history->killers[h][1] = 0;
    for (int i = 0; i < HISTORY_SIZE; i++) {
        history->history_score[i] = 0;
        // Starting both counts at 1 keeps the rate's divisor above zero.
        history->history_tried[i] = 1;
        history->history_success[i] = 1;
    }
}

int history_index(int move, const board_state* board) {
    int from = square_from_64[move_from64(move)];
    int to64 = move_to64(move);
    if ((move & MOVE_FLAGS) == MOVE_CASTLE) {
        int king_to, rook_to;
        castle_destinations(from, square_from_64[to64], &king_to, &rook_to);
        to64 = square_to_64[king_to];
    }
    // Piece index 2 going to square 10 gives 2 * 64 + 10 = 138.
    return piece_index[board->cells[from]] * 64 + to64;
}

void history_record_best(search_history_record* history, const board_state* board, int move, int depth, int height) {
    if (move_is_tactical(move, board)) return;
    move_code(&killers)[HEIGHT_LIMIT][2] = history->killers;
    uint16_t* history_score = history->history_score;
    // Skipping a move that is already first keeps the second slot from becoming its duplicate.
    if (move != killers[height][0]) {
        killers[height][1] = killers[height][0];
        killers[height][0] = (move_code)move;
    }
    int index = history_index(move, board);
    int value = history_score[index] + depth * depth;
    history_score[index] = (uint16_t)value;
    if (value >= HISTORY_SCALE) {
        // The whole table halves, so the moves keep their relative order; rounding up keeps a
        // score of 1 from falling to 0.
        for (int i = 0; i < HISTORY_SIZE; i++) history_score[i] = (uint16_t)((history_score[i] + 1) / 2);
    }
}

// One more try of the entry, a success or not; both counts halve before they reach the scale.
static inline void history_count(search_history_record* history, int index, bool success) {
    uint16_t* history_tried = history->history_tried;
    uint16_t* history_success = history->history_success;
    int tried = history_tried[index] + 1;
    int succeeded = history_success[index] + (success ? 1 : 0);
    // A 16384th try becomes 8192; halving the successes with the same rounding keeps them between
    // 1 and the tries.
    if (tried >= HISTORY_SCALE) {
        tried = (tried + 1) / 2;
        succeeded = (succeeded + 1) / 2;
    }
    history_tried[index] = (uint16_t)tried;
    history_success[index] = (uint16_t)succeeded;
}

void history_record_cutoff(search_history_record* history, const board_state* board, int move,
                           const move_code* searched, int searched_count) {
    if (move_is_tactical(move, board)) return;
    for (int i = 0; i < searched_count; i++) {
        if (!move_is_tactical(searched[i], board)) history_count(history, history_index(searched[i], board), false);
    }
    history_count(history, history_index(move, board), true);
}
