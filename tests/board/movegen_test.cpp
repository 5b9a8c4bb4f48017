// Move generators: their fixed order, the castling and evasion rules, and agreement with
// the naive rules oracle over many positions.
#include <gtest/gtest.h>

#include <algorithm>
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

using texts = std::vector<std::string>;

std::unique_ptr<board_state> new_board(const char* fen) {
    std::unique_ptr<board_state> board(new board_state);
    test_board(board.get(), fen);
    return board;
}

texts legal_texts(board_state* board) {
    move_list list;
    gen_legal(&list, board);
    return texts_of(list);
}

texts castling_texts(const board_state* board) {
    move_list list;
    list.size = 0;
    gen_castling(&list, board);
    return texts_of(list);
}

texts evasion_texts(const board_state* board, bool legal) {
    attack_info info;
    attack_find_checkers(board, &info);
    move_list list;
    list.size = 99;  // the generator starts its own list
    gen_evasions(&list, board, &info, legal, false);
    return texts_of(list);
}

// True when a man of the colour other than its king attacks the enemy king (a king never
// gives check; moving next to the enemy king is merely illegal).
bool gives_check(const board_state* board, int colour) {
    int target = board->piece_list[colour ^ 1][0];
    for (int s64 = 0; s64 < 64; s64++) {
        int s = square_from_64[s64];
        int code = board->cells[s];
        if (code == EMPTY || piece_colour(code) != colour || (code & BIT_KING)) continue;
        if (naive_man_attacks(board, s, target)) return true;
    }
    return false;
}

TEST(MovegenOrder, StartPositionKnightsThenPawnsPushAndDoublePush) {
    auto b = new_board(START_FEN);
    texts expected = {"b1a3", "b1c3", "g1f3", "g1h3", "a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4",
                      "d2d3", "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4"};
    EXPECT_EQ(legal_texts(b.get()), expected);
}

