// Piece activity (mobility, rook files, the seventh rank) and king safety (pieces aiming at
// the king's neighbourhood, pawn shelter and pawn storm).
#include "board/attack.h"
#include "board/bitboard.h"
#include "board/board.h"
#include "board/keys.h"
#include "eval/eval.h"
#include "eval/terms.h"

int weight_piece_activity = 256;
int weight_king_safety = 256;
int mobility_unit[2][256];
int king_attack_unit[256];
const int king_attack_weight[16] = {0, 0, 128, 192, 224, 240, 248, 252, 254, 255, 256, 256, 256, 256, 256, 256};

static const int FILE_B = 5;
static const int FILE_G = 10;

// The squares next to a king that king safety counts a piece for: per king square, per
// piece kind (knight, bishop, rook, queen) and per square of the piece, the at most two
// squares that zone_steps names for their difference, where they are on the board. A piece
// whose attack set meets them reaches the king's neighbourhood along a counted line.
static uint64_t zone_reach[64][4][64];

static bool on_board(int square) { return square >= 0x44 && square <= 0xBB && ((square - 0x44) & 0x88) == 0; }

void king_zone_tables_init() {
    for (int k64 = 0; k64 < 64; k64++) {
        int king = square_from_64[k64];
        for (int kind = 0; kind < 4; kind++) {
            for (int p64 = 0; p64 < 64; p64++) {
                int piece = square_from_64[p64];
                uint64_t targets = 0;
                if (piece != king) {
                    for (const int* d = zone_steps[kind][king - piece + 119]; *d != 0; d++) {
                        if (on_board(piece + *d)) targets |= square_bit(square_to_64[piece + *d]);
                    }
                }
                zone_reach[k64][kind][p64] = targets;
            }
        }
    }
}

// The activity sums of one side, kept in locals so that they stay in registers.
struct side_activity {
    int op, eg;
    int zone_units, zone_count;
    uint32_t bishop_spots;
};

