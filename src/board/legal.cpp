#include "board/legal.h"

#include "board/attack.h"
#include "board/bitboard.h"
#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"

int exchange_value[256];

bool move_is_pseudo_legal(int move, board_state* board) {
    move_list list;
    list.size = 0;
    gen_pseudo(&list, board);
    gen_en_passant(&list, board);
    gen_castling(&list, board);
    for (int i = 0; i < list.size; i++) {
        if (list.moves[i] == move) return true;
    }
    return false;
}

// The common moves by their geometry; special kinds by the generators.
bool move_is_pseudo_legal_stored(int move, board_state* board, bool killer) {
    int kind = move & MOVE_FLAGS;
    if (kind != 0) {
        if (killer && kind != MOVE_CASTLE) return false;
        return move_is_pseudo_legal(move, board);
    }
    int me = board->side_to_move;
    int from = square_from_64[move_from64(move)];
    int to = square_from_64[move_to64(move)];
    int piece = board->cells[from];
    if ((piece & (me + 1)) == 0) return false;
    int target = board->cells[to];
    if (target & (me + 1)) return false;
    if (killer && target != EMPTY) return false;
    if (piece & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) {
        if (on_back_rank[to]) return false;
        int f = pawn_step[me];
        if (target != EMPTY) return to - from == f + 1 || to - from == f - 1;
        if (to - from == f) return true;
        return to - from == 2 * f && relative_rank(from, me) == RELATIVE_RANK_2 && board->cells[from + f] == EMPTY;
    }
    if ((delta_mask(to - from) & piece) == 0) return false;
    int step = delta_step_any(to - from);
    for (int x = from + step; x != to; x += step) {
        if (board->cells[x] != EMPTY) return false;
    }
    return true;
}

// The 16x16 square of the first man met from the square along the line step, or 0 (an
// off-board cell) when the line reaches the edge first.
static inline int first_man_along(const board_state* board, int square, int step) {
    uint64_t men = ray_bits[step + 17][square_to_64[square]] & (board->men_bits[WHITE] | board->men_bits[BLACK]);
    if (men == 0) return 0;
    return square_from_64[step > 0 ? __builtin_ctzll(men) : 63 - __builtin_clzll(men)];
}

bool move_keeps_king_safe(int move, board_state* board) {
    int kind = move & MOVE_FLAGS;
    // Step 1. Castling and en passant, by making the move
    if (kind == MOVE_CASTLE || kind == MOVE_EN_PASSANT) {
        undo_record undo;
        board_make_move(board, move, &undo);
        bool legal = board_position_legal(board);
        board_unmake_move(board, move, &undo);
        return legal;
    }
    int me = board->side_to_move;
    int opp = me ^ 1;
    int k = board->piece_list[me][0];
    int from = square_from_64[move_from64(move)];
    int to = square_from_64[move_to64(move)];
    // Step 2. King moves
    if (from == k) return !square_attacked(board, to, opp);
    // Step 3. Pins
    int t = delta_step_line(k - from);
    if (t == 0) return true;
    uint64_t occupied = board->men_bits[WHITE] | board->men_bits[BLACK];
    if (between_bits[square_to_64[from]][square_to_64[k]] & occupied) return true;
    // Nothing stands between the man and its king: it is pinned by the first man behind it
    // when that is an enemy slider moving along the line.
    int code = board->cells[first_man_along(board, from, -t)];
    if ((code & (opp + 1)) && (code & step_mask(t))) return delta_step_line(k - to) == t;
    return true;
}

uint64_t pinned_men(const board_state* board) {
    int me = board->side_to_move;
    int k = board->piece_list[me][0];
    int k64 = square_to_64[k];
    uint64_t occupied = board->men_bits[WHITE] | board->men_bits[BLACK];
    uint64_t pinned = 0;
    for (const int* p = board->piece_list[me ^ 1] + 1; *p != 0; p++) {
        int s = *p;
        int code = board->cells[s];
        if ((code & (BIT_DIAGONAL | BIT_STRAIGHT)) == 0 || (delta_mask(k - s) & code) == 0) continue;
        uint64_t between = between_bits[square_to_64[s]][k64] & occupied;
        if (between != 0 && (between & (between - 1)) == 0 && (between & board->men_bits[me])) pinned |= between;
    }
    return pinned;
}

bool move_keeps_king_safe_pinned(int move, board_state* board, uint64_t pinned) {
    int kind = move & MOVE_FLAGS;
    if (kind == MOVE_CASTLE || kind == MOVE_EN_PASSANT) return move_keeps_king_safe(move, board);
    int me = board->side_to_move;
    int k = board->piece_list[me][0];
    int from = square_from_64[move_from64(move)];
    int to = square_from_64[move_to64(move)];
    if (from == k) return !square_attacked(board, to, me ^ 1);
    if ((pinned & square_bit(move_from64(move))) == 0) return true;
    return delta_step_line(k - to) == delta_step_line(k - from);
}

// Exchange attacker list: squares in descending order of their piece codes.
struct see_list {
    int count;
    int squares[16];
};

static inline void see_insert(see_list* list, const board_state* board, int square) {
    int code = board->cells[square];
    int i = list->count;
    if (i >= 16) return;
    while (i > 0 && board->cells[list->squares[i - 1]] < code) {
        list->squares[i] = list->squares[i - 1];
        i--;
    }
    list->squares[i] = square;
    list->count++;
}

