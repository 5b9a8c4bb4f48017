#include "board/movegen.h"

#include "board/attack.h"
#include "board/bitboard.h"
#include "board/board.h"
#include "board/legal.h"
#include "board/make.h"

static inline void add_move(move_list* list, int from, int to, int special) {
    list->moves[list->size++] = (move_code)((square_to_64[from] << 6) | square_to_64[to] | special);
}

static inline bool is_enemy(int code, int opp) { return (code & (opp + 1)) != 0; }

// A pawn move; onto the back rank it becomes four promotions: queen, knight, rook, bishop.
static inline void gen_add_pawn_move(move_list* list, int from, int to) {
    if (on_back_rank[to]) {
        add_move(list, from, to, MOVE_PROMOTE_QUEEN);
        add_move(list, from, to, MOVE_PROMOTE_KNIGHT);
        add_move(list, from, to, MOVE_PROMOTE_ROOK);
        add_move(list, from, to, MOVE_PROMOTE_BISHOP);
    } else {
        add_move(list, from, to, 0);
    }
}

// Makes the move and appends it when it attacks the enemy king.
static void gen_add_if_check(move_list* list, int move, board_state* board) {
    undo_record undo;
    int me = board->side_to_move;
    board_make_move(board, move, &undo);
    bool check = square_attacked(board, board->piece_list[me ^ 1][0], me);
    board_unmake_move(board, move, &undo);
    if (check) list->moves[list->size++] = (move_code)move;
}

void gen_pseudo(move_list* list, const board_state* board) {
    int me = board->side_to_move;
    int opp = me ^ 1;
    const int* cells = board->cells;
    for (const int* p = board->piece_list[me]; *p != 0; p++) {
        int from = *p;
        int code = cells[from];
        const int* steps = piece_steps[code];
        if (code & (BIT_DIAGONAL | BIT_STRAIGHT)) {
            for (; *steps != 0; steps++) {
                int to = from + *steps;
                while (cells[to] == EMPTY) {
                    add_move(list, from, to, 0);
                    to += *steps;
                }
                if (is_enemy(cells[to], opp)) add_move(list, from, to, 0);
            }
        } else {
            for (; *steps != 0; steps++) {
                int to = from + *steps;
                if (cells[to] == EMPTY || is_enemy(cells[to], opp)) add_move(list, from, to, 0);
            }
        }
    }
    int f = pawn_step[me];
    for (const int* p = board->pawn_list[me]; *p != 0; p++) {
        int s = *p;
        if (is_enemy(cells[s + f - 1], opp)) gen_add_pawn_move(list, s, s + f - 1);
        if (is_enemy(cells[s + f + 1], opp)) gen_add_pawn_move(list, s, s + f + 1);
        if (cells[s + f] == EMPTY) {
            gen_add_pawn_move(list, s, s + f);
            if (relative_rank(s, me) == RELATIVE_RANK_2 && cells[s + 2 * f] == EMPTY) add_move(list, s, s + 2 * f, 0);
        }
    }
}

// The square of the 16x16 board that holds a square64 (the 8x8 board sits at 0x44).
static inline int square_of_64(int s64) { return s64 + (s64 & 56) + 0x44; }

// Appends a pawn capture, or a push onto the back rank, at slot n with its capture order
// score; returns the next slot. On the back rank it becomes four promotions (queen, knight,
// rook, bishop): a capture scores by the captured man, a push by the new piece.
static inline int add_pawn_tactical(move_code* moves, int16_t* scores, int n, int from, int to, int captured_kind) {
    int move = (square_to_64[from] << 6) | square_to_64[to];
    if (on_back_rank[to]) {
        if (captured_kind >= 0) {
            int16_t score = (int16_t)(6 * captured_kind + 5);
            moves[n] = (move_code)(move | MOVE_PROMOTE_QUEEN);
            moves[n + 1] = (move_code)(move | MOVE_PROMOTE_KNIGHT);
            moves[n + 2] = (move_code)(move | MOVE_PROMOTE_ROOK);
            moves[n + 3] = (move_code)(move | MOVE_PROMOTE_BISHOP);
            scores[n] = scores[n + 1] = scores[n + 2] = scores[n + 3] = score;
        } else {
            moves[n] = (move_code)(move | MOVE_PROMOTE_QUEEN);
            moves[n + 1] = (move_code)(move | MOVE_PROMOTE_KNIGHT);
            moves[n + 2] = (move_code)(move | MOVE_PROMOTE_ROOK);
            moves[n + 3] = (move_code)(move | MOVE_PROMOTE_BISHOP);
            scores[n] = 4 - 5;
            scores[n + 1] = 1 - 5;
            scores[n + 2] = 3 - 5;
            scores[n + 3] = 2 - 5;
        }
        return n + 4;
    }
    moves[n] = (move_code)move;
    scores[n] = (int16_t)(6 * captured_kind + 5);
    return n + 1;
}

