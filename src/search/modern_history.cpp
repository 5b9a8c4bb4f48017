#include "search/modern_history.h"

#include <cstring>

#include "board/bitboard.h"
#include "board/board.h"
#include "search/modern.h"
#include "search/picker.h"

namespace {

// The bonus of a cut-off at the depth, growing with it up to a cap: linearly with
// MODERN_HISTORY_LINEAR, else with its square.
int history_bonus(int depth) {
    int bonus = modern_step(MODERN_HISTORY_LINEAR) ? 200 * depth - 80 : 32 * depth * depth + 64 * depth;
    return bonus < 2400 ? bonus : 2400;
}

// Moves the entry toward the bound of the bonus's sign, less the closer it already is.
inline void history_apply(int16_t* entry, int bonus) {
    int value = *entry;
    int magnitude = bonus < 0 ? -bonus : bonus;
    value += bonus - value * magnitude / MODERN_HISTORY_MAX;
    *entry = (int16_t)value;
}

void history_update(const modern_history_view* view, int move, int bonus) {
    modern_history_record* history = view->history;
    history_apply(&history->quiet[view->side][move_from64(move)][move_to64(move)], bonus);
    int index = history_index(move, view->board);
    if (view->before_1 >= 0) history_apply(&history->continuation[view->before_1][index], bonus);
    if (view->before_2 >= 0) history_apply(&history->continuation[view->before_2][index], bonus);
    if (view->before_4 >= 0) history_apply(&history->continuation[view->before_4][index], bonus);
}

// The capture table's entry of a capture or promotion.
int16_t* capture_entry(const modern_history_view* view, int move) {
    const board_state* board = view->board;
    int captured = (move & MOVE_FLAGS) == MOVE_EN_PASSANT ? 1 : piece_kind[board->cells[square_from_64[move_to64(move)]]] + 1;
    return &view->history->capture[history_index(move, board)][captured];
}

}  // namespace

void modern_history_reset(modern_history_record* history) { memset(history, 0, sizeof *history); }

namespace {

template <size_t N>
void halve(int16_t (&values)[N]) {
    for (int16_t& v : values) v = (int16_t)(v / 2);
}

template <size_t N, size_t M>
void halve(int16_t (&values)[N][M]) {
    for (auto& row : values) halve(row);
}

}  // namespace

void modern_history_begin(modern_history_record* history, bool fresh) {
    if (fresh) {
        modern_history_reset(history);
        return;
    }
    if (!modern_step(MODERN_HISTORY_KEEP)) {
        // The corrections describe the game's positions, not this search's moves.
        memset(history->quiet, 0, sizeof history->quiet);
        memset(history->continuation, 0, sizeof history->continuation);
        memset(history->counter, 0, sizeof history->counter);
        memset(history->capture, 0, sizeof history->capture);
        return;
    }
    for (auto& side : history->quiet) halve(side);
    halve(history->continuation);
    halve(history->capture);
}

modern_history_view modern_history_at(modern_history_record* history, const board_state* board, int before_1,
                                      int before_2, int before_4) {
    modern_history_view view;
    view.history = history;
    view.board = board;
    view.side = board->side_to_move;
    view.before_1 = before_1;
    view.before_2 = before_2;
    view.before_4 = modern_step(MODERN_CONTINUATION_4) ? before_4 : -1;
    view.counter = before_1 >= 0 ? history->counter[before_1] : 0;
    view.threat_pawn = 0;
    view.threat_minor = 0;
    view.threat_rook = 0;
    view.check_knight = 0;
    view.check_bishop = 0;
    view.check_rook = 0;
    return view;
}

