/*
 * Hands out the moves of a position one at a time, likely best first, and generates them in stages
 * so that an early cut-off saves the later work. picker_init chooses a stage order: in check it
 * builds and sorts all evasions at once, otherwise it starts at the hash move. picker_next then
 * drives two callbacks, one that fills the picker's single list for a stage and one that screens
 * each move of it. Captures screened out as losing are kept in the picker for the last stage. The
 * board must stand in the same position at every call.
 */
#include "search/picker.h"

#include "board/attack.h"
#include "board/bitboard.h"
#include "board/board.h"
#include "board/legal.h"
#include "board/movegen.h"

// The stage orders, each starting at its named index and ending at STAGE_END. picker_init
// builds the evasions itself, so an evading picker goes on from the stage after them.
static const int SEQUENCE_EVASIONS = 0;
// This must stay the index of the first entry after the evasions' STAGE_END in stage_sequence; an
// added evasion stage would shift it.
static const int SEQUENCE_FULL_WIDTH = 2;
// clang-format off
static const int stage_sequence[] = {
    STAGE_LEGAL_EVASIONS, STAGE_END,  // SEQUENCE_EVASIONS: in check
    STAGE_HASH_MOVE, STAGE_GOOD_CAPTURES, STAGE_KILLERS, STAGE_QUIETS, STAGE_BAD_CAPTURES, STAGE_END,  // SEQUENCE_FULL_WIDTH
};
// clang-format on

int capture_order_value(int move, const board_state* board) {
    // The victim counts first and the mover breaks ties, cheaper movers ahead: victim kind 3 taken
    // by kind 1 gives 18 - 1 + 5 = 22, by kind 2 it gives 21.
    int kind = move & MOVE_FLAGS;
    if (kind == MOVE_EN_PASSANT) return 5;
    int captured = board->cells[square_from_64[move_to64(move)]];
    if (captured != EMPTY) {
        int mover = board->cells[square_from_64[move_from64(move)]];
        return 6 * piece_kind[captured] - piece_kind[mover] + 5;
    }
    // Meant for promotions without capture: bits 12 and 13 are read as the new piece without a
    // check of the move's flags. A capturing promotion has already been valued by its victim.
    return piece_kind[promotion_bits[(move >> 12) & 3] + 1] - 5;
}

// Settles the cheap cases first and leaves the exchange evaluation for what remains. A promotion
// with a piece code other than 3 counts as bad even when it captures; code 3 is good at once with
// a capture and goes to the exchange test without one.
bool capture_is_good(int move, const board_state* board) {
    int kind = move & MOVE_FLAGS;
    if (kind == MOVE_EN_PASSANT) return true;
    int captured = board->cells[square_from_64[move_to64(move)]];
    if (kind == MOVE_PROMOTE) {
        if (((move >> 12) & 3) != 3) return false;
        if (captured != EMPTY) return true;
    } else if (exchange_value[captured] >= exchange_value[board->cells[square_from_64[move_from64(move)]]]) {
        // Only the mover can be lost in return, and the victim is worth at least as much, so no
        // exchange needs to be played out.
        return true;
    }
    return see_not_losing(move, board);
}

// Scores a move for a list that mixes all kinds, as the evasions do. The tests run in order of
// precedence: the hash move wins over everything, and a killer that is a capture in this position
// is scored as a capture, not with the fixed 4 or 3.
int move_order_score(const search_history_record* history, int move, const board_state* board, int hash_move,
                     int killer_1, int killer_2) {
    if (move == hash_move) return ORDER_HASH_MOVE;
    if (move_is_tactical(move, board)) {
        int value = capture_order_value(move, board);
        return capture_is_good(move, board) ? value + ORDER_GOOD_CAPTURE : value + ORDER_BAD_CAPTURE;
    }
    if (move == killer_1) return 4;
    if (move == killer_2) return 3;
    return history->history_score[history_index(move, board)] + ORDER_QUIET;
}