// Appends the captures of one piece on from64 at slot n, scored with base = 5 - its kind;
// returns the next slot. Along one line a piece has one target at most. For a king, a
// knight or a rook, ascending square order is its step order. A bishop or queen with two or
// more targets takes them in step order: the steps ascend numerically, so each target is
// marked by its line's step and the marks are read in ascending order.
static inline int add_piece_captures(move_code* moves, int16_t* scores, int n, const int* cells, int from64,
                                     uint64_t targets, int base, bool by_line) {
    int from_bits = from64 << 6;
    if (!by_line || (targets & (targets - 1)) == 0) {
        for (; targets != 0; targets &= targets - 1) {
            int to64 = __builtin_ctzll(targets);
            moves[n] = (move_code)(from_bits | to64);
            scores[n] = (int16_t)(6 * piece_kind[cells[square_of_64(to64)]] + base);
            n++;
        }
        return n;
    }
    int from = square_of_64(from64);
    uint64_t lines = 0;
    int8_t target_of[35];
    for (; targets != 0; targets &= targets - 1) {
        int to64 = __builtin_ctzll(targets);
        int line = delta_step_line(square_of_64(to64) - from) + 17;
        lines |= 1ULL << line;
        target_of[line] = (int8_t)to64;
    }
    for (; lines != 0; lines &= lines - 1) {
        int to64 = target_of[__builtin_ctzll(lines)];
        moves[n] = (move_code)(from_bits | to64);
        scores[n] = (int16_t)(6 * piece_kind[cells[square_of_64(to64)]] + base);
        n++;
    }
    return n;
}

// Appends the moves of the pawn on s64 (forward step f) by the sets of pawns that capture
// towards the a-file, towards the h-file and that promote by a push; returns the next slot.
__attribute__((always_inline)) static inline int add_pawn_tacticals(move_code* moves, int16_t* scores, int n,
                                                                    const int* cells, int s64, int f, uint64_t west,
                                                                    uint64_t east, uint64_t pushes) {
    int s = square_of_64(s64);
    if ((west >> s64) & 1) n = add_pawn_tactical(moves, scores, n, s, s + f - 1, piece_kind[cells[s + f - 1]]);
    if ((east >> s64) & 1) n = add_pawn_tactical(moves, scores, n, s, s + f + 1, piece_kind[cells[s + f + 1]]);
    if ((pushes >> s64) & 1) n = add_pawn_tactical(moves, scores, n, s, s + f, -1);
    return n;
}