TEST(MovegenOrder, PromotionsCaptureFirstThenPushQueenKnightRookBishop) {
    auto b = new_board("r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
    move_list list;
    list.size = 0;
    gen_tactical(&list, b.get());
    texts expected = {"b7a8q", "b7a8n", "b7a8r", "b7a8b", "b7b8q", "b7b8n", "b7b8r", "b7b8b"};
    EXPECT_EQ(texts_of(list), expected);
    // The quiet generator leaves the seventh-rank pawn alone.
    list.size = 0;
    gen_quiet(&list, b.get());
    for (const std::string& t : texts_of(list)) EXPECT_EQ(t.substr(0, 2), "e1");
}

TEST(MovegenOrder, BlackPromotionsOnTheFirstRank) {
    auto b = new_board("4k3/8/8/8/8/8/6p1/4K2R b - - 0 1");
    move_list list;
    list.size = 0;
    gen_tactical(&list, b.get());
    texts expected = {"g2h1q", "g2h1n", "g2h1r", "g2h1b", "g2g1q", "g2g1n", "g2g1r", "g2g1b"};
    EXPECT_EQ(texts_of(list), expected);
}

TEST(MovegenOrder, EnPassantFromTheHigherFileFirst) {
    auto b = new_board("4k3/8/8/2PpP3/8/8/8/4K3 w - d6 0 1");
    move_list list;
    list.size = 0;
    gen_en_passant(&list, b.get());
    ASSERT_EQ(list.size, 2);
    EXPECT_EQ(list.moves[0], code_of("e5", "d6", MOVE_EN_PASSANT));
    EXPECT_EQ(list.moves[1], code_of("c5", "d6", MOVE_EN_PASSANT));
    auto black = new_board("4k3/8/8/8/2pPp3/8/8/4K3 b - d3 0 1");
    list.size = 0;
    gen_en_passant(&list, black.get());
    ASSERT_EQ(list.size, 2);
    EXPECT_EQ(list.moves[0], code_of("e4", "d3", MOVE_EN_PASSANT));
    EXPECT_EQ(list.moves[1], code_of("c4", "d3", MOVE_EN_PASSANT));
}

TEST(MovegenOrder, PiecesByListAndStepOrderSlidersNearestFirstCaptureLast) {
    auto b = new_board("r3k3/8/8/8/8/8/8/R1b1K1n1 w - - 0 1");
    move_list list;
    list.size = 0;
    gen_pseudo(&list, b.get());
    // The king's steps run -17, -16, -15, -1, +1, +15, +16, +17; then the rook's -16, -1, +1, +16.
    texts expected = {"e1d1", "e1f1", "e1d2", "e1e2", "e1f2", "a1b1", "a1c1", "a1a2",
                      "a1a3", "a1a4", "a1a5", "a1a6", "a1a7", "a1a8"};
    EXPECT_EQ(texts_of(list), expected);
}

// The generator's castling tests in standard chess.
TEST(MovegenCastling, StandardPathRules) {
    struct row {
        const char* fen;
        texts moves;
    };
    static const row rows[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"e1g1", "e1c1"}},
        {"4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1", {"e1c1"}},        // f1 attacked
        {"4k1r1/8/8/8/8/8/8/R3K2R w KQ - 0 1", {"e1c1"}},       // g1 attacked
        {"3rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1", {"e1g1"}},        // d1 attacked
        {"2r1k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", {"e1g1"}},       // c1 attacked
        {"1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", {"e1g1", "e1c1"}},  // only b1, crossed by the rook
        {"4k3/8/8/8/8/8/8/RN2K1NR w KQ - 0 1", {}},             // b1 and g1 occupied
        {"4k3/8/8/8/8/8/8/R2QKB1R w KQ - 0 1", {}},             // d1 and f1 occupied
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", {"e8g8", "e8c8"}},
        {"r3k2r/8/8/8/1B6/8/8/R3K2R b KQkq - 0 1", {"e8c8"}},   // f8 attacked
        {"r3k2r/8/8/8/8/8/6B1/R3K2R b KQkq - 0 1", {"e8g8", "e8c8"}},  // only the a8 rook attacked
    };
    for (const row& r : rows) {
        auto b = new_board(r.fen);
        EXPECT_EQ(castling_texts(b.get()), r.moves) << r.fen;
    }
}

