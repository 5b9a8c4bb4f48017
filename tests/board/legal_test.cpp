// Late legality tests of single moves and the static exchange evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/attack.h"
#include "board/board.h"
#include "board/board_checks.h"
#include "board/legal.h"
#include "board/make.h"
#include "board/movegen.h"
#include "support/engine_fixture.h"

namespace {

// Tests whether a move leaves its own king safe, whether a move code is pseudo-legal on a given
// board, and what a series of captures on one square is worth. Each topic starts with small
// positions whose answer can be worked out by hand. The fast functions are then compared with
// slower, simpler forms on positions from random walks: making the move and looking at the king,
// the naive move rules, and a recursive exchange. Boards are built from FEN and owned by the test
// that asks for them.
std::unique_ptr<board_state> new_board(const char* fen) {
    std::unique_ptr<board_state> board(new board_state);
    test_board(board.get(), fen);
    return board;
}

// The special argument holds the flag bits of the move code; 0 stands for an ordinary move. The
// question is put for the side to move.
bool safe(board_state* board, const char* from, const char* to, int special = 0) {
    return move_keeps_king_safe(code_of(from, to, special), board);
}

// The bishop on a5 looks through d2 at e1. No knight jump ends on the line it started from, so
// every move of a pinned knight exposes the king.
TEST(LegalKingSafety, PinnedKnightMayNotMove) {
    auto b = new_board("4k3/8/8/b7/8/8/3N4/4K3 w - - 0 1");
    EXPECT_FALSE(safe(b.get(), "d2", "b3"));
    EXPECT_FALSE(safe(b.get(), "d2", "f3"));
    EXPECT_FALSE(safe(b.get(), "d2", "b1"));
    EXPECT_TRUE(safe(b.get(), "e1", "f1"));
}

// Any square between king and pinner still blocks the line, so moves along the file stay legal,
// while one step sideways opens it.
TEST(LegalKingSafety, PinnedRookMovesAlongItsFile) {
    auto b = new_board("4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1");
    EXPECT_TRUE(safe(b.get(), "e2", "e3"));
    EXPECT_TRUE(safe(b.get(), "e2", "e7"));
    EXPECT_TRUE(safe(b.get(), "e2", "e8"));  // captures the pinner
    EXPECT_FALSE(safe(b.get(), "e2", "d2"));
    EXPECT_FALSE(safe(b.get(), "e2", "a2"));
    // Pinned along a diagonal, a rook cannot move at all.
    auto diagonal = new_board("6k1/8/8/b7/8/8/3R4/4K3 w - - 0 1");
    EXPECT_FALSE(safe(diagonal.get(), "d2", "d5"));
    EXPECT_FALSE(safe(diagonal.get(), "d2", "a2"));
}

TEST(LegalKingSafety, OwnManOrWrongSliderBehindIsNoPin) {
    // A white rook behind the bishop, or a black rook on a diagonal: no pin.
    auto own = new_board("4k3/8/8/R7/8/8/3B4/4K3 w - - 0 1");
    EXPECT_TRUE(safe(own.get(), "d2", "e3"));
    auto wrong = new_board("4k3/8/8/r7/8/8/3B4/4K3 w - - 0 1");
    EXPECT_TRUE(safe(wrong.get(), "d2", "e3"));
    // Two white men stand between the bishop and the king, so one of them may leave.
    auto blocked = new_board("4k3/8/8/b7/1N6/8/3B4/4K3 w - - 0 1");
    EXPECT_TRUE(safe(blocked.get(), "d2", "e3"));
}

TEST(LegalKingSafety, KingMayNotStepIntoAttack) {
    // The pawn on d3 attacks c2 and e2 but not d2 straight ahead of it.
    auto b = new_board("4k3/8/8/8/8/3p4/8/4K3 w - - 0 1");
    EXPECT_FALSE(safe(b.get(), "e1", "e2"));
    EXPECT_TRUE(safe(b.get(), "e1", "d2"));
    EXPECT_TRUE(safe(b.get(), "e1", "f1"));
    // Taking a defended man is stepping into attack too.
    auto defended = new_board("4k3/8/8/8/8/4p3/3p4/4K3 w - - 0 1");
    EXPECT_FALSE(safe(defended.get(), "e1", "d2"));
    auto loose = new_board("4k3/8/8/8/8/8/3p4/4K3 w - - 0 1");
    EXPECT_TRUE(safe(loose.get(), "e1", "d2"));
}

TEST(LegalKingSafety, EnPassantMayNotOpenTheRank) {
    // Both pawns leave the fifth rank in one move, which opens the line from the rook on h5 to the
    // king on a5. A pin test that looks for a single man between king and slider would miss this.
    auto b = new_board("8/8/8/KPp4r/8/8/8/4k3 w - c6 0 1");
    // The en-passant square is kept because a pawn stands ready to capture; whether that capture
    // is legal plays no part in it.
    ASSERT_EQ(b->en_passant_square, sq("c6"));
    EXPECT_FALSE(safe(b.get(), "b5", "c6", MOVE_EN_PASSANT));
    move_list list;
    gen_legal(&list, b.get());
    EXPECT_EQ(std::count(list.moves, list.moves + list.size, code_of("b5", "c6", MOVE_EN_PASSANT)), 0);
    // With another man on the rank the capture is fine.
    auto covered = new_board("8/8/8/KPp2n1r/8/8/8/4k3 w - c6 0 1");
    EXPECT_TRUE(safe(covered.get(), "b5", "c6", MOVE_EN_PASSANT));
}

TEST(LegalKingSafety, CastlingIntoAnUncoveredAttackIsRefused) {
    // Castling is coded as the king moving to its own rook's square. On the b1 side the king ends
    // on c1, where it already stands, but the rook goes to d1 and no longer shields it from the
    // queen on a1. On the h1 side the rook on b1 stays and keeps the rank closed.
    auto b = new_board("4k3/8/8/8/8/8/8/qRK4R w BH - 0 1");
    EXPECT_FALSE(safe(b.get(), "c1", "b1", MOVE_CASTLE));
    EXPECT_TRUE(safe(b.get(), "c1", "h1", MOVE_CASTLE));
}

// For every pseudo-legal move of many positions (and every evasion when in check) the fast
// test answers exactly what making the move and looking at the king answers.
TEST(LegalKingSafety, AgreesWithMakingTheMove) {
    test_engine_init();
    for (int i = 0; i < WALK_FEN_COUNT; i++) {
        SCOPED_TRACE(WALK_FENS[i]);
        random_walk(WALK_FENS[i], 500 + i, 8, 100, [&](board_state* board) {
            attack_info info;
            attack_find_checkers(board, &info);
            move_list list;
            if (info.checker_count > 0) {
                gen_evasions(&list, board, &info, false, false);
            } else {
                // The three generators fill one list in turn, so its size must be zero before the
                // first of them.
                list.size = 0;
                gen_pseudo(&list, board);
                gen_en_passant(&list, board);
                gen_castling(&list, board);
            }
            int me = board->side_to_move;
            // One set of pinned men serves the whole loop because each move is taken back before
            // the next is tried.
            uint64_t pinned = pinned_men(board);
            for (int m = 0; m < list.size; m++) {
                undo_record undo;
                board_make_move(board, list.moves[m], &undo);
                // Slot 0 of the piece list is the king. It is read after the move, so a king move
                // or castling is judged on the square where the king ends up.
                bool exposed = naive_attacked(board, board->piece_list[me][0], me ^ 1);
                // The move is taken back first, since both fast tests expect the board as it was
                // before the move.
                board_unmake_move(board, list.moves[m], &undo);
                ASSERT_EQ(move_keeps_king_safe(list.moves[m], board), !exposed) << text_of(list.moves[m]);
                // The variant given the pinned men agrees everywhere, in check too.
                ASSERT_EQ(move_keeps_king_safe_pinned(list.moves[m], board, pinned), !exposed) << text_of(list.moves[m]);
            }
        });
    }
}

TEST(LegalPseudo, LostCastlingRightIsRefused) {
    auto both = new_board("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    EXPECT_TRUE(move_is_pseudo_legal(code_of("e1", "h1", MOVE_CASTLE), both.get()));
    EXPECT_TRUE(move_is_pseudo_legal(code_of("e1", "a1", MOVE_CASTLE), both.get()));
    // King, rooks and empty squares are as before, so the missing right alone decides.
    auto queen_side = new_board("r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1");
    EXPECT_FALSE(move_is_pseudo_legal(code_of("e1", "h1", MOVE_CASTLE), queen_side.get()));
    EXPECT_TRUE(move_is_pseudo_legal(code_of("e1", "a1", MOVE_CASTLE), queen_side.get()));
    // The same squares without the castling flag are an ordinary move no man can play.
    EXPECT_FALSE(move_is_pseudo_legal(code_of("e1", "h1"), both.get()));
}

TEST(LegalPseudo, FlagsAndPiecesMustMatch) {
    auto b = new_board("4k3/1P6/8/3pP3/8/8/8/4K2R w K d6 0 1");
    EXPECT_TRUE(move_is_pseudo_legal(code_of("e5", "d6", MOVE_EN_PASSANT), b.get()));
    // Square d6 is empty, so without the en-passant flag this is a pawn capture of nothing.
    EXPECT_FALSE(move_is_pseudo_legal(code_of("e5", "d6"), b.get()));
    // Bits 12 and 13 choose the new piece: 0xB000 gives 3, a queen, and 0x8000 gives 0, a knight.
    // The same squares with no promotion flag are refused below, as is a promotion flag on a move
    // that ends on e6.
    EXPECT_TRUE(move_is_pseudo_legal(code_of("b7", "b8", 0xB000), b.get()));
    EXPECT_TRUE(move_is_pseudo_legal(code_of("b7", "b8", 0x8000), b.get()));
    EXPECT_FALSE(move_is_pseudo_legal(code_of("b7", "b8"), b.get()));
    EXPECT_FALSE(move_is_pseudo_legal(code_of("e5", "e6", 0xB000), b.get()));
    EXPECT_TRUE(move_is_pseudo_legal(code_of("e5", "e6"), b.get()));
    EXPECT_FALSE(move_is_pseudo_legal(code_of("e8", "e7"), b.get()));  // the opponent's king
    EXPECT_TRUE(move_is_pseudo_legal(code_of("h1", "h8"), b.get()));
    EXPECT_FALSE(move_is_pseudo_legal(code_of("h1", "a8"), b.get()));  // not a rook line
    EXPECT_FALSE(move_is_pseudo_legal(code_of("e1", "e3"), b.get()));  // too far for a king
    EXPECT_FALSE(move_is_pseudo_legal(MOVE_NONE, b.get()));
    EXPECT_FALSE(move_is_pseudo_legal(MOVE_NULL, b.get()));
}

// Moves taken from other positions (as a hash move may be) are accepted exactly when the
// naive rules call them pseudo-legal here.
TEST(LegalPseudo, StrayMovesAgreeWithTheNaiveRules) {
    test_engine_init();
    for (int i = 0; i < WALK_FEN_COUNT; i++) {
        SCOPED_TRACE(WALK_FENS[i]);
        // Holds the legal moves of the position visited before, and is empty on the first visit.
        std::vector<move_code> previous;
        test_random random = {(uint64_t)(600 + i)};
        random_walk(WALK_FENS[i], 600 + i, 3, 60, [&](board_state* board) {
            std::vector<move_code> pseudo = naive_pseudo_moves(board);
            // The binary search below needs the naive moves in ascending order.
            std::sort(pseudo.begin(), pseudo.end());
            std::vector<move_code> candidates = previous;
            // Random codes add combinations of squares and flags that no generator would produce.
            for (int r = 0; r < 40; r++) candidates.push_back((move_code)random_next(&random));
            for (move_code m : candidates) {
                if ((m & MOVE_FLAGS) == MOVE_CASTLE) continue;  // the naive rules also test for check
                bool expected = std::binary_search(pseudo.begin(), pseudo.end(), m);
                ASSERT_EQ(move_is_pseudo_legal(m, board), expected) << text_of(m);
            }
            move_list list;
            gen_legal(&list, board);
            previous.assign(list.moves, list.moves + list.size);
        });
    }
}

// The value is the net gain for the side making the move, so a losing capture is negative.
struct see_case {
    const char* fen;
    const char* move;
    int special;
    int value;
    const char* why;
};

// Take the rook on e2 capturing on e7: it wins 500, the knight retakes 500, and the rook from e1
// takes the knight for 325, leaving 325. In the case of the queen taking on d8, a knight recapture
// would win 1000 but let the c7 pawn take for 325 + 900 = 1225, so Black declines and White keeps
// 500.
const see_case SEE_CASES[] = {
    {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 0, -900, "queen takes a pawn defended by a pawn"},
    {"3qk3/8/8/8/3P4/2P5/8/4K3 b - - 0 1", "d8d4", 0, -900, "the same for Black"},
    {"4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", "d1d5", 0, 325, "rook takes an undefended knight"},
    {"3rk3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", 0, 900, "pawn takes a queen defended by a rook"},
    {"k5n1/4r3/8/8/8/8/4R3/4R1K1 w - - 0 1", "e2e7", 0, 325, "the rook behind joins as an x-ray"},
    {"3q3k/3r4/8/3n4/4B3/5Q2/8/6K1 w - - 0 1", "e4d5", 0, 0, "the queen behind a recapturing rook joins too"},
    {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8", 0xB000, 900, "quiet queen promotion"},
    {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8", 0x8000, 225, "quiet knight promotion"},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", MOVE_EN_PASSANT, 100, "en passant, no recapture"},
    {"3r3k/8/8/3pP3/8/8/8/3R2K1 w - d6 0 1", "e5d6", MOVE_EN_PASSANT, 100,
     "en passant uncovers the rook behind the captured pawn"},
    {"3rk3/8/8/8/8/8/3n4/4K3 w - - 0 1", "e1d2", 0, 325 - 10000, "king takes a defended knight"},
    {"3rk3/8/8/8/8/8/R2n4/4K3 w - - 0 1", "e1d2", 0, 325 - 10000, "a recapture of the king's taker does not help"},
    {"3r3k/1nP5/8/8/8/8/8/K2Q4 w - - 0 1", "d1d8", 0, 500, "a pawn recapturing on the eighth rank counts as a queen"},
    {"3q3k/8/2p5/3p4/8/5B2/8/3R2K1 w - - 0 1", "d1d5", 0, -400, "the least valuable defender recaptures first"},
    {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1h1", MOVE_CASTLE, 0, "castling"},
    {"4k3/8/8/3p4/8/8/8/3RK3 w - - 0 1", "d1d5", 0, 100, "undefended pawn"},
    {"4k3/8/4p3/3p4/8/8/8/3RK3 w - - 0 1", "d1d5", 0, -400, "rook takes a defended pawn"},
    {"4k3/8/8/8/8/8/8/3RK3 w - - 0 1", "d1d5", 0, 0, "quiet move to a safe square"},
    {"4k3/8/4p3/8/8/8/8/3RK3 w - - 0 1", "d1d5", 0, -500, "quiet move to an attacked square"},
};

// GoogleTest calls this to show the parameter, so a failing case appears by its reason.
void PrintTo(const see_case& c, std::ostream* os) { *os << c.why; }

class SeeExchange : public ::testing::TestWithParam<see_case> {};

TEST_P(SeeExchange, GivesTheMaterialOutcome) {
    const see_case& c = GetParam();
    auto b = new_board(c.fen);
    std::string text(c.move);
    int move = code_of(text.substr(0, 2).c_str(), text.substr(2, 2).c_str(), c.special);
    // A full copy is kept to show that working out the exchange leaves the board as it was.
    std::unique_ptr<board_state> before(new board_state(*b));
    EXPECT_EQ(see_exchange(move, b.get()), c.value) << c.why;
    EXPECT_EQ(board_difference(before.get(), b.get()), "");
}

INSTANTIATE_TEST_SUITE_P(See, SeeExchange, ::testing::ValuesIn(SEE_CASES));

// A plain form of the exchange: each side's attackers in a list kept in descending order of
// piece code (a newcomer goes after its equals), the next capture taken from the end, a man
// uncovered behind a capturer put in as it moves, and the values added up recursively.
struct plain_see {
    const board_state* board;
    // Set by exchange() before any man is put in a list, since uncovering and attacking are both
    // judged from this square.
    int to;
    // Indexed by colour. The lists are emptied as captures are played out, so an object serves for
    // one exchange.
    std::vector<int> lists[2];

    void insert(int square) {
        int code = board->cells[square];
        std::vector<int>& list = lists[piece_colour(code)];
        // The scan runs from the cheap end and stops at the first man whose code is not lower. A
        // second rook entering queen, rook, knight lands between the rook and the knight, so among
        // equals the latest one in captures first.
        size_t i = list.size();
        while (i > 0 && board->cells[list[i - 1]] < code) i--;
        list.insert(list.begin() + (long)i, square);
    }
    // The first man beyond s, seen from 'to', when it slides along that line.
    void uncover(int s, int step) {
        // The step points from s towards the target, so subtracting it walks away from the target.
        // The border is not EMPTY, so it ends the walk.
        int x = s - step;
        while (board->cells[x] == EMPTY) x -= step;
        int code = board->cells[x];
        // Rows are 16 apart, so steps of 1 and 16 in either direction are straight lines and the
        // rest are diagonals.
        bool slides = (code & (step == 1 || step == -1 || step == 16 || step == -16 ? BIT_STRAIGHT : BIT_DIAGONAL)) != 0;
        if (code != OFF_BOARD && slides) insert(x);
    }
    // Here value is the worth of the man now standing on the target square. The result is the best
    // this colour can gain by taking it, and 0 when it has no attacker left.
    int recapture(int colour, int value) {
        if (lists[colour].empty()) return 0;
        int s = lists[colour].back();
        lists[colour].pop_back();
        // A knight's jump has no line step, so nothing is uncovered behind it.
        if (delta_step_line(to - s) != 0) uncover(s, delta_step_line(to - s));
        // Taking a king ends the exchange at full value. One ply higher, a king capture that can
        // be answered therefore comes out negative and is declined.
        if (value == 10000) return 10000;
        int u = exchange_value[board->cells[s]];
        // A pawn capturing on the last rank gains 900 for becoming a queen, and what then stands
        // there to be retaken is worth 1000, not 100.
        if (u == 100 && on_back_rank[to]) {
            value += 900;
            u = 1000;
        }
        // Nobody has to recapture, so the gain never falls below 0. The colours alternate and the
        // capturer's worth becomes the next stake.
        return std::max(0, value - recapture(colour ^ 1, u));
    }
    int exchange(int move) {
        int kind = move & MOVE_FLAGS;
        if (kind == MOVE_CASTLE) return 0;
        int from = square_from_64[move_from64(move)];
        to = square_from_64[move_to64(move)];
        int me = piece_colour(board->cells[from]);
        int v = exchange_value[board->cells[from]];
        static const int promoted[4] = {W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN};
        if (kind == MOVE_PROMOTE) v = exchange_value[promoted[(move >> 12) & 3]];
        // A man behind the mover is added here because the board still shows the mover on its old
        // square, which hides that man from the attack test below.
        if (delta_step_line(to - from) != 0) uncover(from, delta_step_line(to - from));
        int gain = exchange_value[board->cells[to]];
        // The pawn is exchanged for the new piece: 1000 - 100 = 900 for a queen, 325 - 100 = 225
        // for a knight.
        if (kind == MOVE_PROMOTE) gain += v - 100;
        // The target square is empty, so the pawn's 100 is added by hand. Flipping bit 16 gives
        // the square of the captured pawn: d6 is 0x97 and d5 is 0x87. That pawn leaves too, so a
        // rook or queen further along the file may join in.
        if (kind == MOVE_EN_PASSANT) {
            gain += 100;
            uncover(to ^ 16, to - (to ^ 16));
        }
        for (int colour : {me ^ 1, me}) {
            // The list ends at a 0 entry and holds no pawns, so those are looked up separately
            // below.
            for (int slot = 0; board->piece_list[colour][slot] != 0; slot++) {
                int s = board->piece_list[colour][slot];
                // The mover is skipped because it already stands on the target square.
                if (s != from && naive_man_attacks(board, s, to)) insert(s);
            }
            // Pawns that attack the target stand one step back from it, seen in their own
            // direction, and one file to either side.
            int behind = to - pawn_step[colour];
            for (int s : {behind + 1, behind - 1}) {
                if (s != from && board->cells[s] == pawn_code[colour]) insert(s);
            }
        }
        // The first move is given rather than chosen, so there is no floor of 0 here and the
        // result can be negative.
        return gain - recapture(me ^ 1, v);
    }
};

// The exchange agrees with the plain form on every pseudo-legal move (and every promotion
// kind) of the positions of many random games, tie order of equal men included; its sign
// test agrees with the exchange.
TEST(SeeExchange, AgreesWithThePlainExchangeOnRandomGames) {
    test_engine_init();
    for (int i = 0; i < WALK_FEN_COUNT; i++) {
        random_walk(WALK_FENS[i], 300 + i, 6, 80, [&](board_state* board) {
            move_list list;
            list.size = 0;
            gen_pseudo(&list, board);
            gen_en_passant(&list, board);
            for (int m = 0; m < list.size; m++) {
                // Built anew for each move, because the lists of a finished exchange may still
                // hold men.
                plain_see plain{board, 0, {}};
                int value = see_exchange(list.moves[m], board);
                ASSERT_EQ(value, plain.exchange(list.moves[m])) << text_of(list.moves[m]) << " in " << fen_of(board);
                ASSERT_EQ(see_not_losing(list.moves[m], board), value >= 0)
                    << text_of(list.moves[m]) << " in " << fen_of(board);
            }
        });
    }
}

TEST(SeeValues, FixedTableByPieceCode) {
    test_engine_init();
    // An empty square counts 0, so a quiet move can read the target square like a capture and gain
    // nothing.
    EXPECT_EQ(exchange_value[EMPTY], 0);
    EXPECT_EQ(exchange_value[OFF_BOARD], 0);
    for (int colour = 0; colour < 2; colour++) {
        EXPECT_EQ(exchange_value[pawn_code[colour]], 100);
        EXPECT_EQ(exchange_value[W_KNIGHT + colour], 325);
        EXPECT_EQ(exchange_value[W_BISHOP + colour], 325);
        EXPECT_EQ(exchange_value[W_ROOK + colour], 500);
        EXPECT_EQ(exchange_value[W_QUEEN + colour], 1000);
        EXPECT_EQ(exchange_value[W_KING + colour], 10000);
    }
}

}  // namespace
