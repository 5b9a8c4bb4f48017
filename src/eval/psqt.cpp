/*
 * Builds the opening and endgame value of every piece on every square from small file and rank
 * tables and three option weights. White's values are summed first, then weighted, and Black's are
 * derived last as their mirrored negatives, so the steps must keep that order. The options are
 * read only during a build, so a changed weight takes effect at the next one.
 */
#include "eval/psqt.h"

#include "base/options.h"
#include "board/board.h"
#include "eval/eval.h"

static const int PAWN_FILE[8] = {-3, -1, 0, 1, 1, 0, -1, -3};
static const int KNIGHT_LINE[8] = {-4, -2, 0, 1, 1, 0, -2, -4};
static const int KNIGHT_RANK[8] = {-2, -1, 0, 1, 2, 3, 2, 1};
static const int BISHOP_LINE[8] = {-3, -1, 0, 1, 1, 0, -1, -3};
static const int ROOK_FILE[8] = {-2, -1, 0, 1, 1, 0, -1, -2};
static const int QUEEN_LINE[8] = {-3, -1, 0, 1, 1, 0, -1, -3};
static const int KING_LINE[8] = {-3, -1, 0, 1, 1, 0, -1, -3};
static const int KING_FILE[8] = {3, 4, 2, 0, 0, 2, 4, 3};
static const int KING_RANK[8] = {1, 0, -2, -3, -4, -5, -6, -7};

// Adding 50 before the division rounds to the nearest weight for percentages from 0 up: 1 gives
// 306 / 100 = 3, and 100 gives exactly 256.
int percent_to_weight(int percent) { return (percent * 256 + 50) / 100; }

// Division truncates toward zero, so a penalty shrinks like a bonus: -15 at weight 128 becomes -7.
static void scale(int piece, int opening_weight, int endgame_weight) {
    for (int s = 0; s < 64; s++) {
        piece_square_table[piece][s][0] = (int16_t)(piece_square_table[piece][s][0] * opening_weight / 256);
        piece_square_table[piece][s][1] = (int16_t)(piece_square_table[piece][s][1] * endgame_weight / 256);
    }
}

static void add(int piece, int s, int opening, int endgame) {
    piece_square_table[piece][s][0] = (int16_t)(piece_square_table[piece][s][0] + opening);
    piece_square_table[piece][s][1] = (int16_t)(piece_square_table[piece][s][1] + endgame);
}

void piece_square_build() {
    eval_cache_clear();
    int activity = percent_to_weight(option_get_clamped("Piece Activity"));
    int king_safety = percent_to_weight(option_get_clamped("King Safety"));
    int pawn_structure = percent_to_weight(option_get_clamped("Pawn Structure"));

    // The terms below accumulate through add, so a rebuild must start from zero.
    for (int p = 0; p < 12; p++) {
        for (int s = 0; s < 64; s++) piece_square_table[p][s][0] = piece_square_table[p][s][1] = 0;
    }
    enum { PAWN = 0, KNIGHT = 2, BISHOP = 4, ROOK = 6, QUEEN = 8, KING = 10 };
    for (int s = 0; s < 64; s++) {
        int f = s % 8, r = s / 8;
        add(PAWN, s, 5 * PAWN_FILE[f], 0);
        int knight = 5 * KNIGHT_LINE[f] + 5 * KNIGHT_LINE[r];
        add(KNIGHT, s, knight, knight);
        add(KNIGHT, s, 5 * KNIGHT_RANK[r], 0);
        add(BISHOP, s, 2 * BISHOP_LINE[f] + 2 * BISHOP_LINE[r], 3 * BISHOP_LINE[f] + 3 * BISHOP_LINE[r]);
        if (r == 0) add(BISHOP, s, -10, 0);
        if (f == r || f + r == 7) add(BISHOP, s, 4, 0);
        add(ROOK, s, 3 * ROOK_FILE[f], 0);
        add(QUEEN, s, 0, 4 * QUEEN_LINE[f] + 4 * QUEEN_LINE[r]);
        if (r == 0) add(QUEEN, s, -5, 0);
        // The opening rewards a sheltered king, the endgame a central one: g1 gets 40 + 10 = 50
        // and -12 - 36 = -48.
        add(KING, s, 10 * KING_FILE[f] + 10 * KING_RANK[r], 12 * KING_LINE[f] + 12 * KING_LINE[r]);
    }
    // Centre pawns: d3/e3 +10, d4/e4 +20, d5/e5 +10.
    static const int centre[6][2] = {{19, 10}, {20, 10}, {27, 20}, {28, 20}, {35, 10}, {36, 10}};
    for (const auto& bonus : centre) add(PAWN, bonus[0], bonus[1], 0);
    // A knight in the far corners a8 and h8 totals -40 + 5 - 100 = -135 in the opening before
    // weighting.
    add(KNIGHT, 56, -100, 0);
    add(KNIGHT, 63, -100, 0);

    scale(PAWN, pawn_structure, pawn_structure);
    scale(KNIGHT, activity, activity);
    scale(BISHOP, activity, activity);
    scale(ROOK, activity, activity);
    scale(QUEEN, activity, activity);
    scale(KING, king_safety, activity);

    // Even codes are White's and the next odd code is Black's; s ^ 56 flips the rank and keeps the
    // file. White's 25 for a pawn on d4 (27) becomes -25 for Black on d5 (35).
    for (int p = 0; p < 12; p += 2) {
        for (int s = 0; s < 64; s++) {
            piece_square_table[p + 1][s][0] = (int16_t)-piece_square_table[p][s ^ 56][0];
            piece_square_table[p + 1][s][1] = (int16_t)-piece_square_table[p][s ^ 56][1];
        }
    }
}