TEST(MovegenCastling, Chess960Arrangements) {
    struct row {
        const char* fen;
        texts moves;  // king-takes-rook texts (UCI_Chess960 is off; no e-file king here)
    };
    static const row rows[] = {
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", {"b1a1"}},           // king b1 goes to c1, rook to d1
        {"4k3/8/8/8/8/8/8/RKN5 w A - 0 1", {}},                // c1 occupied
        {"4k3/8/8/8/8/8/8/RK1N4 w A - 0 1", {}},               // d1 occupied (the rook's square)
        {"3rk3/8/8/8/8/8/8/RK6 w A - 0 1", {"b1a1"}},          // d1 attacked: only the rook lands there
        {"2r1k3/8/8/8/8/8/8/RK6 w A - 0 1", {}},               // c1 attacked
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", {"g1h1"}},           // the king does not move
        {"4k3/8/8/8/8/8/8/5BKR w H - 0 1", {}},                // f1 occupied
        {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", {"f1g1"}},          // king and rook exchange squares
        {"4k3/8/8/8/8/8/8/1R3KR1 w BG - 0 1", {"f1g1", "f1b1"}},
        {"4k1r1/8/8/8/8/8/8/1R3KR1 w BG - 0 1", {"f1b1"}},     // g1, the rook's own square, attacked
        {"4k3/8/8/8/8/8/8/2RK3R w CH - 0 1", {"d1h1", "d1c1"}},
    };
    for (const row& r : rows) {
        auto b = new_board(r.fen);
        EXPECT_EQ(castling_texts(b.get()), r.moves) << r.fen;
    }
}

// Castling moves that give check: the rook from its new square, when its line to the enemy
// king is open.
TEST(MovegenCastling, CheckingCastlesAreThoseWhoseRookChecks) {
    struct row {
        const char* fen;
        texts moves;
    };
    static const row rows[] = {
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", {"e1g1"}},
        {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", {"e1c1"}},
        {"3k4/3p4/8/8/8/8/8/R3K3 w Q - 0 1", {}},          // the d-file is closed
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", {}},          // kings on one open file, rooks off it
        {"r3k3/8/8/8/8/8/8/5K2 b q - 0 1", {}},
        {"r3k3/8/8/8/8/8/8/3K4 b q - 0 1", {"e8c8"}},
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", {}},             // Chess960: the rook lands on d1
        {"3k4/8/8/8/8/8/8/RK6 w A - 0 1", {"b1a1"}},
    };
    for (const row& r : rows) {
        auto b = new_board(r.fen);
        move_list list;
        list.size = 0;
        gen_checking_castles(&list, b.get());
        EXPECT_EQ(texts_of(list), r.moves) << r.fen;
    }
}

// The rook that moves away can uncover an attack on the king's destination: the generator
// offers the move, the legal list drops it.
TEST(MovegenCastling, RookUncoveringAnAttackOnTheKingIsIllegal) {
    auto b = new_board("4k3/8/8/8/8/8/8/qRK5 w B - 0 1");
    EXPECT_EQ(castling_texts(b.get()), texts({"c1b1"}));
    texts legal = legal_texts(b.get());
    EXPECT_EQ(std::count(legal.begin(), legal.end(), "c1b1"), 0);
}

TEST(MovegenEvasions, DoubleCheckLeavesOnlyKingMoves) {
    auto b = new_board("4k3/8/3N4/8/8/q7/8/4R1K1 b - - 0 1");
    texts expected = {"e8d7", "e8d8", "e8f8"};
    EXPECT_EQ(evasion_texts(b.get(), true), expected);
    EXPECT_EQ(legal_texts(b.get()), expected);
}

TEST(MovegenEvasions, OrderKingCapturesThenBlocksNearestFirst) {
    auto b = new_board("k7/8/8/b7/7Q/8/1PP5/1N2K3 w - - 0 1");
    texts expected = {"e1d1", "e1f1", "e1e2", "e1f2", "b1d2", "c2c3", "b1c3", "b2b4", "h4b4"};
    EXPECT_EQ(evasion_texts(b.get(), true), expected);
    EXPECT_EQ(legal_texts(b.get()), expected);
}

TEST(MovegenEvasions, EnPassantAnswersAPawnCheckAfterTheOtherCaptures) {
    auto b = new_board("4k3/8/8/3pP3/2P1K3/8/8/8 w - d6 0 1");
    texts expected = {"e4d3", "e4e3", "e4f3", "e4d4", "e4f4", "e4d5", "e4f5", "c4d5", "e5d6"};
    EXPECT_EQ(evasion_texts(b.get(), true), expected);
    move_list list;
    gen_legal(&list, b.get());
    ASSERT_EQ(list.size, 9);
    EXPECT_EQ(list.moves[8], code_of("e5", "d6", MOVE_EN_PASSANT));
}

TEST(MovegenEvasions, NoStepAwayAlongTheCheckingLine) {
    auto b = new_board("8/8/8/8/r3K3/8/8/7k w - - 0 1");
    texts expected = {"e4d3", "e4e3", "e4f3", "e4d5", "e4e5", "e4f5"};
    EXPECT_EQ(evasion_texts(b.get(), true), expected);
    // Without the legality tests only the retreat along the line is dropped.
    texts loose = evasion_texts(b.get(), false);
    EXPECT_EQ(std::count(loose.begin(), loose.end(), "e4f4"), 0);
    EXPECT_EQ(std::count(loose.begin(), loose.end(), "e4d4"), 1);
}

TEST(MovegenEvasions, PinnedMenNeitherCaptureNorBlock) {
    // The knight on d2 is pinned by the bishop on a5; the rook on a1 checks along the rank.
    auto pinned = new_board("4k3/8/8/b7/8/8/3N4/r3K3 w - - 0 1");
    texts legal = legal_texts(pinned.get());
    for (const std::string& t : legal) EXPECT_EQ(t.substr(0, 2), "e1") << t;
    EXPECT_EQ(evasion_texts(pinned.get(), true), legal);
    // Without the legality tests the pinned knight's block on b1 is offered.
    texts loose = evasion_texts(pinned.get(), false);
    EXPECT_EQ(std::count(loose.begin(), loose.end(), "d2b1"), 1);
}

TEST(MovegenMate, CheckmateAndStalemate) {
    struct row {
        const char* fen;
        bool mated;
        int legal;
    };
    static const row rows[] = {
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", true, 0},      // back-rank mate
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", false, 0},        // stalemate
        {"R5k1/5ppp/8/8/8/8/3r4/6K1 b - - 0 1", false, 1},   // the rook can block on d8
        {"R5k1/5ppp/8/8/8/8/r7/6K1 b - - 0 1", false, 1},    // the rook can take on a8
        {"6rk/5Npp/8/8/8/8/8/6K1 b - - 0 1", true, 0},       // smothered
        {"4k3/8/3N4/8/8/8/8/4R1K1 b - - 0 1", false, 3},     // double check, the king escapes
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", true, 0},
        {START_FEN, false, 20},
    };
    for (const row& r : rows) {
        auto b = new_board(r.fen);
        EXPECT_EQ(board_checkmated(b.get()), r.mated) << r.fen;
        EXPECT_EQ((int)legal_texts(b.get()).size(), r.legal) << r.fen;
    }
}

// Over many positions: gen_legal finds exactly the oracle's moves; the staged generators
// split gen_pseudo exactly; the evasions in check, filtered by the king-safety test, are
// the legal moves; the checking generators find exactly the quiet moves and castlings
// that give check.
TEST(MovegenAgreement, GeneratorsMatchTheNaiveRules) {
    test_engine_init();
    for (int i = 0; i < WALK_FEN_COUNT; i++) {
        SCOPED_TRACE(WALK_FENS[i]);
        random_walk(WALK_FENS[i], 400 + i, 10, 100, [&](board_state* board) {
            std::vector<move_code> oracle = naive_legal_moves(board);
            move_list legal;
            gen_legal(&legal, board);
            ASSERT_EQ(sorted_moves(legal), oracle);
            ASSERT_EQ(gen_legal_count(board), (int)oracle.size()) << fen_of(board);
            ASSERT_EQ(board_checkmated(board), oracle.empty() && naive_attacked(board, board->piece_list[board->side_to_move][0],
                                                                                  board->side_to_move ^ 1));

            move_list pseudo, staged;
            pseudo.size = staged.size = 0;
            gen_pseudo(&pseudo, board);
            gen_tactical(&staged, board);
            int tactical = staged.size;
            for (int m = 0; m < tactical; m++) {
                int to = square_from_64[move_to64(staged.moves[m])];
                bool capture = board->cells[to] != EMPTY;
                ASSERT_TRUE(capture || (staged.moves[m] & MOVE_FLAGS) == MOVE_PROMOTE) << text_of(staged.moves[m]);
            }
            gen_quiet(&staged, board);
            for (int m = tactical; m < staged.size; m++) {
                int to = square_from_64[move_to64(staged.moves[m])];
                ASSERT_EQ(board->cells[to], EMPTY) << text_of(staged.moves[m]);
                ASSERT_EQ(staged.moves[m] & MOVE_FLAGS, 0) << text_of(staged.moves[m]);
            }
            ASSERT_EQ(sorted_moves(staged), sorted_moves(pseudo));

            attack_info info;
            attack_find_checkers(board, &info);
            if (info.checker_count > 0) {
                move_list loose;
                gen_evasions(&loose, board, &info, false, false);
                std::vector<move_code> kept;
                for (int m = 0; m < loose.size; m++) {
                    if (move_keeps_king_safe(loose.moves[m], board)) kept.push_back(loose.moves[m]);
                }
                std::sort(kept.begin(), kept.end());
                ASSERT_EQ(kept, oracle);
                move_list probe;
                ASSERT_EQ(gen_evasions(&probe, board, &info, true, true), !oracle.empty());
                return;
            }

            int me = board->side_to_move;
            std::vector<move_code> quiet_checks, castle_checks;
            for (move_code m : naive_pseudo_moves(board)) {
                int to = square_from_64[move_to64(m)];
                int kind = m & MOVE_FLAGS;
                bool quiet = kind == 0 && board->cells[to] == EMPTY;
                if (!quiet && kind != MOVE_CASTLE) continue;
                undo_record undo;
                board_make_move(board, m, &undo);
                bool check = gives_check(board, me);
                board_unmake_move(board, m, &undo);
                if (check) (quiet ? quiet_checks : castle_checks).push_back(m);
            }
            std::sort(quiet_checks.begin(), quiet_checks.end());
            std::sort(castle_checks.begin(), castle_checks.end());
            move_list checking;
            checking.size = 0;
            gen_checking_quiets(&checking, board);
            ASSERT_EQ(sorted_moves(checking), quiet_checks) << fen_of(board);
            checking.size = 0;
            gen_checking_castles(&checking, board);
            ASSERT_EQ(sorted_moves(checking), castle_checks) << fen_of(board);
        });
    }
}

// Plain generators written from the documented order alone, over cells only: pieces in
// list order, each along its steps in step order (a slider nearest square first), then the
// pawns in list order. They serve as the exact reference (order and scores) of the fast
// generators.
namespace plain {

const int KNIGHT[] = {-33, -31, -18, -14, 14, 18, 31, 33};
const int BISHOP[] = {-17, -15, 15, 17};
const int ROOK[] = {-16, -1, 1, 16};
const int QUEEN[] = {-17, -16, -15, -1, 1, 15, 16, 17};

int kind(int code) {
    if (code & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) return 0;
    if (code & BIT_KNIGHT) return 1;
    if (code & BIT_KING) return 5;
    if ((code & BIT_DIAGONAL) && (code & BIT_STRAIGHT)) return 4;
    return (code & BIT_STRAIGHT) ? 3 : 2;
}

std::vector<int> steps_of(int code) {
    switch (kind(code)) {
        case 1: return std::vector<int>(KNIGHT, KNIGHT + 8);
        case 2: return std::vector<int>(BISHOP, BISHOP + 4);
        case 3: return std::vector<int>(ROOK, ROOK + 4);
        default: return std::vector<int>(QUEEN, QUEEN + 8);
    }
}

int s64_of(int square) { return ((square >> 4) - 4) * 8 + (square & 15) - 4; }
bool back_rank(int square) { return (square >> 4) == 4 || (square >> 4) == 11; }
bool enemy(int code, int me) { return code != EMPTY && code != OFF_BOARD && (code & (me == WHITE ? BIT_BLACK : BIT_WHITE)); }
int encode(int from, int to, int special) { return (s64_of(from) << 6) | s64_of(to) | special; }

typedef std::vector<std::pair<int, int>> scored;

// Captures and promotions with their capture order scores.
scored tactical(const board_state* board) {
    int me = board->side_to_move;
    const int* cells = board->cells;
    scored out;
    for (const int* p = board->piece_list[me]; *p != 0; p++) {
        int from = *p;
        int code = cells[from];
        bool slides = kind(code) >= 2 && kind(code) <= 4;
        for (int step : steps_of(code)) {
            int to = from + step;
            while (slides && cells[to] == EMPTY) to += step;
            if (enemy(cells[to], me)) out.push_back({encode(from, to, 0), 6 * kind(cells[to]) + 5 - kind(code)});
        }
    }
    int f = me == WHITE ? 16 : -16;
    const int promotions[4][2] = {{0xB000, 4}, {0x8000, 1}, {0xA000, 3}, {0x9000, 2}};
    for (const int* p = board->pawn_list[me]; *p != 0; p++) {
        int s = *p;
        for (int side : {-1, 1}) {
            int to = s + f + side;
            if (!enemy(cells[to], me)) continue;
            int score = 6 * kind(cells[to]) + 5;
            if (!back_rank(to)) {
                out.push_back({encode(s, to, 0), score});
            } else {
                for (const auto& promotion : promotions) out.push_back({encode(s, to, promotion[0]), score});
            }
        }
        if (back_rank(s + f) && cells[s + f] == EMPTY) {
            for (const auto& promotion : promotions) out.push_back({encode(s, s + f, promotion[0]), promotion[1] - 5});
        }
    }
    return out;
}

// Quiet moves of the pieces, then pawn pushes (single, then double) other than promotions.
std::vector<int> quiet(const board_state* board) {
    int me = board->side_to_move;
    const int* cells = board->cells;
    std::vector<int> out;
    for (const int* p = board->piece_list[me]; *p != 0; p++) {
        int from = *p;
        int code = cells[from];
        bool slides = kind(code) >= 2 && kind(code) <= 4;
        for (int step : steps_of(code)) {
            for (int to = from + step; cells[to] == EMPTY; to += step) {
                out.push_back(encode(from, to, 0));
                if (!slides) break;
            }
        }
    }
    int f = me == WHITE ? 16 : -16;
    for (const int* p = board->pawn_list[me]; *p != 0; p++) {
        int s = *p;
        if (back_rank(s + f) || cells[s + f] != EMPTY) continue;
        out.push_back(encode(s, s + f, 0));
        bool start = (s >> 4) == (me == WHITE ? 5 : 10);
        if (start && cells[s + 2 * f] == EMPTY) out.push_back(encode(s, s + 2 * f, 0));
    }
    return out;
}

// The step from a toward b when they share a line, else 0.
int line_step(int a, int b) {
    int df = (b & 15) - (a & 15), dr = (b >> 4) - (a >> 4);
    if (a == b || (df != 0 && dr != 0 && df != dr && df != -dr)) return 0;
    return 16 * ((dr > 0) - (dr < 0)) + (df > 0) - (df < 0);
}

// True when a man of the code standing on t would attack (or reach) k: a jump, or an empty line
// of its kind up to k.
bool reaches(const int* cells, int code, int t, int k) {
    for (int step : steps_of(code)) {
        int x = t + step;
        while (kind(code) != 1 && x != k && cells[x] == EMPTY) x += step;
        if (x == k) return true;
    }
    return false;
}

// Quiet moves that give check: moves of an own man that leave the line between an own slider
// and the enemy king (such men in the sliders' list order), then the direct checks of the other
// pieces in list order, then pawn pushes next to the king.
std::vector<int> checking_quiets(const board_state* board) {
    int me = board->side_to_move;
    const int* cells = board->cells;
    int K = board->piece_list[me ^ 1][0];
    int own = me == WHITE ? BIT_WHITE : BIT_BLACK;
    int own_pawn = me == WHITE ? W_PAWN : B_PAWN;
    int f = me == WHITE ? 16 : -16;
    int start_rank = me == WHITE ? 5 : 10;
    std::vector<int> out, candidates;
    for (const int* p = board->piece_list[me] + 1; *p != 0; p++) {
        int code = cells[*p];
        if (kind(code) < 2 || kind(code) > 4) continue;
        for (int step : steps_of(code)) {
            int x = *p + step;
            while (cells[x] == EMPTY) x += step;
            if (x == K || cells[x] == OFF_BOARD || (cells[x] & own) == 0) continue;
            int y = x + step;
            while (cells[y] == EMPTY) y += step;
            if (y == K) candidates.push_back(x);
        }
    }
    for (int x : candidates) {
        int code = cells[x];
        int line = line_step(x, K);
        if (kind(code) == 0) {
            if (back_rank(x + f) || cells[x + f] != EMPTY || line_step(x + f, K) == line) continue;
            out.push_back(encode(x, x + f, 0));
            if ((x >> 4) == start_rank && cells[x + 2 * f] == EMPTY) out.push_back(encode(x, x + 2 * f, 0));
            continue;
        }
        bool slides = kind(code) >= 2 && kind(code) <= 4;
        for (int step : steps_of(code)) {
            for (int to = x + step; cells[to] == EMPTY; to += step) {
                if (slides || line_step(to, K) != line) out.push_back(encode(x, to, 0));
                if (!slides) break;
            }
        }
    }
    for (const int* p = board->piece_list[me] + 1; *p != 0; p++) {
        if (std::find(candidates.begin(), candidates.end(), *p) != candidates.end()) continue;
        int code = cells[*p];
        bool slides = kind(code) >= 2 && kind(code) <= 4;
        for (int step : steps_of(code)) {
            for (int to = *p + step; cells[to] == EMPTY; to += step) {
                if (reaches(cells, code, to, K)) out.push_back(encode(*p, to, 0));
                if (!slides) break;
            }
        }
    }
    for (int side : {1, -1}) {
        int t = K - f + side;
        if (cells[t] != EMPTY) continue;
        if (cells[t - f] == own_pawn) {
            out.push_back(encode(t - f, t, 0));
        } else if (cells[t - f] == EMPTY && cells[t - 2 * f] == own_pawn && ((t - 2 * f) >> 4) == start_rank) {
            out.push_back(encode(t - 2 * f, t, 0));
        }
    }
    return out;
}

// True when the man on s stands between its king k and an enemy slider of the line's kind.
bool pinned(const int* cells, int s, int k) {
    int step = line_step(k, s);
    if (step == 0) return false;
    int x = k + step;
    while (cells[x] == EMPTY) x += step;
    if (x != s) return false;
    x += step;
    while (cells[x] == EMPTY) x += step;
    if (cells[x] == OFF_BOARD || (cells[x] & (cells[s] & (BIT_WHITE | BIT_BLACK)))) return false;
    bool straight = step == 1 || step == -1 || step == 16 || step == -16;
    int slider = kind(cells[x]);
    return slider == 4 || slider == (straight ? 3 : 2);
}

// Moves out of a check by the checkers found on the board: king steps in step order (not away
// along a checking line), then with one checker the pawn captures of it (the higher file's pawn
// first, en passant after them), the pieces' captures in list order, then each square between
// checker and king from the king outwards: a pawn push onto it, then the pieces in list order.
// In legal mode a king step to an attacked square and the moves of pinned men are left out.
std::vector<int> evasions(const board_state* board, bool legal) {
    int me = board->side_to_move;
    const int* cells = board->cells;
    int k = board->piece_list[me][0];
    int own_pawn = me == WHITE ? W_PAWN : B_PAWN;
    int f = me == WHITE ? 16 : -16;
    std::vector<int> checkers;
    for (int s = 0; s < 256; s++) {
        if (enemy(cells[s], me) && naive_man_attacks(board, s, k)) checkers.push_back(s);
    }
    std::vector<int> out;
    for (int step : QUEEN) {
        int to = k + step;
        if (cells[to] == OFF_BOARD || (cells[to] != EMPTY && !enemy(cells[to], me))) continue;
        bool away = false;
        for (int c : checkers) away |= kind(cells[c]) >= 2 && kind(cells[c]) <= 4 && line_step(c, k) == step;
        if (away || (legal && naive_attacked(board, to, me ^ 1))) continue;
        out.push_back(encode(k, to, 0));
    }
    if (checkers.size() != 1) return out;
    int c = checkers[0];
    auto add = [&](int from, int to, int special) {
        if (legal && pinned(cells, from, k)) return;
        if (special == -1 && back_rank(to)) {
            for (int promotion : {0xB000, 0x8000, 0xA000, 0x9000}) out.push_back(encode(from, to, promotion));
        } else {
            out.push_back(encode(from, to, special == -1 ? 0 : special));
        }
    };
    for (int side : {1, -1}) {
        if (cells[c - f + side] == own_pawn) add(c - f + side, c, -1);
    }
    int e = board->en_passant_square;
    if (e != 0 && c == e - f) {
        for (int side : {1, -1}) {
            if (cells[e - f + side] == own_pawn) add(e - f + side, e, MOVE_EN_PASSANT);
        }
    }
    for (const int* p = board->piece_list[me] + 1; *p != 0; p++) {
        if (reaches(cells, cells[*p], *p, c)) add(*p, c, 0);
    }
    int step = kind(cells[c]) >= 2 && kind(cells[c]) <= 4 ? line_step(k, c) : 0;
    for (int b = k + step; step != 0 && b != c; b += step) {
        if (cells[b - f] == own_pawn) {
            add(b - f, b, -1);
        } else if (cells[b - f] == EMPTY && cells[b - 2 * f] == own_pawn && ((b - 2 * f) >> 4) == (me == WHITE ? 5 : 10)) {
            add(b - 2 * f, b, 0);
        }
        for (const int* p = board->piece_list[me] + 1; *p != 0; p++) {
            if (reaches(cells, cells[*p], *p, b)) add(*p, b, 0);
        }
    }
    return out;
}

}  // namespace plain

// The generators list exactly the plain generators' moves in the same order (and the capture
// generator the same scores), appending to a list that already holds moves.
TEST(MovegenAgreement, GeneratorsListThePlainOrder) {
    test_engine_init();
    int positions = 0;
    for (int i = 0; i < WALK_FEN_COUNT; i++) {
        SCOPED_TRACE(WALK_FENS[i]);
        random_walk(WALK_FENS[i], 700 + i, 12, 120, [&](board_state* board) {
            positions++;
            move_list list;
            list.size = 2;
            list.moves[0] = list.moves[1] = 77;
            list.scores[0] = list.scores[1] = 99;
            gen_tactical(&list, board);
            plain::scored got;
            for (int m = 2; m < list.size; m++) got.push_back({list.moves[m], list.scores[m]});
            ASSERT_EQ(got, plain::tactical(board)) << fen_of(board);
            ASSERT_EQ(list.moves[1], 77);
            ASSERT_EQ(list.scores[1], 99);

            list.size = 1;
            gen_quiet(&list, board);
            ASSERT_EQ(std::vector<int>(list.moves + 1, list.moves + list.size), plain::quiet(board)) << fen_of(board);

            attack_info info;
            attack_find_checkers(board, &info);
            if (info.checker_count != 0) {
                for (bool legal : {false, true}) {
                    gen_evasions(&list, board, &info, legal, false);
                    ASSERT_EQ(std::vector<int>(list.moves, list.moves + list.size), plain::evasions(board, legal))
                        << fen_of(board) << (legal ? " legal" : " pseudo-legal");
                    move_list probe;
                    ASSERT_EQ(gen_evasions(&probe, board, &info, legal, true), list.size > 0);
                }
            } else {
                list.size = 1;
                gen_checking_quiets(&list, board);
                ASSERT_EQ(std::vector<int>(list.moves + 1, list.moves + list.size), plain::checking_quiets(board))
                    << fen_of(board);
            }
        });
    }
    EXPECT_GT(positions, 10000);
}

}  // namespace