// Mobility, rook files and the seventh rank of me's pieces; counts the pieces that reach
// the enemy king's neighbourhood with their units, and marks the bishops on pattern squares.
template <int me, bool king_danger>
static inline __attribute__((always_inline)) side_activity side_activity_of(const board_state* board,
                                                                          const pawn_entry* pawns, uint64_t occupied) {
    const int opp = me ^ 1;
    int enemy_king = board->piece_list[opp][0];
    int king_file = square_file(enemy_king);
    bool seventh_open =
        (pawns->pawn_flags[opp] & PAWN_ON_SECOND_RANK) != 0 || relative_rank(enemy_king, me) == RELATIVE_RANK_8;
    // Mobility weighs each reachable square by mobility_unit: 1 when empty or held by the
    // enemy, 0 when held by one of me's men, so it is the count of the attack set less me's men.
    uint64_t open_to = ~board->men_bits[me];
    // Only a king that faces a queen and another piece has its attackers counted.
    const uint64_t(*reach)[64] = zone_reach[square_to_64[enemy_king]];
    const int* own_pawn_files = board->pawn_ranks[me];
    const int* enemy_pawn_files = board->pawn_ranks[opp];
    int op = 0, eg = 0;
    int zone_units = 0, zone_count = 0;
    uint32_t bishop_spots = 0;
    // The attack units of me's pieces, by kind.
    const int knight_unit = king_attack_unit[me == WHITE ? W_KNIGHT : B_KNIGHT];
    const int bishop_unit = king_attack_unit[me == WHITE ? W_BISHOP : B_BISHOP];
    const int rook_unit = king_attack_unit[me == WHITE ? W_ROOK : B_ROOK];
    const int queen_unit = king_attack_unit[me == WHITE ? W_QUEEN : B_QUEEN];
    // The list holds the king, then the queens, rooks, bishops and knights in that order
    // (sorted by kind), so each kind's pieces form a run whose length the counts give.
    const int* at = board->piece_list[me] + 1;
    const int* end = at + board->piece_counts[8 + me];
    for (; at < end; at++) {
        int square = *at;
        int s64 = square_to_64[square];
        uint64_t set = bishop_attacks(s64, occupied) | rook_attacks(s64, occupied);
        if (king_danger) {
            bool hit = (set & reach[3][s64]) != 0;
            zone_units += hit ? queen_unit : 0;
            zone_count += hit;
        }
        int m = __builtin_popcountll(set & open_to);
        op += m - 13;
        eg += 2 * (m - 13);
        if (seventh_open && relative_rank(square, me) == RELATIVE_RANK_7) {
            op += 10;
            eg += 20;
        }
    }
    for (end += board->piece_counts[6 + me]; at < end; at++) {
        int square = *at;
        int s64 = square_to_64[square];
        uint64_t set = rook_attacks(s64, occupied);
        if (king_danger) {
            bool hit = (set & reach[2][s64]) != 0;
            zone_units += hit ? rook_unit : 0;
            zone_count += hit;
        }
        int m = __builtin_popcountll(set & open_to);
        op += 2 * (m - 7);
        eg += 4 * (m - 7);
        int f = square_file(square);
        if (own_pawn_files[f] != 0) {
            op -= 10;
            eg -= 10;
        } else {
            if (enemy_pawn_files[f] == 0) {
                op += 10;
                eg += 10;
            }
            if (king_danger) {
                int gap = f - king_file;
                if (gap >= -1 && gap <= 1) op += 10;
                if (gap == 0) op += 10;
            }
        }
        if (seventh_open && relative_rank(square, me) == RELATIVE_RANK_7) {
            op += 20;
            eg += 40;
        }
    }
    for (end += board->piece_counts[4 + me]; at < end; at++) {
        int s64 = square_to_64[*at];
        uint64_t set = bishop_attacks(s64, occupied);
        if (king_danger) {
            bool hit = (set & reach[1][s64]) != 0;
            zone_units += hit ? bishop_unit : 0;
            zone_count += hit;
        }
        bishop_spots |= pattern_bishop_spot(me, s64);
        int m = __builtin_popcountll(set & open_to);
        op += 5 * (m - 6);
        eg += 5 * (m - 6);
    }
    for (end += board->piece_counts[2 + me]; at < end; at++) {
        int s64 = square_to_64[*at];
        uint64_t set = knight_attack_bits[s64];
        if (king_danger) {
            bool hit = (set & reach[0][s64]) != 0;
            zone_units += hit ? knight_unit : 0;
            zone_count += hit;
        }
        int m = __builtin_popcountll(set & open_to);
        op += 4 * (m - 4);
        eg += 4 * (m - 4);
    }
    return {op, eg, zone_units, zone_count, bishop_spots};
}

// Adds the weighted activity difference of the two sides to the accumulators.
POPCOUNT_CLONES void eval_piece_activity(const board_state* board, const material_entry* material,
                                         const pawn_entry* pawns, activity_notes* attackers, int* opening,
                                         int* endgame) {
    uint64_t occupied = board->men_bits[WHITE] | board->men_bits[BLACK];
    // A king that does not face a queen and another piece has no attackers counted: the
    // versions for it leave the zone tests out.
    side_activity white = (material->side_flags[BLACK] & SIDE_KING_DANGER)
                              ? side_activity_of<WHITE, true>(board, pawns, occupied)
                              : side_activity_of<WHITE, false>(board, pawns, occupied);
    side_activity black = (material->side_flags[WHITE] & SIDE_KING_DANGER)
                              ? side_activity_of<BLACK, true>(board, pawns, occupied)
                              : side_activity_of<BLACK, false>(board, pawns, occupied);
    attackers->zone_units[WHITE] = white.zone_units;
    attackers->zone_units[BLACK] = black.zone_units;
    attackers->zone_count[WHITE] = white.zone_count;
    attackers->zone_count[BLACK] = black.zone_count;
    attackers->bishop_spots = white.bishop_spots | black.bishop_spots;
    *opening += (white.op - black.op) * weight_piece_activity / 256;
    *endgame += (white.eg - black.eg) * weight_piece_activity / 256;
}

// Units of the enemy pieces that can reach a square next to me's king, scaled by their number.
static int king_attack_penalty(int me, const activity_notes* attackers) {
    int units = attackers->zone_units[me ^ 1];
    return units * 20 * king_attack_weight[attackers->zone_count[me ^ 1]] / 256;
}