void gen_tactical(move_list* list, const board_state* board) {
    int me = board->side_to_move;
    int opp = me ^ 1;
    const int* cells = board->cells;
    uint64_t enemies = board->men_bits[opp];
    uint64_t occupied = board->men_bits[me] | enemies;
    move_code* moves = list->moves;
    int16_t* scores = list->scores;
    int n = list->size;
    // The piece list holds the king, then the queens, rooks, bishops and knights (sorted by
    // kind): each kind is a run whose length the counts give. Most pieces capture nothing,
    // which their attack set tells before anything else.
    const int* at = board->piece_list[me];
    const int* counts = board->piece_counts;
    {
        int from64 = square_to_64[*at++];
        uint64_t targets = king_attack_bits[from64] & enemies;
        if (targets != 0) n = add_piece_captures(moves, scores, n, cells, from64, targets, 0, false);
    }
    for (const int* end = at + counts[8 + me]; at < end; at++) {
        int from64 = square_to_64[*at];
        uint64_t targets = (bishop_attacks(from64, occupied) | rook_attacks(from64, occupied)) & enemies;
        if (targets != 0) n = add_piece_captures(moves, scores, n, cells, from64, targets, 1, true);
    }
    for (const int* end = at + counts[6 + me]; at < end; at++) {
        int from64 = square_to_64[*at];
        uint64_t targets = rook_attacks(from64, occupied) & enemies;
        if (targets != 0) n = add_piece_captures(moves, scores, n, cells, from64, targets, 2, false);
    }
    for (const int* end = at + counts[4 + me]; at < end; at++) {
        int from64 = square_to_64[*at];
        uint64_t targets = bishop_attacks(from64, occupied) & enemies;
        if (targets != 0) n = add_piece_captures(moves, scores, n, cells, from64, targets, 3, true);
    }
    for (const int* end = at + counts[2 + me]; at < end; at++) {
        int from64 = square_to_64[*at];
        uint64_t targets = knight_attack_bits[from64] & enemies;
        if (targets != 0) n = add_piece_captures(moves, scores, n, cells, from64, targets, 4, false);
    }
    // Only pawns that capture or promote by a push have moves here, taken in pawn-list order:
    // a capture towards the a-file, one towards the h-file, then the push. Two or more such
    // pawns are ordered by their list slots.
    uint64_t pawns = board->pawn_bits[me];
    uint64_t west, east, pushes;
    if (me == WHITE) {
        west = (enemies >> 7) & pawns & ~FILE_A_BITS;
        east = (enemies >> 9) & pawns & ~FILE_H_BITS;
        pushes = pawns & 0x00FF000000000000ULL & ~(occupied >> 8);
    } else {
        west = (enemies << 9) & pawns & ~FILE_A_BITS;
        east = (enemies << 7) & pawns & ~FILE_H_BITS;
        pushes = pawns & 0x000000000000FF00ULL & ~(occupied << 8);
    }
    uint64_t movers = west | east | pushes;
    if (movers == 0) {
        list->size = n;
        return;
    }
    int f = pawn_step[me];
    if ((movers & (movers - 1)) == 0) {
        n = add_pawn_tacticals(moves, scores, n, cells, __builtin_ctzll(movers), f, west, east, pushes);
    } else {
        unsigned slots = 0;
        for (; movers != 0; movers &= movers - 1) slots |= 1u << board->list_slot[square_of_64(__builtin_ctzll(movers))];
        for (; slots != 0; slots &= slots - 1) {
            int s64 = square_to_64[board->pawn_list[me][__builtin_ctz(slots)]];
            n = add_pawn_tacticals(moves, scores, n, cells, s64, f, west, east, pushes);
        }
    }
    list->size = n;
}

// Appends the moves of the slider on s64 to the squares of the set, line by line in step
// order, the nearest square first.
static inline void add_slider_moves(move_list* list, int s64, uint64_t set, const int* steps) {
    int n = list->size;
    for (; *steps != 0; steps++) {
        uint64_t line = set & ray_bits[*steps + 17][s64];
        if (*steps > 0) {
            for (; line != 0; line &= line - 1) list->moves[n++] = (move_code)((s64 << 6) | __builtin_ctzll(line));
        } else {
            for (; line != 0; line ^= square_bit(63 - __builtin_clzll(line)))
                list->moves[n++] = (move_code)((s64 << 6) | (63 - __builtin_clzll(line)));
        }
    }
    list->size = n;
}

// Appends the moves of the man on s64 to the squares of the set in ascending order, which is
// the step order of a king or a knight.
static inline void add_jumps(move_list* list, int s64, uint64_t set) {
    int n = list->size;
    for (; set != 0; set &= set - 1) list->moves[n++] = (move_code)((s64 << 6) | __builtin_ctzll(set));
    list->size = n;
}