// Insertion sort, highest score first, growing the sorted part from the end of the list. The
// strict comparison makes it stable: scores 3, 5, 3 become 5, 3, 3 with the first 3 still ahead of
// the other, so generation order decides ties.
void move_list_sort(move_list* list) {
    int size = list->size;
    if (size < 2) return;
    for (int i = size - 2; i >= 0; i--) {
        move_code move = list->moves[i];
        int16_t score = list->scores[i];
        int j = i;
        while (j + 1 < size && list->scores[j + 1] > score) {
            list->moves[j] = list->moves[j + 1];
            list->scores[j] = list->scores[j + 1];
            j++;
        }
        list->moves[j] = move;
        list->scores[j] = score;
    }
}

// Eight 16-bit lanes. Comparing two such vectors gives -1 in each lane where the comparison holds
// and 0 elsewhere, which the ranking below counts with.
typedef int16_t sort_lanes __attribute__((vector_size(16)));

// Each move's key puts its score above its place reversed, so the keys are distinct and the
// place of a move in the sorted list is the number of keys above its own. Lanes past the
// list get key 0, below every move's. blocks * 8 lanes hold the list.
template <int blocks>
static inline void move_list_sort_lanes(move_list* list, int size) {
    static const sort_lanes lane_masks[9] = {
        {0, 0, 0, 0, 0, 0, 0, 0},          {-1, 0, 0, 0, 0, 0, 0, 0},         {-1, -1, 0, 0, 0, 0, 0, 0},
        {-1, -1, -1, 0, 0, 0, 0, 0},       {-1, -1, -1, -1, 0, 0, 0, 0},      {-1, -1, -1, -1, -1, 0, 0, 0},
        {-1, -1, -1, -1, -1, -1, 0, 0},    {-1, -1, -1, -1, -1, -1, -1, 0},   {-1, -1, -1, -1, -1, -1, -1, -1}};
    static const sort_lanes places = {255, 254, 253, 252, 251, 250, 249, 248};
    sort_lanes scores[blocks], moves[blocks], keys[blocks], ranks[blocks];
    // Whole blocks are copied whatever the size, so lanes past the list hold leftovers until the
    // mask clears them.
    __builtin_memcpy(scores, list->scores, sizeof scores);
    __builtin_memcpy(moves, list->moves, sizeof moves);
    for (int b = 0; b < blocks; b++) {
        int filled = size - 8 * b;
        // With size 11, block 0 gets 11, cut to 8 lanes, and block 1 gets the remaining 3.
        sort_lanes mask = lane_masks[filled < 0 ? 0 : filled > 8 ? 8 : filled];
        // Scores must lie in -64 to 63 for the key to fit a signed lane without going negative.
        // Score 22 at place 3 gives 86 * 256 + 252 = 22268, and at place 0 it gives 22271, so the
        // earlier of two equals ranks higher.
        keys[b] = ((((scores[b] & mask) + 64) << 8) | (places - (int16_t)(8 * b))) & mask;
        ranks[b] = sort_lanes{};
    }
    int16_t key_values[8 * blocks];
    __builtin_memcpy(key_values, keys, sizeof keys);
    for (int j = 0; j < size; j++) {
        sort_lanes key = sort_lanes{} + key_values[j];
        // Subtracting the -1 of a true comparison adds one to each lane whose key is below key j.
        // Scores 5, 22, 5 have keys 17919, 22270, 17917 and end with ranks 1, 0, 2.
        for (int b = 0; b < blocks; b++) ranks[b] -= key > keys[b];
    }
    int16_t rank_values[8 * blocks], score_values[8 * blocks];
    move_code move_values[8 * blocks];
    __builtin_memcpy(rank_values, ranks, sizeof ranks);
    __builtin_memcpy(score_values, scores, sizeof scores);
    __builtin_memcpy(move_values, moves, sizeof moves);
    // Distinct keys make the ranks a permutation of 0 to size - 1, so each slot is written exactly
    // once. The values come from copies because the list is overwritten in place.
    for (int i = 0; i < size; i++) {
        list->moves[rank_values[i]] = move_values[i];
        list->scores[rank_values[i]] = score_values[i];
    }
}

// Gives the same stable order as move_list_sort, but only for scores within the narrow range the
// lane keys can hold.
void move_list_sort_small(move_list* list) {
    int size = list->size;
    if (size < 2) return;
    if (size <= 8) {
        move_list_sort_lanes<1>(list, size);
    } else if (size <= 16) {
        move_list_sort_lanes<2>(list, size);
    } else {
        move_list_sort(list);
    }
}