void modern_history_threats(modern_history_view* view) {
    const board_state* board = view->board;
    int opp = view->side ^ 1;
    uint64_t pawns = board->pawn_bits[opp];
    uint64_t by_pawn = opp == WHITE ? ((pawns << 7) & ~FILE_H_BITS) | ((pawns << 9) & ~FILE_A_BITS)
                                    : ((pawns >> 7) & ~FILE_A_BITS) | ((pawns >> 9) & ~FILE_H_BITS);
    uint64_t occupied = board->men_bits[WHITE] | board->men_bits[BLACK];
    uint64_t by_minor = 0, by_rook = 0;
    for (int i = 1; i < board->piece_list_len[opp]; i++) {
        int square = board->piece_list[opp][i];
        int code = board->cells[square];
        int lines = code & (BIT_DIAGONAL | BIT_STRAIGHT);
        // A queen is no lesser man to any piece the order protects.
        if (lines == (BIT_DIAGONAL | BIT_STRAIGHT)) continue;
        uint64_t attacks = man_attack_bits(code, square_to_64[square], occupied);
        if (lines == BIT_STRAIGHT) by_rook |= attacks;
        else by_minor |= attacks;
    }
    int king = square_to_64[board->piece_list[opp][0]];
    view->check_knight = knight_attack_bits[king];
    view->check_bishop = bishop_attacks(king, occupied);
    view->check_rook = rook_attacks(king, occupied);
    view->threat_pawn = by_pawn;
    view->threat_minor = by_pawn | by_minor;
    view->threat_rook = by_pawn | by_minor | by_rook;
}

int modern_history_value(const modern_history_view* view, int move) {
    const modern_history_record* history = view->history;
    int value = history->quiet[view->side][move_from64(move)][move_to64(move)];
    int index = history_index(move, view->board);
    if (view->before_1 >= 0) value += history->continuation[view->before_1][index];
    if (view->before_2 >= 0) value += history->continuation[view->before_2][index];
    if (view->before_4 >= 0) value += history->continuation[view->before_4][index];
    return value;
}

int modern_capture_order(const void* context, int move) {
    const modern_history_view* view = (const modern_history_view*)context;
    // Order values below 32 and histories within +-16384 stay within the 16-bit scores.
    return 256 * capture_order_value(move, view->board) + *capture_entry(view, move) / 8;
}

void modern_capture_cutoff(const modern_history_view* view, int best_move, int depth, const move_code* tried,
                           int tried_count) {
    int bonus = history_bonus(depth);
    for (int i = 0; i < tried_count; i++) history_apply(capture_entry(view, tried[i]), tried[i] == best_move ? bonus : -bonus);
}

namespace {

// The order bonus of a queen, a rook and a minor piece that leaves a threatened square.
const int THREAT_QUEEN_BONUS = 6000;
const int THREAT_ROOK_BONUS = 3000;
const int THREAT_MINOR_BONUS = 2000;
// The order bonus of a quiet move that checks from its destination square.
const int CHECK_ORDER_BONUS = 3000;
const int ORDER_VALUE_LIMIT = 32000;

// What the man moving from one square to another gains in the quiet order by the threats.
int threat_order_bonus(const modern_history_view* view, int move) {
    int code = view->board->cells[square_from_64[move_from64(move)]];
    uint64_t threats, from = square_bit(move_from64(move)), to = square_bit(move_to64(move));
    int bonus;
    int lines = code & (BIT_DIAGONAL | BIT_STRAIGHT);
    if (lines == (BIT_DIAGONAL | BIT_STRAIGHT)) {
        threats = view->threat_rook;
        bonus = THREAT_QUEEN_BONUS;
    } else if (lines == BIT_STRAIGHT) {
        threats = view->threat_minor;
        bonus = THREAT_ROOK_BONUS;
    } else if (lines == BIT_DIAGONAL || (code & BIT_KNIGHT)) {
        threats = view->threat_pawn;
        bonus = THREAT_MINOR_BONUS;
    } else {
        return 0;
    }
    bool leaves = (threats & from) != 0, enters = (threats & to) != 0;
    int value = leaves == enters ? 0 : leaves ? bonus : -bonus;
    if (modern_step(MODERN_CHECK_ORDER)) {
        uint64_t checks = (code & BIT_KNIGHT ? view->check_knight : 0) | (code & BIT_DIAGONAL ? view->check_bishop : 0) |
                          (code & BIT_STRAIGHT ? view->check_rook : 0);
        if (checks & to) value += CHECK_ORDER_BONUS;
    }
    return value;
}

}  // namespace