void gen_quiet(move_list* list, const board_state* board) {
    int me = board->side_to_move;
    const int* cells = board->cells;
    uint64_t occupied = board->men_bits[WHITE] | board->men_bits[BLACK];
    // The king, then the runs of queens, rooks and bishops (walked along their lines), then
    // the knights.
    const int* at = board->piece_list[me];
    const int* counts = board->piece_counts;
    int k64 = square_to_64[*at++];
    add_jumps(list, k64, king_attack_bits[k64] & ~occupied);
    for (const int* end = at + counts[8 + me] + counts[6 + me] + counts[4 + me]; at < end; at++) {
        int from = *at;
        for (const int* steps = piece_steps[cells[from]]; *steps != 0; steps++) {
            for (int to = from + *steps; cells[to] == EMPTY; to += *steps) add_move(list, from, to, 0);
        }
    }
    for (const int* end = at + counts[2 + me]; at < end; at++) {
        int s64 = square_to_64[*at];
        add_jumps(list, s64, knight_attack_bits[s64] & ~occupied);
    }
    int f = pawn_step[me];
    for (const int* p = board->pawn_list[me]; *p != 0; p++) {
        int s = *p;
        if (relative_rank(s, me) == RELATIVE_RANK_7) continue;
        if (cells[s + f] == EMPTY) {
            add_move(list, s, s + f, 0);
            if (relative_rank(s, me) == RELATIVE_RANK_2 && cells[s + 2 * f] == EMPTY) add_move(list, s, s + 2 * f, 0);
        }
    }
}

void gen_en_passant(move_list* list, const board_state* board) {
    int e = board->en_passant_square;
    if (e == 0) return;
    int me = board->side_to_move;
    int f = pawn_step[me];
    if (board->cells[e - f + 1] == pawn_code[me]) add_move(list, e - f + 1, e, MOVE_EN_PASSANT);
    if (board->cells[e - f - 1] == pawn_code[me]) add_move(list, e - f - 1, e, MOVE_EN_PASSANT);
}

// Path tests of one castling right; true when the move may be generated.
static bool castle_path_clear(const board_state* board, int right) {
    int me = board->side_to_move;
    int k = board->piece_list[me][0];
    int r = board->castle_rook[right];
    int rank = k & 0xF0;
    int king_to = rank | ((right & 1) ? 6 : 10);
    int rook_to = rank | ((right & 1) ? 7 : 9);
    if (k != king_to) {
        int step = king_to > k ? 1 : -1;
        for (int s = k + step;; s += step) {
            if (s != r && board->cells[s] != EMPTY) return false;
            if (square_attacked(board, s, me ^ 1)) return false;
            if (s == king_to) break;
        }
    }
    if (r != rook_to) {
        int step = rook_to > r ? 1 : -1;
        for (int s = r + step;; s += step) {
            if (s != k && board->cells[s] != EMPTY) return false;
            if (s == rook_to) break;
        }
    }
    return true;
}

void gen_castling(move_list* list, const board_state* board) {
    int me = board->side_to_move;
    for (int side = 0; side < 2; side++) {
        int right = 2 * me + side;
        if ((board->castle_rights & (1 << right)) == 0) continue;
        if (castle_path_clear(board, right)) add_move(list, board->piece_list[me][0], board->castle_rook[right], MOVE_CASTLE);
    }
}

void gen_checking_castles(move_list* list, board_state* board) {
    int me = board->side_to_move;
    int k = board->piece_list[me][0];
    int K = board->piece_list[me ^ 1][0];
    for (int side = 0; side < 2; side++) {
        int right = 2 * me + side;
        if ((board->castle_rights & (1 << right)) == 0) continue;
        // Castling checks only with the rook from its new square or by a line opened through
        // a square the king or the rook leaves, which needs the line from there to the enemy
        // king free of other men.
        int r = board->castle_rook[right];
        int rook_to = (k & 0xF0) | ((right & 1) ? 7 : 9);
        int k64 = square_to_64[k], r64 = square_to_64[r], K64 = square_to_64[K];
        uint64_t occupied = board->men_bits[WHITE] | board->men_bits[BLACK];
        bool rook_line = (delta_mask(K - rook_to) & BIT_STRAIGHT) != 0;
        bool king_opens = delta_step_line(K - k) != 0 && (between_bits[k64][K64] & occupied & ~square_bit(r64)) == 0;
        bool rook_opens = delta_step_line(K - r) != 0 && (between_bits[r64][K64] & occupied & ~square_bit(k64)) == 0;
        if (!rook_line && !king_opens && !rook_opens) continue;
        if (!castle_path_clear(board, right)) continue;
        int move = (square_to_64[board->piece_list[me][0]] << 6) | square_to_64[board->castle_rook[right]] | MOVE_CASTLE;
        gen_add_if_check(list, move, board);
    }
}