void picker_gen_captures(move_list* list, const board_state* board) {
    gen_tactical(list, board);
    int size = list->size;
    gen_en_passant(list, board);
    // The loop scores just the appended en passant moves, with the 5 capture_order_value gives
    // them; the sort relies on gen_tactical for the other scores.
    for (int i = size; i < list->size; i++) list->scores[i] = 5;
    move_list_sort_small(list);
}

// Keeps pointers to the board, checks and history, which must outlive the picker, but copies the
// killers, so later changes to the table do not affect it. The ordering callbacks are cleared
// here, so a caller that wants its own order must set them afterwards.
void picker_init(move_picker* picker, const search_history_record* history, board_state* board,
                 const attack_info* checks, int height, int hash_move) {
    picker->height = height;
    picker->hash_move = hash_move;
    picker->board = board;
    picker->checks = checks;
    picker->history = history;
    picker->killer_1 = history->killers[height][0];
    picker->killer_2 = history->killers[height][1];
    picker->position = 0;
    picker->history_rate = HISTORY_SCALE;
    picker->quiet_order = nullptr;
    picker->quiet_context = nullptr;
    picker->capture_order = nullptr;
    picker->capture_context = nullptr;
    picker->bad_count = 0;
    picker->pinned_known = false;
    if (checks->checker_count != 0) {
        gen_evasions(&picker->list, board, checks, true, false);
        // A single evasion needs no order, so its score is left unset.
        if (picker->list.size >= 2) {
            for (int i = 0; i < picker->list.size; i++) {
                picker->list.scores[i] = (int16_t)move_order_score(history, picker->list.moves[i], board, hash_move,
                                                                   picker->killer_1, picker->killer_2);
            }
            move_list_sort(&picker->list);
        }
        picker->filter = STAGE_LEGAL_EVASIONS;
        // The list is already complete, so the index points at the STAGE_END behind the evasions
        // and nothing is built after them.
        picker->stage_index = SEQUENCE_EVASIONS + 1;
    } else {
        picker->list.size = 0;
        picker->filter = STAGE_END;
        picker->stage_index = SEQUENCE_FULL_WIDTH;
    }
}

// Builds the list of the stage; false for a stage that builds none (the end).
static bool picker_build_stage(move_picker* picker, int stage) {
    board_state* board = picker->board;
    move_list* list = &picker->list;
    list->size = 0;
    picker->position = 0;
    picker->filter = stage;
    switch (stage) {
        case STAGE_HASH_MOVE:
            // Without a hash move the stage stays empty but still returns true, since false would
            // mean the end of all stages.
            if (picker->hash_move != 0) {
                list->moves[0] = (move_code)picker->hash_move;
                list->size = 1;
            }
            return true;
        case STAGE_GOOD_CAPTURES:
            picker_gen_captures(list, board);
            if (picker->capture_order != nullptr && list->size >= 2) {
                for (int i = 0; i < list->size; i++) {
                    list->scores[i] = (int16_t)picker->capture_order(picker->capture_context, list->moves[i]);
                }
                // The general sort is used because a callback's scores need not fit the lane keys;
                // ties keep the order picker_gen_captures left.
                move_list_sort(list);
            }
            picker->bad_count = 0;
            return true;
        case STAGE_BAD_CAPTURES:
            // The captures come back in the order they were set aside. They needed their own array
            // because the killers and quiets have reused the list since.
            for (int i = 0; i < picker->bad_count; i++) list->moves[i] = picker->bad_captures[i];
            list->size = picker->bad_count;
            return true;
        case STAGE_KILLERS:
            if (picker->killer_1 != 0) list->moves[list->size++] = (move_code)picker->killer_1;
            if (picker->killer_2 != 0) list->moves[list->size++] = (move_code)picker->killer_2;
            return true;
        case STAGE_QUIETS:
            gen_quiet(list, board);
            gen_castling(list, board);
            if (picker->quiet_order != nullptr) {
                for (int i = 0; i < list->size; i++) {
                    list->scores[i] = (int16_t)picker->quiet_order(picker->quiet_context, list->moves[i]);
                }
                move_list_sort(list);
            } else if (list->size >= 2) {
                // Moves without history share the lowest score, so they end the sorted list in
                // the order they came: only the others need sorting.
                move_code unscored[MOVE_LIST_CAPACITY];
                int unscored_count = 0;
                int size = list->size;
                int kept = 0;
                for (int i = 0; i < size; i++) {
                    move_code move = list->moves[i];
                    int score = picker->history->history_score[history_index(move, board)];
                    if (score == 0) {
                        unscored[unscored_count++] = move;
                    } else {
                        // kept never passes i, so packing the scored moves to the front overwrites
                        // no move still to be read.
                        list->moves[kept] = move;
                        list->scores[kept] = (int16_t)(score + ORDER_QUIET);
                        kept++;
                    }
                }
                // The size is lowered for the sort alone. History scores 0, 7, 0, 9 are packed to
                // 7, 9, sorted to 9, 7, and the two unscored moves then follow in their old order.
                list->size = kept;
                move_list_sort(list);
                list->size = size;
                for (int i = 0; i < unscored_count; i++) {
                    list->moves[kept + i] = unscored[i];
                    list->scores[kept + i] = (int16_t)ORDER_QUIET;
                }
            }
            return true;
        default:
            return false;
    }
}

