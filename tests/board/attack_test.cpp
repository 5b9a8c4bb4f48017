// Delta tables, king-zone tables, square attacks and check detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "board/attack.h"
#include "board/board.h"
#include "board/board_checks.h"
#include "board/make.h"
#include "support/engine_fixture.h"

namespace {

std::unique_ptr<board_state> new_board(const char* fen) {
    std::unique_ptr<board_state> board(new board_state);
    test_board(board.get(), fen);
    return board;
}

TEST(AttackTables, TellingDeltaRows) {
    test_engine_init();
    struct row {
        int delta;
        int mask;
        int line;
        int any;
    };
    static const row rows[] = {
        {16, BIT_STRAIGHT | BIT_KING, 16, 16},
        {17, BIT_WHITE_PAWN | BIT_DIAGONAL | BIT_KING, 17, 17},
        {15, BIT_WHITE_PAWN | BIT_DIAGONAL | BIT_KING, 15, 15},
        {-15, BIT_BLACK_PAWN | BIT_DIAGONAL | BIT_KING, -15, -15},
        {-17, BIT_BLACK_PAWN | BIT_DIAGONAL | BIT_KING, -17, -17},
        {-16, BIT_STRAIGHT | BIT_KING, -16, -16},
        {1, BIT_STRAIGHT | BIT_KING, 1, 1},
        {33, BIT_KNIGHT, 0, 33},
        {18, BIT_KNIGHT, 0, 18},
        {-31, BIT_KNIGHT, 0, -31},
        {34, BIT_DIAGONAL, 17, 17},
        {119, BIT_DIAGONAL, 17, 17},
        {-112, BIT_STRAIGHT, -16, -16},
        {7, BIT_STRAIGHT, 1, 1},
        {32, BIT_STRAIGHT, 16, 16},
        {0, 0, 0, 0},
        {19, 0, 0, 0},
        {47, 0, 0, 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(delta_mask(r.delta), r.mask) << "delta " << r.delta;
        EXPECT_EQ(delta_step_line(r.delta), r.line) << "delta " << r.delta;
        EXPECT_EQ(delta_step_any(r.delta), r.any) << "delta " << r.delta;
    }
    for (int step = -17; step <= 17; step++) {
        int expected = 0;
        if (step == -17 || step == -15 || step == 15 || step == 17) expected = BIT_DIAGONAL;
        if (step == -16 || step == -1 || step == 1 || step == 16) expected = BIT_STRAIGHT;
        EXPECT_EQ(step_mask(step), expected) << "step " << step;
    }
}

// Every pair of real squares: the tables say exactly what the geometry of chess says.
TEST(AttackTables, EveryPairOfSquaresMatchesTheGeometry) {
    test_engine_init();
    for (int a = 0; a < 64; a++) {
        for (int b = 0; b < 64; b++) {
            if (a == b) continue;
            int s = square_from_64[a], t = square_from_64[b];
            int df = b % 8 - a % 8, dr = b / 8 - a / 8;
            int adf = abs(df), adr = abs(dr);
            int mask = 0;
            if ((adf == 1 && adr == 2) || (adf == 2 && adr == 1)) mask |= BIT_KNIGHT;
            if (adf == adr) mask |= BIT_DIAGONAL;
            if (df == 0 || dr == 0) mask |= BIT_STRAIGHT;
            if (std::max(adf, adr) == 1) mask |= BIT_KING;
            if (adf == 1 && dr == 1) mask |= BIT_WHITE_PAWN;
            if (adf == 1 && dr == -1) mask |= BIT_BLACK_PAWN;
            int line = 0;
            if (mask & (BIT_DIAGONAL | BIT_STRAIGHT)) line = 16 * ((dr > 0) - (dr < 0)) + ((df > 0) - (df < 0));
            int any = (mask & BIT_KNIGHT) ? t - s : line;
            ASSERT_EQ(delta_mask(t - s), mask) << a << " -> " << b;
            ASSERT_EQ(delta_step_line(t - s), line) << a << " -> " << b;
            ASSERT_EQ(delta_step_any(t - s), any) << a << " -> " << b;
        }
    }
}

TEST(AttackZone, PieceKindsAndTellingRows) {
    test_engine_init();
    EXPECT_EQ(zone_piece[W_KNIGHT], 0);
    EXPECT_EQ(zone_piece[B_KNIGHT], 0);
    EXPECT_EQ(zone_piece[W_BISHOP], 1);
    EXPECT_EQ(zone_piece[B_ROOK], 2);
    EXPECT_EQ(zone_piece[W_QUEEN], 3);
    EXPECT_EQ(zone_piece[B_QUEEN], 3);
    EXPECT_EQ(zone_piece[W_PAWN], -1);
    EXPECT_EQ(zone_piece[W_KING], -1);
    EXPECT_EQ(zone_piece[EMPTY], -1);
    EXPECT_EQ(zone_piece[OFF_BOARD], -1);

    struct row {
        int kind;
        int delta;
        std::vector<int> steps;
    };
    // Rows worked out by hand: which first step of the piece lands next to a king standing
    // at that offset, over all placements, in the order the placements come.
    static const row rows[] = {
        {0, 18, {33}},       // knight two files left of and one rank below the king
        {0, 33, {18}},       // knight one file left, two ranks below
        {0, 0, {}},          // a knight never lands next to its own square
        {0, 67, {}},         // two jumps would land there, a knight makes one
        {2, 32, {16}},       // rook two ranks below on the same file
        {1, 32, {17, 15}},   // bishop two ranks below: both forward diagonals
        {3, 32, {16, 17}},   // queen: the first two displacements found
        {2, 119, {}},        // rook on a1, king on h8
    };
    for (const row& r : rows) {
        const int* stored = zone_steps[r.kind][r.delta + 119];
        EXPECT_EQ(zone_step_count[r.kind][r.delta + 119], (int)r.steps.size()) << r.kind << " " << r.delta;
        for (size_t i = 0; i < r.steps.size(); i++) EXPECT_EQ(stored[i], r.steps[i]) << r.kind << " " << r.delta;
        EXPECT_EQ(stored[r.steps.size()], 0);
    }
    for (int kind = 0; kind < 4; kind++) {
        for (int row = 0; row < 256; row++) {
            ASSERT_LE(zone_step_count[kind][row], 2);
            ASSERT_EQ(zone_steps[kind][row][zone_step_count[kind][row]], 0);
        }
    }
}

TEST(AttackSquare, BlockedAndOpenRank) {
    auto blocked = new_board("4k3/8/8/8/8/8/8/r1B1K3 w - - 0 1");
    EXPECT_FALSE(square_attacked(blocked.get(), sq("e1"), BLACK));
    EXPECT_FALSE(square_attacked(blocked.get(), sq("d1"), BLACK));
    EXPECT_TRUE(square_attacked(blocked.get(), sq("c1"), BLACK));
    EXPECT_TRUE(square_attacked(blocked.get(), sq("b1"), BLACK));
    auto open = new_board("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
    EXPECT_TRUE(square_attacked(open.get(), sq("e1"), BLACK));
}

TEST(AttackSquare, PawnsAttackForwardOnly) {
    auto b = new_board("4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1");
    EXPECT_TRUE(square_attacked(b.get(), sq("d5"), WHITE));
    EXPECT_TRUE(square_attacked(b.get(), sq("f5"), WHITE));
    EXPECT_FALSE(square_attacked(b.get(), sq("e5"), WHITE));
    EXPECT_FALSE(square_attacked(b.get(), sq("d3"), WHITE));
    EXPECT_TRUE(square_attacked(b.get(), sq("e4"), BLACK));
    EXPECT_TRUE(square_attacked(b.get(), sq("c4"), BLACK));
    EXPECT_FALSE(square_attacked(b.get(), sq("d6"), BLACK));
}

// The table-driven test agrees with a scan of the whole board on every square of many positions.
TEST(AttackSquare, AgreesWithAFullBoardScan) {
    test_engine_init();
    for (int i = 0; i < WALK_FEN_COUNT; i++) {
        random_walk(WALK_FENS[i], 100 + i, 3, 50, [&](board_state* board) {
            for (int s64 = 0; s64 < 64; s64++) {
                int s = square_from_64[s64];
                for (int colour = 0; colour < 2; colour++) {
                    ASSERT_EQ(square_attacked(board, s, colour), naive_attacked(board, s, colour))
                        << "square " << s64 << " colour " << colour << " from " << WALK_FENS[i];
                }
            }
        });
    }
}

TEST(AttackCheckers, StartPositionHasNone) {
    auto b = new_board(START_FEN);
    attack_info info;
    attack_find_checkers(b.get(), &info);
    EXPECT_EQ(info.checker_count, 0);
    EXPECT_EQ(info.checker_squares[0], 0);
    EXPECT_EQ(info.checker_steps[0], 0);
}

TEST(AttackCheckers, KindsStepsAndOrder) {
    struct row {
        const char* fen;
        std::vector<const char*> squares;
        std::vector<int> steps;
    };
    static const row rows[] = {
        {"4k3/8/8/1B6/8/8/8/4K3 b - - 0 1", {"b5"}, {-17}},
        {"4k3/8/3N4/8/8/8/8/4R1K1 b - - 0 1", {"e1", "d6"}, {-16, 0}},
        {"4k3/3P4/8/7B/8/8/8/4K3 b - - 0 1", {"d7", "h5"}, {0, -15}},
        {"7k/8/8/3p1p2/4K3/8/8/8 w - - 0 1", {"f5", "d5"}, {0, 0}},
        {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", {"a1"}, {-1}},
        {"k7/8/8/8/8/8/8/K6q w - - 0 1", {"h1"}, {1}},
    };
    for (const row& r : rows) {
        auto b = new_board(r.fen);
        attack_info info;
        attack_find_checkers(b.get(), &info);
        ASSERT_EQ(info.checker_count, (int)r.squares.size()) << r.fen;
        for (size_t i = 0; i < r.squares.size(); i++) {
            EXPECT_EQ(info.checker_squares[i], sq(r.squares[i])) << r.fen;
            EXPECT_EQ(info.checker_steps[i], r.steps[i]) << r.fen;
        }
        EXPECT_EQ(info.checker_squares[r.squares.size()], 0);
        EXPECT_EQ(info.checker_steps[r.squares.size()], 0);
    }
}

// Over many positions: the checkers are exactly the enemy men that attack the king, pawns
// first, then pieces in list order, each slider with the step from the king towards it.
TEST(AttackCheckers, AgreeWithAFullBoardScan) {
    test_engine_init();
    for (int i = 0; i < WALK_FEN_COUNT; i++) {
        random_walk(WALK_FENS[i], 200 + i, 4, 60, [&](board_state* board) {
            int me = board->side_to_move, opp = me ^ 1;
            int k = board->piece_list[me][0];
            std::vector<int> expected;
            int behind = k - pawn_step[opp];
            for (int s : {behind + 1, behind - 1}) {
                if (board->cells[s] == pawn_code[opp] && naive_man_attacks(board, s, k)) expected.push_back(s);
            }
            for (int j = 1; j < board->piece_list_len[opp]; j++) {
                int s = board->piece_list[opp][j];
                if (naive_man_attacks(board, s, k)) expected.push_back(s);
            }
            attack_info info;
            attack_find_checkers(board, &info);
            ASSERT_EQ(info.checker_count, (int)expected.size()) << WALK_FENS[i];
            for (size_t j = 0; j < expected.size(); j++) {
                int s = info.checker_squares[j];
                ASSERT_EQ(s, expected[j]) << WALK_FENS[i];
                bool slider = (board->cells[s] & (BIT_DIAGONAL | BIT_STRAIGHT)) != 0;
                ASSERT_EQ(info.checker_steps[j], slider ? delta_step_line(s - k) : 0);
            }
            ASSERT_EQ(info.checker_count > 0, naive_attacked(board, k, opp));
        });
    }
}

// After an ordinary checking move, the checkers found from the mover and the line it left
// are attack_find_checkers' record, field for field: fixed double checks in both list orders
// and with a pawn, then every such move of random games.
void expect_checkers_after_move(board_state* board, int move, const std::string& where) {
    undo_record undo;
    board_make_move(board, move, &undo);
    attack_info expected, found;
    attack_find_checkers(board, &expected);
    attack_checkers_after_move(board, move, &found);
    ASSERT_GT(expected.checker_count, 0) << where;
    ASSERT_EQ(found.checker_count, expected.checker_count) << where;
    for (int j = 0; j <= expected.checker_count; j++) {
        ASSERT_EQ(found.checker_squares[j], expected.checker_squares[j]) << where << " checker " << j;
        ASSERT_EQ(found.checker_steps[j], expected.checker_steps[j]) << where << " checker " << j;
    }
    board_unmake_move(board, move, &undo);
}

TEST(AttackCheckers, AfterAnOrdinaryCheckingMove) {
    test_engine_init();
    struct row {
        const char* fen;
        const char* from;
        const char* to;
        int count;
    };
    static const row rows[] = {
        {"4k3/8/8/8/8/8/4N3/K3R3 w - - 0 1", "e2", "d4", 1},   // discovered only
        {"4k3/8/8/8/4N3/8/8/K3R3 w - - 0 1", "e4", "f6", 2},   // rook (earlier slot) and knight
        {"4k3/8/8/1R6/B7/8/8/K7 w - - 0 1", "b5", "b8", 2},    // rook on the move before the bishop
        {"4k3/3n4/4P3/8/8/8/8/K3R3 w - - 0 1", "e6", "d7", 2}, // the pawn comes first
        {"4k3/8/2P5/8/B7/8/8/K7 w - - 0 1", "c6", "c7", 1},    // the pawn leaves the bishop's line
        {"4k3/8/8/8/8/8/4K3/4R3 w - - 0 1", "e2", "d2", 1},    // the king steps aside
        {"b3k3/8/8/8/4n3/8/8/7K b - - 0 1", "e4", "f2", 2},    // black: bishop before knight
        {"b3k3/8/8/8/4n3/8/8/7K b - - 0 1", "e4", "c3", 1},
    };
    for (const row& r : rows) {
        auto b = new_board(r.fen);
        int move = code_of(r.from, r.to);
        ASSERT_TRUE(move_gives_check(move, b.get())) << r.fen;
        expect_checkers_after_move(b.get(), move, r.fen);
        undo_record undo;
        board_make_move(b.get(), move, &undo);
        EXPECT_EQ(attack_count_checkers(b.get()), r.count) << r.fen;
        board_unmake_move(b.get(), move, &undo);
    }
    int tested = 0;
    for (int i = 0; i < WALK_FEN_COUNT; i++) {
        random_walk(WALK_FENS[i], 300 + i, 4, 60, [&](board_state* board) {
            for (move_code move : naive_legal_moves(board)) {
                if ((move & MOVE_FLAGS) != 0 || !move_gives_check(move, board)) continue;
                expect_checkers_after_move(board, move, fen_of(board) + " " + text_of(move));
                tested++;
            }
        });
    }
    EXPECT_GT(tested, 100);
}

TEST(AttackLegal, SideNotToMoveInCheckFails) {
    auto b = new_board("4k3/4b3/8/8/8/8/8/4RK2 b - - 0 1");
    EXPECT_TRUE(board_position_legal(b.get()));
    undo_record undo;
    board_make_move(b.get(), code_of("e7", "d6"), &undo);
    EXPECT_FALSE(board_position_legal(b.get()));
    board_unmake_move(b.get(), code_of("e7", "d6"), &undo);
    EXPECT_TRUE(board_position_legal(b.get()));
}

}  // namespace