// Inserts the first man beyond 'from' (away from 'to') when it slides along that line.
static inline void see_xray(see_list lists[2], const board_state* board, int from, int step) {
    int x = from - step;
    while (board->cells[x] == EMPTY) x -= step;
    int code = board->cells[x];
    if (code & step_mask(step)) see_insert(&lists[piece_colour(code)], board, x);
}

// Inlined into both forms of the exchange (the compiler left it out of line once there were two).
__attribute__((always_inline)) static inline void see_collect(see_list* list, const board_state* board, int colour, int to) {
    // A man that moves the right way reaches 'to' when it stands in the set of squares seen
    // from 'to' along open lines or a knight's jump away.
    int to64 = square_to_64[to];
    uint64_t occupied = board->men_bits[WHITE] | board->men_bits[BLACK];
    uint64_t seen = lines_and_jumps(to64, occupied) & board->men_bits[colour] & ~board->pawn_bits[colour];
    // The attackers go in in piece-list order: mark their list slots, then take them lowest first.
    unsigned slots = 0;
    for (; seen != 0; seen &= seen - 1) {
        int s = square_from_64[__builtin_ctzll(seen)];
        if (delta_mask(to - s) & board->cells[s]) slots |= 1u << board->list_slot[s];
    }
    for (; slots != 0; slots &= slots - 1) see_insert(list, board, board->piece_list[colour][__builtin_ctz(slots)]);
    int behind = to - pawn_step[colour];
    if (board->cells[behind + 1] == pawn_code[colour]) see_insert(list, board, behind + 1);
    if (board->cells[behind - 1] == pawn_code[colour]) see_insert(list, board, behind - 1);
}

static int see_recapture(see_list lists[2], const board_state* board, int colour, int to, int value) {
    see_list* list = &lists[colour];
    if (list->count == 0) return 0;
    int s = list->squares[--list->count];
    int t = delta_step_line(to - s);
    if (t != 0) see_xray(lists, board, s, t);
    if (value == 10000) return 10000;
    int u = exchange_value[board->cells[s]];
    if (u == 100 && on_back_rank[to]) {
        value += 900;
        u = 1000;
    }
    int rest = value - see_recapture(lists, board, colour ^ 1, to, u);
    return rest > 0 ? rest : 0;
}

// The exchange value; with sign_only, a negative value stands for any loss: off the back
// ranks a move that gains less than the mover's value less that of the enemy's least
// valuable attacker loses, since whatever follows wins back at most that attacker.
template <bool sign_only>
static inline int see_value(int move, const board_state* board) {
    int kind = move & MOVE_FLAGS;
    if (kind == MOVE_CASTLE) return 0;
    int from = square_from_64[move_from64(move)];
    int to = square_from_64[move_to64(move)];
    int p = board->cells[from];
    int me = piece_colour(p);
    int opp = me ^ 1;
    int v = exchange_value[p];
    if (kind == MOVE_PROMOTE) v = exchange_value[promotion_bits[(move >> 12) & 3] + 1];

    see_list lists[2];
    lists[0].count = 0;
    lists[1].count = 0;
    int t = delta_step_line(to - from);
    if (t != 0) see_xray(lists, board, from, t);

    int gain = exchange_value[board->cells[to]];
    if (kind == MOVE_PROMOTE) gain += v - 100;
    if (kind == MOVE_EN_PASSANT) {
        gain += 100;
        int step = (to ^ 16) - to;
        see_xray(lists, board, to ^ 16, -step);
    }
    see_collect(&lists[opp], board, opp, to);
    if (lists[opp].count == 0) return gain;
    if (sign_only && !on_back_rank[to] &&
        gain + exchange_value[board->cells[lists[opp].squares[lists[opp].count - 1]]] < v)
        return -1;
    see_collect(&lists[me], board, me, to);
    see_list* mine = &lists[me];
    for (int i = 0; i < mine->count; i++) {
        if (mine->squares[i] == from) {
            for (int j = i; j < mine->count - 1; j++) mine->squares[j] = mine->squares[j + 1];
            mine->count--;
            break;
        }
    }
    return gain - see_recapture(lists, board, opp, to, v);
}

// Kept out of line, so that the picker's sign test gets the inlined body.
__attribute__((noinline)) int see_exchange(int move, const board_state* board) { return see_value<false>(move, board); }

// Off the back ranks the enemy takes the mover first with its least valuable man, and
// whatever follows wins the mover's side back at most that man's value: a plain move that
// gains less than the mover's value less that of an enemy pawn or knight guarding the square
// loses there without the whole exchange.
bool see_not_losing(int move, const board_state* board) {
    if ((move & MOVE_FLAGS) == 0) {
        int to = square_from_64[move_to64(move)];
        int p = board->cells[square_from_64[move_from64(move)]];
        int opp = piece_colour(p) ^ 1;
        int gain = exchange_value[board->cells[to]];
        int v = exchange_value[p];
        if (gain + 100 < v && !on_back_rank[to]) {
            int behind = to - pawn_step[opp];
            if (board->cells[behind + 1] == pawn_code[opp] || board->cells[behind - 1] == pawn_code[opp]) return false;
            if (gain + 325 < v) {
                uint64_t near = knight_attack_bits[move_to64(move)] & board->men_bits[opp] & ~board->pawn_bits[opp];
                for (; near != 0; near &= near - 1) {
                    if (board->cells[square_from_64[__builtin_ctzll(near)]] & BIT_KNIGHT) return false;
                }
            }
        }
    }
    return see_value<true>(move, board) >= 0;
}