// True when the man on s is pinned against the king k (legal evasions skip it).
static bool man_pinned(const board_state* board, int s, int k, int opp) {
    int t = delta_step_line(k - s);
    if (t == 0) return false;
    int x = s + t;
    while (board->cells[x] == EMPTY) x += t;
    if (x != k) return false;
    x = s - t;
    while (board->cells[x] == EMPTY) x -= t;
    int code = board->cells[x];
    return is_enemy(code, opp) && (code & step_mask(t)) != 0;
}

// Appends a non-king evasion unless (legal mode) its man is pinned.
static inline void add_evasion(move_list* list, const board_state* board, int from, int to, int special, bool legal,
                               int k, int opp) {
    if (legal && man_pinned(board, from, k, opp)) return;
    if (special == -1) {
        gen_add_pawn_move(list, from, to);
    } else {
        add_move(list, from, to, special);
    }
}

static void gen_evasion_pawn_captures(move_list* list, const board_state* board, int c, bool legal, int k) {
    int me = board->side_to_move;
    int opp = me ^ 1;
    int f = pawn_step[me];
    if (board->cells[c - f + 1] == pawn_code[me]) add_evasion(list, board, c - f + 1, c, -1, legal, k, opp);
    if (board->cells[c - f - 1] == pawn_code[me]) add_evasion(list, board, c - f - 1, c, -1, legal, k, opp);
    int e = board->en_passant_square;
    if (e != 0 && c == (e ^ 16)) {
        if (board->cells[e - f + 1] == pawn_code[me]) add_evasion(list, board, e - f + 1, e, MOVE_EN_PASSANT, legal, k, opp);
        if (board->cells[e - f - 1] == pawn_code[me]) add_evasion(list, board, e - f - 1, e, MOVE_EN_PASSANT, legal, k, opp);
    }
}

