// Move ordering: the staged move picker, killers and the history tables.
#ifndef ORLAX_PICKER_H
#define ORLAX_PICKER_H

#include <cstdint>

#include "types.h"

enum {
    STAGE_LEGAL_EVASIONS = 1,
    STAGE_HASH_MOVE = 2,
    STAGE_GOOD_CAPTURES = 3,
    STAGE_BAD_CAPTURES = 4,
    STAGE_KILLERS = 5,
    STAGE_QUIETS = 6,
    STAGE_QS_EVASIONS = 7,
    STAGE_QS_CAPTURES = 8,
    STAGE_QS_CHECKS = 9,
    STAGE_END = 10
};

const int HISTORY_SCALE = 16384;
const int ORDER_HASH_MOVE = 32766;
const int ORDER_GOOD_CAPTURE = 4000;
const int ORDER_BAD_CAPTURE = -28000;
const int ORDER_QUIET = -24000;

// Killers by height and the history tables of quiet moves by piece and destination: the
// score orders quiet moves, tried and success give the rate history pruning reads.
struct search_history_record {
    move_code killers[HEIGHT_LIMIT][2];
    uint16_t history_score[768];
    uint16_t history_tried[768];
    uint16_t history_success[768];
};

struct move_picker {
    int height;
    int hash_move;
    int killer_1;
    int killer_2;
    int stage_index;
    int filter;
    int position;
    int history_rate;
    board_state* board;
    const attack_info* checks;
    const search_history_record* history;
    move_list list;
    int bad_count;
    // Quiescence delta pruning: with delta_skip set, a move whose best case
    // (qs_delta_optimistic) is at most delta_floor and that gives no check is left out.
    bool delta_skip;
    int delta_base;
    int delta_floor;
    // For the move just returned under delta_skip: its qs_delta_optimistic value, and true
    // when that was at most delta_floor, so the move was kept because it gives check.
    int delta_value;
    bool delta_checks;
    // The side to move's pinned men, found at the first move that needs them.
    bool pinned_known;
    uint64_t pinned;
    move_code bad_captures[MOVE_LIST_CAPACITY];
};

// Empty killers, zero scores and rates of one success in one try.
void history_reset(search_history_record* history);
void picker_init(move_picker* picker, const search_history_record* history, board_state* board,
                 const attack_info* checks, int height, int hash_move);
int picker_next(move_picker* picker);
void picker_init_quiescence(move_picker* picker, board_state* board, const attack_info* checks, bool with_checks);
int picker_next_quiescence(move_picker* picker);
int history_index(int move, const board_state* board);
bool move_is_tactical(int move, const board_state* board);
int capture_order_value(int move, const board_state* board);
bool capture_is_good(int move, const board_state* board);
int move_order_score(const search_history_record* history, int move, const board_state* board, int hash_move,
                     int killer_1, int killer_2);
void history_record_best(search_history_record* history, const board_state* board, int move, int depth, int height);
void history_record_cutoff(search_history_record* history, const board_state* board, int move,
                           const move_code* searched, int searched_count);
// Stable insertion sort by descending score (equal scores keep their order).
void move_list_sort(move_list* list);
// The same order for scores from -64 to 63 (capture order values), without the shifting.
void move_list_sort_small(move_list* list);

#endif