// Finds the pinned men at the first quiet move and reuses them for the rest, so a node cut off
// earlier never pays for them. The shortcut holds only when not in check, which is when the quiet
// stage runs.
static bool picker_keeps_king_safe(move_picker* picker, int move) {
    if (!picker->pinned_known) {
        picker->pinned = pinned_men(picker->board);
        picker->pinned_known = true;
    }
    // A quiet move (no castling here) of a man that is not pinned, nor the king, is safe.
    board_state* board = picker->board;
    int from64 = move_from64(move);
    if ((picker->pinned & square_bit(from64)) == 0 &&
        square_from_64[from64] != board->piece_list[board->side_to_move][0] && (move & MOVE_FLAGS) != MOVE_CASTLE)
        return true;
    return move_keeps_king_safe_pinned(move, board, picker->pinned);
}

// Applies the current stage's screening; true when the move is to be returned. Only a quiet
// move has a rate of its own.
static inline bool picker_screen(move_picker* picker, int move) {
    board_state* board = picker->board;
    picker->history_rate = HISTORY_SCALE;
    switch (picker->filter) {
        case STAGE_LEGAL_EVASIONS:
            return true;
        case STAGE_HASH_MOVE:
            // A stored move may stem from another position, so it must first prove playable here;
            // only then is the king's safety tested.
            return move_is_pseudo_legal_stored(move, board, false) && move_keeps_king_safe(move, board);
        case STAGE_GOOD_CAPTURES:
            // The hash move had its turn in the first stage and would otherwise be searched twice.
            // It is also kept out of the bad captures this way.
            if (move == picker->hash_move) return false;
            if (capture_is_good(move, board)) return move_keeps_king_safe_quick(move, board);
            // Set aside without a king safety test, which waits until the move comes up again in
            // STAGE_BAD_CAPTURES and is skipped if the search stops before.
            picker->bad_captures[picker->bad_count++] = (move_code)move;
            return false;
        case STAGE_BAD_CAPTURES:
            return move_keeps_king_safe_quick(move, board);
        case STAGE_KILLERS:
            if (move == picker->hash_move) return false;
            return move_is_pseudo_legal_stored(move, board, true) && move_keeps_king_safe(move, board);
        case STAGE_QUIETS: {
            if (move == picker->hash_move || move == picker->killer_1 || move == picker->killer_2) return false;
            if (!picker_keeps_king_safe(picker, move)) return false;
            int index = history_index(move, board);
            // Multiplying before dividing keeps the fraction: 3 successes in 4 tries give three
            // quarters of HISTORY_SCALE. The tried count must be above zero.
            picker->history_rate =
                picker->history->history_success[index] * HISTORY_SCALE / picker->history->history_tried[index];
            return true;
        }
        default:
            return false;
    }
}

int picker_next(move_picker* picker) {
    return picker_run_stages<move_picker, picker_screen, picker_build_stage>(picker, stage_sequence, STAGE_END);
}