bool gen_evasions(move_list* list, const board_state* board, const attack_info* info, bool legal, bool stop) {
    int me = board->side_to_move;
    int opp = me ^ 1;
    int k = board->piece_list[me][0];
    int k64 = square_to_64[k];
    const int* cells = board->cells;
    uint64_t own = board->men_bits[me];
    uint64_t occupied = own | board->men_bits[opp];
    list->size = 0;

    // Step 1. King moves, in step order (which is ascending square order), but not away from
    // a checking slider along its line
    uint64_t steps = king_attack_bits[k64] & ~own;
    for (int i = 0; i < (info->checker_count > 1 ? 2 : 1); i++) {
        int behind = k - info->checker_steps[i];
        if (info->checker_steps[i] != 0 && square_to_64[behind] >= 0) steps &= ~square_bit(square_to_64[behind]);
    }
    for (; steps != 0; steps &= steps - 1) {
        int to64 = __builtin_ctzll(steps);
        if (legal && square_attacked(board, square_of_64(to64), opp)) continue;
        if (stop) return true;
        list->moves[list->size++] = (move_code)((k64 << 6) | to64);
    }
    // Step 2. A double check leaves only king moves
    if (info->checker_count > 1) return false;

    // Step 3. Pawn captures of the checker
    int c = info->checker_squares[0];
    gen_evasion_pawn_captures(list, board, c, legal, k);
    if (stop && list->size > 0) return true;
    // The squares each piece (in list order) reaches of the checker's and the blocking squares.
    int c64 = square_to_64[c];
    int d = info->checker_steps[0];
    uint64_t wanted = square_bit(c64) | (d != 0 ? between_bits[k64][c64] : 0);
    const int* pieces = board->piece_list[me] + 1;
    const int* counts = board->piece_counts;
    uint64_t reach[16];
    unsigned movers = 0;
    int i = 0;
    for (int end = counts[8 + me]; i < end; i++) {
        int s64 = square_to_64[pieces[i]];
        reach[i] = (bishop_attacks(s64, occupied) | rook_attacks(s64, occupied)) & wanted;
        movers |= (reach[i] != 0) << i;
    }
    for (int end = i + counts[6 + me]; i < end; i++) {
        reach[i] = rook_attacks(square_to_64[pieces[i]], occupied) & wanted;
        movers |= (reach[i] != 0) << i;
    }
    for (int end = i + counts[4 + me]; i < end; i++) {
        reach[i] = bishop_attacks(square_to_64[pieces[i]], occupied) & wanted;
        movers |= (reach[i] != 0) << i;
    }
    for (int end = i + counts[2 + me]; i < end; i++) {
        reach[i] = knight_attack_bits[square_to_64[pieces[i]]] & wanted;
        movers |= (reach[i] != 0) << i;
    }
    // Step 4. Piece captures of the checker
    for (unsigned m = movers; m != 0; m &= m - 1) {
        int at = __builtin_ctz(m);
        if (reach[at] & square_bit(c64)) {
            add_evasion(list, board, pieces[at], c, 0, legal, k, opp);
            if (stop && list->size > 0) return true;
        }
    }
    // Step 5. Interpositions, from the king outwards
    if (d != 0) {
        int f = pawn_step[me];
        for (int b = k + d; b != c; b += d) {
            if (cells[b - f] == pawn_code[me]) {
                add_evasion(list, board, b - f, b, -1, legal, k, opp);
            } else if (cells[b - f] == EMPTY && relative_rank(b, me) == RELATIVE_RANK_4 &&
                       cells[b - 2 * f] == pawn_code[me]) {
                add_evasion(list, board, b - 2 * f, b, 0, legal, k, opp);
            }
            uint64_t block = square_bit(square_to_64[b]);
            for (unsigned m = movers; m != 0; m &= m - 1) {
                int at = __builtin_ctz(m);
                if (reach[at] & block) add_evasion(list, board, pieces[at], b, 0, legal, k, opp);
            }
            if (stop && list->size > 0) return true;
        }
    }
    return stop ? false : list->size > 0;
}

