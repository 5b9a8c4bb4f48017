// Move ordering: the values that order moves and the staged move picker of the full-width search.
#ifndef ORLAX_PICKER_H
#define ORLAX_PICKER_H

#include <cstdint>

#include "search/history.h"
#include "types.h"

// The full-width picker's stages, in the order picker_next goes through them.
enum {
    STAGE_LEGAL_EVASIONS = 1,
    STAGE_HASH_MOVE = 2,
    STAGE_GOOD_CAPTURES = 3,
    STAGE_BAD_CAPTURES = 4,
    STAGE_KILLERS = 5,
    STAGE_QUIETS = 6,
    STAGE_END = 10
};

const int ORDER_HASH_MOVE = 32766;
const int ORDER_GOOD_CAPTURE = 4000;
const int ORDER_BAD_CAPTURE = -28000;
const int ORDER_QUIET = -24000;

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
    // When set, orders the quiet stage in place of the history score: the order value of each
    // quiet move (within the 16-bit score range), given quiet_context.
    int (*quiet_order)(const void* quiet_context, int move);
    const void* quiet_context;
    // When set, orders the captures in place of capture_order_value, in the same way.
    int (*capture_order)(const void* capture_context, int move);
    const void* capture_context;
    int bad_count;
    // The side to move's pinned men, found at the first move that needs them.
    bool pinned_known;
    uint64_t pinned;
    move_code bad_captures[MOVE_LIST_CAPACITY];
};

// In check: the legal evasions, ordered; otherwise the stages from the hash move on.
void picker_init(move_picker* picker, const search_history_record* history, board_state* board,
                 const attack_info* checks, int height, int hash_move);
// The next move, legal, in stage order; 0 when the stages are done (and on every later call).
// history_rate holds the quiet move's success rate on the history scale (else the scale).
int picker_next(move_picker* picker);
// Captures and promotions (scored as they are generated), then en passant, in capture order.
void picker_gen_captures(move_list* list, const board_state* board);
// 6 x the captured man's kind less the mover's kind + 5; en passant 5; a promotion without
// capture the new piece's kind - 5.
int capture_order_value(int move, const board_state* board);
// True for a capture that does not lose material in the exchange; only queen promotions are.
bool capture_is_good(int move, const board_state* board);
// The full ordering score: the hash move, good captures, killers, quiets by history, bad captures.
int move_order_score(const search_history_record* history, int move, const board_state* board, int hash_move,
                     int killer_1, int killer_2);
// The stage loop of both pickers: the next move of the current list that the stage's screen
// keeps, else the list of the next stage of the sequence; 0 once the sequence reaches its end
// (and on every later call). The screen and the builder are the picker's own.
template <typename picker_type, bool (*screen)(picker_type*, int), bool (*build)(picker_type*, int)>
inline int picker_run_stages(picker_type* picker, const int* sequence, int end_stage) {
    for (;;) {
        while (picker->position < picker->list.size) {
            int move = picker->list.moves[picker->position++];
            if (screen(picker, move)) return move;
        }
        int stage = sequence[picker->stage_index++];
        if (stage == end_stage || !build(picker, stage)) {
            picker->stage_index--;
            picker->list.size = 0;
            picker->position = 0;
            return 0;
        }
    }
}

// Stable insertion sort by descending score (equal scores keep their order).
void move_list_sort(move_list* list);
// The same order for scores from -64 to 63 (capture order values), without the shifting.
void move_list_sort_small(move_list* list);

#endif