int modern_quiet_order(const void* context, int move) {
    const modern_history_view* view = (const modern_history_view*)context;
    // Three values of at most 16384 each: a quarter of their sum fits the 16-bit scores; four
    // (MODERN_CONTINUATION_4) three sixteenths of theirs.
    int sum = modern_history_value(view, move);
    int value = modern_step(MODERN_CONTINUATION_4) ? sum * 3 / 16 : sum / 4;
    if (move == view->counter) value += MODERN_HISTORY_MAX;
    if (modern_step(MODERN_THREAT_ORDER)) {
        value += threat_order_bonus(view, move);
        if (value > ORDER_VALUE_LIMIT) value = ORDER_VALUE_LIMIT;
        if (value < -ORDER_VALUE_LIMIT) value = -ORDER_VALUE_LIMIT;
    }
    return value;
}

void modern_history_cutoff(const modern_history_view* view, int move, int depth, const move_code* tried,
                           int tried_count) {
    int bonus = history_bonus(depth);
    history_update(view, move, bonus);
    for (int i = 0; i < tried_count; i++) {
        if (tried[i] != move) history_update(view, tried[i], -bonus);
    }
    if (view->before_1 >= 0) view->history->counter[view->before_1] = (move_code)move;
}

namespace {

// The node's correction entries (read-only or writable with the record): the pawns' first, then
// White's and Black's other men, the material's, and the two moves' where moves_slot names one.
// Returns how many.
template <typename Record, typename Entry>
int correction_entries(Record* history, const board_state* board, int moves_slot, Entry** entries) {
    int side = board->side_to_move;
    int count = 0;
    entries[count++] = &history->correction[side][modern_correction_slot(board)];
    if (modern_step(MODERN_CORRECTION_PIECES)) {
        for (int c = 0; c < 2; c++) {
            entries[count++] = &history->correction_pieces[side][c][modern_correction_pieces_slot(board, c)];
        }
        if (modern_step(MODERN_CORRECTION_MATERIAL)) {
            entries[count++] = &history->correction_material[side][modern_correction_material_slot(board)];
        }
    }
    if (moves_slot >= 0) entries[count++] = &history->correction_moves[side][moves_slot];
    return count;
}

template <typename Entry>
int entries_sum(Entry* const* entries, int count) {
    int sum = 0;
    for (int i = 0; i < count; i++) sum += *entries[i];
    return sum;
}

}  // namespace

int modern_correction(const modern_history_record* history, const board_state* board, int moves_slot) {
    const int32_t* entries[CORRECTION_TABLES];
    int count = correction_entries(history, board, moves_slot, entries);
    return entries_sum(entries, count) / CORRECTION_GRAIN;
}

namespace {

// A learning node's weight in the running averages, in 1/1024: this much per ply of its depth
// and one more, up to the cap.
const int CORRECTION_WEIGHT_PER_PLY = 2;
const int CORRECTION_WEIGHT_MAX = 32;

}  // namespace

void modern_correction_update(modern_history_record* history, const board_state* board, int depth, int diff,
                              int moves_slot) {
    const int limit = CORRECTION_LIMIT * CORRECTION_GRAIN;
    int weight = CORRECTION_WEIGHT_PER_PLY * (depth + 1);
    if (weight > CORRECTION_WEIGHT_MAX) weight = CORRECTION_WEIGHT_MAX;
    int32_t* entries[CORRECTION_TABLES];
    int count = correction_entries(history, board, moves_slot, entries);
    // Each entry moves toward what would have made the sum right, within its bound.
    int error = diff * CORRECTION_GRAIN - entries_sum(entries, count);
    for (int i = 0; i < count; i++) {
        int target = *entries[i] + error;
        if (target > limit) target = limit;
        if (target < -limit) target = -limit;
        *entries[i] = (*entries[i] * (1024 - weight) + target * weight) / 1024;
    }
}