void gen_checking_quiets(move_list* list, board_state* board) {
    int me = board->side_to_move;
    int opp = me ^ 1;
    const int* cells = board->cells;
    int K = board->piece_list[opp][0];
    int f = pawn_step[me];
    int K64 = square_to_64[K];
    uint64_t own = board->men_bits[me];
    uint64_t occupied = own | board->men_bits[opp];
    // The pieces after the king: runs of queens, rooks, bishops and knights.
    const int* pieces = board->piece_list[me] + 1;
    const int* counts = board->piece_counts;
    int queens = counts[8 + me], rooks = counts[6 + me], bishops = counts[4 + me], knights = counts[2 + me];

    // Step 1. Discovered-check candidates: an own man alone between an own slider and the
    // enemy king, on a line of the slider's kind.
    int candidates[16];
    int candidate_count = 0;
    uint64_t candidate_bits = 0;
    for (int i = 0; i < queens + rooks + bishops; i++) {
        int s = pieces[i];
        int lines = i < queens ? BIT_DIAGONAL | BIT_STRAIGHT : i < queens + rooks ? BIT_STRAIGHT : BIT_DIAGONAL;
        if ((delta_mask(K - s) & lines) == 0) continue;
        uint64_t between = between_bits[square_to_64[s]][K64] & occupied;
        if (between == 0 || (between & (between - 1)) != 0 || (between & own) == 0) continue;
        candidates[candidate_count++] = square_of_64(__builtin_ctzll(between));
        candidate_bits |= between;
    }
    // Step 2. Moves of the candidates that leave the line
    for (int i = 0; i < candidate_count; i++) {
        int x = candidates[i];
        int code = cells[x];
        if (code & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) {
            if (relative_rank(x, me) == RELATIVE_RANK_7) continue;
            if (cells[x + f] == EMPTY && delta_step_line(x + f - K) != delta_step_line(x - K)) {
                add_move(list, x, x + f, 0);
                if (relative_rank(x, me) == RELATIVE_RANK_2 && cells[x + 2 * f] == EMPTY) {
                    add_move(list, x, x + 2 * f, 0);
                }
            }
        } else if (code & (BIT_DIAGONAL | BIT_STRAIGHT)) {
            for (const int* step = piece_steps[code]; *step != 0; step++) {
                for (int to = x + *step; cells[to] == EMPTY; to += *step) add_move(list, x, to, 0);
            }
        } else {
            int line = delta_step_line(x - K);
            for (const int* step = piece_steps[code]; *step != 0; step++) {
                int to = x + *step;
                if (cells[to] == EMPTY && delta_step_line(to - K) != line) add_move(list, x, to, 0);
            }
        }
    }
    // Step 3. Direct checks by pieces. A slider checks from the empty squares the king sees
    // along open lines of the slider's kind; a knight from the empty squares a knight's jump
    // from the enemy king.
    uint64_t diagonal_checks = bishop_attacks(K64, occupied) & ~occupied;
    uint64_t straight_checks = rook_attacks(K64, occupied) & ~occupied;
    const int* at = pieces;
    for (const int* end = at + queens; at < end; at++) {
        int s64 = square_to_64[*at];
        uint64_t set = (bishop_attacks(s64, occupied) | rook_attacks(s64, occupied)) & (diagonal_checks | straight_checks);
        if (set != 0 && (candidate_bits & square_bit(s64)) == 0) add_slider_moves(list, s64, set, QUEEN_STEPS);
    }
    for (const int* end = at + rooks; at < end; at++) {
        int s64 = square_to_64[*at];
        uint64_t set = rook_attacks(s64, occupied) & straight_checks;
        if (set != 0 && (candidate_bits & square_bit(s64)) == 0) add_slider_moves(list, s64, set, ROOK_STEPS);
    }
    for (const int* end = at + bishops; at < end; at++) {
        int s64 = square_to_64[*at];
        uint64_t set = bishop_attacks(s64, occupied) & diagonal_checks;
        if (set != 0 && (candidate_bits & square_bit(s64)) == 0) add_slider_moves(list, s64, set, BISHOP_STEPS);
    }
    // A knight's steps in their order reach ascending squares.
    uint64_t knight_checks = knight_attack_bits[K64] & ~occupied;
    for (const int* end = at + knights; at < end; at++) {
        int s64 = square_to_64[*at];
        uint64_t set = knight_attack_bits[s64] & knight_checks;
        if (set != 0 && (candidate_bits & square_bit(s64)) == 0) add_jumps(list, s64, set);
    }
    // Step 4. Pawn pushes that check directly
    for (int side = 0; side < 2; side++) {
        int t = side == 0 ? K - f + 1 : K - f - 1;
        if (cells[t] != EMPTY) {
            continue;
        }
        if (cells[t - f] == pawn_code[me]) {
            add_move(list, t - f, t, 0);
        } else if (cells[t - f] == EMPTY && cells[t - 2 * f] == pawn_code[me] &&
                   relative_rank(t - 2 * f, me) == RELATIVE_RANK_2) {
            add_move(list, t - 2 * f, t, 0);
        }
    }
}

void gen_legal(move_list* list, board_state* board) {
    attack_info info;
    attack_find_checkers(board, &info);
    if (info.checker_count != 0) {
        gen_evasions(list, board, &info, true, false);
        return;
    }
    list->size = 0;
    gen_pseudo(list, board);
    gen_en_passant(list, board);
    gen_castling(list, board);
    int kept = 0;
    uint64_t pinned = pinned_men(board);
    // Only moves of the king, of pinned men, castling and en passant need a closer look.
    uint64_t careful = pinned | square_bit(square_to_64[board->piece_list[board->side_to_move][0]]);
    for (int i = 0; i < list->size; i++) {
        int move = list->moves[i];
        int kind = move & MOVE_FLAGS;
        bool plain = (careful & square_bit(move_from64(move))) == 0 && kind != MOVE_CASTLE && kind != MOVE_EN_PASSANT;
        if (plain || move_keeps_king_safe_pinned(move, board, pinned)) {
            list->moves[kept] = list->moves[i];
            list->scores[kept] = list->scores[i];
            kept++;
        }
    }
    list->size = kept;
}