// Shelter and storm of one file, by the file's rank bits (bit 0 = the own first rank). The
// shelter counts the own pawn nearest the home rank: d = 0 without one, else 7 less its
// rank index, so that a pawn on the second rank shelters fully; the storm counts the
// enemy pawn furthest up the board, by its rank seen from the enemy's side.
struct shelter_tables {
    int on_king_file[256];
    int beside[256];
    int storm[256];
};

static constexpr shelter_tables shelter_tables_build() {
    shelter_tables t{};
    for (int v = 0; v < 256; v++) {
        int d = 0, highest = -1;
        for (int i = 7; i >= 0; i--) {
            if (v & (1 << i)) d = 7 - i;
        }
        for (int i = 0; i < 8; i++) {
            if (v & (1 << i)) highest = i;
        }
        t.on_king_file[v] = 72 - 2 * d * d;
        t.beside[v] = 36 - d * d;
        t.storm[v] = highest == 3 ? 10 : highest == 4 ? 30 : highest == 5 ? 60 : 0;
    }
    return t;
}

static constexpr shelter_tables shelter_of = shelter_tables_build();

// Shelter of me's pawns (restricted to the rank mask) and storm of the enemy's on file and neighbours.
int king_shelter_penalty(const board_state* board, int me, int file, int mask) {
    const int* own = board->pawn_ranks[me];
    const int* enemy = board->pawn_ranks[me ^ 1];
    int shelter = shelter_of.on_king_file[own[file] & mask];
    int storm = shelter_of.storm[enemy[file]];
    if (file > 4) {
        shelter += shelter_of.beside[own[file - 1] & mask];
        storm += shelter_of.storm[enemy[file - 1]];
    }
    if (file < 11) {
        shelter += shelter_of.beside[own[file + 1] & mask];
        storm += shelter_of.storm[enemy[file + 1]];
    }
    if (shelter == 0) shelter = 11;
    return shelter + storm;
}

// Shelter penalties by (pawns, king square, castling rights): they depend on nothing else, so
// entries never go stale and the table is never emptied.
static const int SHELTER_CACHE_SIZE = 1 << 11;
struct shelter_cache_slot {
    uint64_t key;
    int penalty;
};
static thread_local shelter_cache_slot shelter_cache[SHELTER_CACHE_SIZE];

// Shelter penalty of me's king: the mean of where it stands and the best castling alternative.
static int king_shelter_compute(const board_state* board, int me) {
    int king = board->piece_list[me][0];
    int now = king_shelter_penalty(board, me, square_file(king), rank_mask_from[relative_rank(king, me)]);
    int best = now;
    int kingside = me == WHITE ? 1 : 4;
    int queenside = me == WHITE ? 2 : 8;
    if (board->castle_rights & kingside) {
        int alt = king_shelter_penalty(board, me, FILE_G, 0xFF);
        if (alt < best) best = alt;
    }
    if (board->castle_rights & queenside) {
        int alt = king_shelter_penalty(board, me, FILE_B, 0xFF);
        if (alt < best) best = alt;
    }
    return (now + best) / 2;
}

static int king_shelter_total(const board_state* board, int me) {
    int king = board->piece_list[me][0];
    uint64_t key = board->key_pawns ^ key_man(me == WHITE ? 10 : 11, square_to_64[king]) ^
                   castle_keys[board->castle_rights];
    shelter_cache_slot* slot = &shelter_cache[key & (SHELTER_CACHE_SIZE - 1)];
    if (slot->key == key && key != 0) return slot->penalty;
    int penalty = king_shelter_compute(board, me);
    slot->key = key;
    slot->penalty = penalty;
    return penalty;
}

// Subtracts the weighted king-safety penalties of the sides facing a queen and another piece.
void eval_king_safety(const board_state* board, const material_entry* material, const activity_notes* attackers,
                      int* opening, int* endgame) {
    (void)endgame;
    int op[2] = {0, 0};
    bool danger[2] = {(material->side_flags[WHITE] & SIDE_KING_DANGER) != 0,
                      (material->side_flags[BLACK] & SIDE_KING_DANGER) != 0};
    for (int me = 0; me < 2; me++) {
        if (danger[me]) op[me] -= king_attack_penalty(me, attackers);
    }
    for (int me = 0; me < 2; me++) {
        if (danger[me]) op[me] -= king_shelter_total(board, me);
    }
    *opening += (op[0] - op[1]) * weight_king_safety / 256;
}