// Legal destinations of the pawns in the set, by the shifts of the whole set, limited to mask; a
// destination on the back rank counts as its four promotions.
POPCOUNT_CLONES static int pawn_move_count(uint64_t pawns, int me, uint64_t enemies, uint64_t occupied, uint64_t mask) {
    const uint64_t back_ranks = 0xFF000000000000FFULL;
    uint64_t west = pawns & ~FILE_A_BITS, east = pawns & ~FILE_H_BITS;
    uint64_t single, twice, captures_west, captures_east;
    if (me == WHITE) {
        single = (pawns << 8) & ~occupied;
        twice = ((single & 0x0000000000FF0000ULL) << 8) & ~occupied;
        captures_west = (west << 7) & enemies;
        captures_east = (east << 9) & enemies;
    } else {
        single = (pawns >> 8) & ~occupied;
        twice = ((single & 0x0000FF0000000000ULL) >> 8) & ~occupied;
        captures_west = (west >> 9) & enemies;
        captures_east = (east >> 7) & enemies;
    }
    single &= mask;
    captures_west &= mask;
    captures_east &= mask;
    // Each set holds one destination per pawn move (a push and a capture of two pawns may end
    // on one square, so the sets are counted apart).
    return __builtin_popcountll(twice & mask) + __builtin_popcountll(single & ~back_ranks) +
           __builtin_popcountll(captures_west & ~back_ranks) + __builtin_popcountll(captures_east & ~back_ranks) +
           4 * (__builtin_popcountll(single & back_ranks) + __builtin_popcountll(captures_west & back_ranks) +
                __builtin_popcountll(captures_east & back_ranks));
}

POPCOUNT_CLONES int gen_legal_count(board_state* board) {
    attack_info info;
    attack_find_checkers(board, &info);
    move_list list;
    if (info.checker_count != 0) {
        gen_evasions(&list, board, &info, true, false);
        return list.size;
    }
    int me = board->side_to_move;
    int opp = me ^ 1;
    uint64_t own = board->men_bits[me];
    uint64_t enemies = board->men_bits[opp];
    uint64_t occupied = own | enemies;
    int k = board->piece_list[me][0];
    int k64 = square_to_64[k];
    uint64_t pinned = pinned_men(board);
    int count = 0;
    // Not in check, the king shields no attack on its own destinations.
    for (uint64_t targets = king_attack_bits[k64] & ~own; targets != 0; targets &= targets - 1) {
        if (!square_attacked(board, square_from_64[__builtin_ctzll(targets)], opp)) count++;
    }
    // A pinned man stays on the line from its king through itself.
    for (const int* p = board->piece_list[me] + 1; *p != 0; p++) {
        int from64 = square_to_64[*p];
        uint64_t targets = man_attack_bits(board->cells[*p], from64, occupied) & ~own;
        if (pinned & square_bit(from64)) targets &= ray_bits[delta_step_line(*p - k) + 17][k64];
        count += __builtin_popcountll(targets);
    }
    uint64_t pawns = board->pawn_bits[me];
    count += pawn_move_count(pawns & ~pinned, me, enemies, occupied, ~0ULL);
    for (uint64_t set = pawns & pinned; set != 0; set &= set - 1) {
        int from = square_from_64[__builtin_ctzll(set)];
        count += pawn_move_count(set & -set, me, enemies, occupied, ray_bits[delta_step_line(from - k) + 17][k64]);
    }
    list.size = 0;
    gen_en_passant(&list, board);
    gen_castling(&list, board);
    for (int i = 0; i < list.size; i++) {
        if (move_keeps_king_safe(list.moves[i], board)) count++;
    }
    return count;
}

bool board_checkmated(board_state* board) {
    attack_info info;
    attack_find_checkers(board, &info);
    if (info.checker_count == 0) return false;
    move_list list;
    return !gen_evasions(&list, board, &info, true, true);
}

bool move_is_legal(board_state* board, int move) {
    move_list list;
    gen_legal(&list, board);
    for (int i = 0; i < list.size; i++) {
        if (list.moves[i] == move) return true;
    }
    return false;
}
