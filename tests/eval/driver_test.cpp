// The evaluation driver: tempo, draw value and contempt, scaling toward the draw anchor,
// fixed patterns, the option readers, the trace command and the bounds.
#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "board/legal.h"
#include "eval/eval.h"
#include "eval/eval_helpers.h"
#include "eval/terms.h"
#include "shell/engine.h"
#include "support/engine_fixture.h"
#include "support/engine_process.h"

namespace {

// Sets the game position (whose side to move gives the contempt its sign) and the contempt.
void set_contempt(const char* value, const char* game_fen) {
    // The game position comes first because both readers below take their sign from
    // engine_board.side_to_move. eval_set_option stores only the text, so draw_value_opening does
    // not follow until the options are read again.
    eval_set_game_position(game_fen);
    eval_set_option("Contempt Factor", value);
    eval_read_options(engine_board.side_to_move);
    eval_read_contempt(engine_board.side_to_move);
}

}  // namespace

// The two sides mirror each other here, so the other terms cancel and the 20 left belongs to the
// side to move. It is positive for Black too because the score is the mover's.
TEST(EvalDriver, StartPositionIsTheTempoForEitherSide) {
    EXPECT_EQ(eval_position(eval_board("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")), 20);
    EXPECT_EQ(eval_position(eval_board("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1")), 20);
}

TEST(EvalDriver, HopelessMaterialGivesTheDrawValue) {
    const char* fens[] = {"r7/8/4k3/8/8/4K3/8/7R w - - 0 1", "8/8/4k3/8/8/4K3/8/6N1 b - - 0 1",
                          "8/8/4k3/8/8/4K3/8/2b2B2 w - - 0 1"};
    for (const char* fen : fens) {
        const board_state* board = eval_board(fen);
        // Zero holds only while no contempt is in force, so a test that changes the contempt has
        // to put it back before it ends.
        EXPECT_EQ(eval_position(board), 0) << fen;
        EXPECT_EQ(eval_position(board), eval_draw_value(board)) << fen;
    }
}

TEST(EvalDriver, ContemptFollowsTheGamePositionsSideToMove) {
    // This pointer stays valid below because set_contempt writes to engine_board, not to the four
    // boards eval_board hands out, and only one more of those is taken.
    const board_state* rooks = eval_board("r3k3/8/8/8/8/8/8/R3K3 w - - 0 1");  // phase 213
    set_contempt("-1000", "4k3/8/8/8/8/8/8/4K3 b - - 0 1");
    // The draw value is held from White's view, and the side to move in the game decides the sign:
    // with Black to move -1000 turns into +1000, with White to move 50 stays 50. Only the opening
    // part carries it, so it fades as the phase moves toward the endgame.
    EXPECT_EQ(draw_value_opening, 1000);
    EXPECT_EQ(draw_value_endgame, 0);
    // 1000 * 43 / 256 = 167 for White; the side to move sees its own sign.
    EXPECT_EQ(eval_draw_value(rooks), 167);
    EXPECT_EQ(eval_draw_value(eval_board("r3k3/8/8/8/8/8/8/R3K3 b - - 0 1")), -167);
    // Rook against rook: both scales are 0, so the evaluation is the draw value itself.
    EXPECT_EQ(eval_position(rooks), 167);
    set_contempt("50", "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(draw_value_opening, 50);
    // Values beyond the declared range are held to it.
    set_contempt("5000", "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(draw_value_opening, 1000);
    set_contempt("0", START_FEN);
    eval_restore_defaults();
    EXPECT_EQ(draw_value_opening, 0);
}

// While a GUI analyses, a draw is worth 0 whatever the contempt; the contempt returns with
// the mode switched off.
TEST(EvalDriver, AnalyseModeCountsTheContemptAsZero) {
    const board_state* rooks = eval_board("r3k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    const struct {
        const char* contempt;
        const char* analyse;
        int opening, draw;
    } cases[] = {
        {"-1000", "true", 0, 0},
        {"-1000", "false", 1000, 167},
        {"600", "1", 0, 0},
        {"600", "no", -600, -100},
    };
    // The same contempt runs with the mode on and then off, so a zero left behind would be
    // noticed. With 600 and Black to move the opening part is -600, and -600 * 43 / 256 = -100.8
    // is cut toward zero to -100.
    for (const auto& c : cases) {
        // The mode must be set before set_contempt, which does the reading; set afterwards it
        // would have no effect on this case.
        eval_set_option("UCI_AnalyseMode", c.analyse);
        set_contempt(c.contempt, "4k3/8/8/8/8/8/8/4K3 b - - 0 1");
        EXPECT_EQ(draw_value_opening, c.opening) << c.contempt << " " << c.analyse;
        EXPECT_EQ(eval_draw_value(rooks), c.draw) << c.contempt << " " << c.analyse;
    }
    eval_set_game_position(START_FEN);
    eval_restore_defaults();
    eval_read_contempt(engine_board.side_to_move);
    EXPECT_EQ(draw_value_opening, 0);
}

TEST(EvalDriver, ScalingTowardTheDrawAnchor) {
    set_contempt("50", "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    // Phase 128: anchor 25; White's scale 1 keeps a sixteenth of 425: (425 + 25 * 15) / 16.
    const int white_one[2] = {1, 16};
    EXPECT_EQ(eval_scale_toward_draw(425, 128, white_one), 50);
    // A value equal to the anchor is returned as it is, whatever the scales.
    const int zero[2] = {0, 0};
    EXPECT_EQ(eval_scale_toward_draw(25, 128, zero), 25);
    // Below the anchor Black's scale applies: (-375 * 0 + 25 * 16) / 16.
    EXPECT_EQ(eval_scale_toward_draw(-375, 128, white_one), -375);
    // Index 0 is White's scale and index 1 Black's. white_one has 16 for Black, so -375 came back
    // whole; a 0 here leaves nothing but the anchor.
    const int black_zero[2] = {16, 0};
    EXPECT_EQ(eval_scale_toward_draw(-375, 128, black_zero), 25);
    // With a contempt of 0 the anchor is 0 at any phase, which leaves value * scale / 16: 100 * 8
    // / 16 = 50.
    set_contempt("0", START_FEN);
    // Without contempt, half scales halve the advantage.
    const int half[2] = {8, 8};
    EXPECT_EQ(eval_scale_toward_draw(100, 0, half), 50);
    EXPECT_EQ(eval_scale_toward_draw(-100, 0, half), -50);
}

TEST(EvalDriver, FixedPatterns) {
    struct pattern_case {
        const char* what;
        const char* fen;
        int opening, endgame;
    };
    // A hampered white piece scores negative and a black one positive. Trapped bishops cost the
    // same in both phases, blocked bishops and boxed rooks only in the opening. The last three
    // rows are near misses, with the wrong colour or piece on the square, and must score nothing.
    const pattern_case cases[] = {
        {"none at the start", START_FEN, 0, 0},
        {"white bishop trapped on a7", "4k3/B7/1p6/8/8/8/8/4K3 w - - 0 1", -100, -100},
        {"both alternatives score once", "1B2k3/B1p5/1p6/8/8/8/8/4K3 w - - 0 1", -100, -100},
        {"black bishop trapped on h2", "4k3/8/8/8/8/6P1/7b/4K3 w - - 0 1", 100, 100},
        {"white bishop on a6 with b5", "4k3/8/B7/1p6/8/8/8/4K3 w - - 0 1", -50, -50},
        {"black bishop on h3 with g4", "4k3/8/8/8/6P1/7b/8/4K3 w - - 0 1", 50, 50},
        {"blocked c1 bishop", "4k3/8/8/8/8/3N4/3P4/2B1K3 w - - 0 1", -50, 0},
        {"blocked f8 bishop", "4kb2/4p3/4n3/8/8/8/8/4K3 w - - 0 1", 50, 0},
        {"white king f1 boxes the h1 rook", "4k3/8/8/8/8/8/8/5K1R w - - 0 1", -50, 0},
        {"black king b8 boxes the a7 rook", "1k6/r7/8/8/8/8/8/4K3 w - - 0 1", 50, 0},
        {"a black bishop on a7 is not trapped", "4k3/b7/1p6/8/8/8/8/4K3 w - - 0 1", 0, 0},
        {"a white knight on a7 is no bishop", "4k3/N7/1p6/8/8/8/8/4K3 w - - 0 1", 0, 0},
        {"a white bishop on c8 is not Black's", "2B1k3/3p4/3n4/8/8/8/8/4K3 w - - 0 1", 0, 0},
    };
    for (const pattern_case& c : cases) {
        const board_state* board = eval_board(c.fen);
        int opening = 0, endgame = 0;
        eval_fixed_patterns(board, &opening, &endgame);
        EXPECT_EQ(opening, c.opening) << c.what;
        EXPECT_EQ(endgame, c.endgame) << c.what;
        // The evaluation takes the bishops on pattern squares from the activity term.
        material_entry material;
        pawn_entry pawns;
        // eval_piece_activity takes both entries as input, so they are filled first. Only
        // notes.bishop_spots is wanted from it; its scores go into the unused pair.
        material_probe(board, &material);
        pawn_probe(board, &pawns);
        activity_notes notes;
        int unused_opening = 0, unused_endgame = 0;
        eval_piece_activity(board, &material, &pawns, &notes, &unused_opening, &unused_endgame);
        // Cleared so that totals left by the first call cannot pass for results of the second.
        opening = endgame = 0;
        eval_fixed_patterns_spots(board, notes.bishop_spots, &opening, &endgame);
        EXPECT_EQ(opening, c.opening) << c.what << " (bishops from the activity term)";
        EXPECT_EQ(endgame, c.endgame) << c.what << " (bishops from the activity term)";
    }
}

TEST(EvalDriver, ExchangeValuesAreFixed) {
    eval_set_option("Queen", "400");
    eval_read_contempt(engine_board.side_to_move);
    EXPECT_EQ(exchange_value[W_QUEEN], 1000);
    EXPECT_EQ(exchange_value[B_KING], 10000);
    EXPECT_EQ(exchange_value[W_PAWN], 100);
    EXPECT_EQ(exchange_value[EMPTY], 0);
    EXPECT_EQ(exchange_value[OFF_BOARD], 0);
    EXPECT_EQ(exchange_value[3], -1);
    eval_restore_defaults();
}

TEST(EvalDriver, UnitTables) {
    test_engine_init();
    // A square counts toward mobility when it is empty or holds an enemy piece, the king included;
    // own pieces and squares off the board add 0.
    EXPECT_EQ(mobility_unit[WHITE][EMPTY], 1);
    EXPECT_EQ(mobility_unit[WHITE][B_KING], 1);
    EXPECT_EQ(mobility_unit[WHITE][W_PAWN], 0);
    EXPECT_EQ(mobility_unit[WHITE][OFF_BOARD], 0);
    EXPECT_EQ(mobility_unit[BLACK][W_QUEEN], 1);
    EXPECT_EQ(mobility_unit[BLACK][B_KNIGHT], 0);
    EXPECT_EQ(king_attack_unit[B_QUEEN], 4);
    EXPECT_EQ(king_attack_unit[W_ROOK], 2);
    EXPECT_EQ(king_attack_unit[W_KING], 0);
    EXPECT_EQ(king_attack_unit[B_PAWN], 0);
}

TEST(EvalDriver, TraceEndsWithTheEvaluation) {
    const char* fens[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
        "7k/8/8/2b1P3/2B5/8/4K3/8 w - - 0 1",
        "r7/8/4k3/8/8/4K3/8/7R b - - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 0 1",
    };
    for (const char* fen : fens) {
        engine_run_result result = engine_run("", {"eval", fen});
        ASSERT_EQ(result.status, 0) << fen << result.err;
        ASSERT_FALSE(result.lines.empty()) << fen;
        // The trace comes from a separate run of the engine, so the two agree only while this
        // process has the same option values, with earlier changes restored.
        EXPECT_EQ(result.lines.back(), "eval " + std::to_string(eval_position(eval_board(fen)))) << fen;
    }
    // Opposite-coloured bishops with pawns: each full scale factor is halved.
    engine_run_result result = engine_run("", {"eval", "4k3/pp2b3/8/8/8/8/PPP1B3/4K3 w - - 0 1"});
    bool halved = false;
    for (const std::string& line : result.lines) halved |= line == "scale final 8 8";
    EXPECT_TRUE(halved);
}

TEST(EvalDriver, BoundedEvenWithEveryWeightAtItsMaximum) {
    const char* weights[] = {"Material", "Piece Activity", "King Safety", "Pawn Structure", "Passed Pawns",
                             "Pawn",     "Knight",         "Bishop",      "Rook",           "Queen",
                             "Bishop Pair"};
    for (const char* name : weights) eval_set_option(name, "400");
    eval_rebuild_from_options();
    const char* fens[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "kb6/pp6/8/8/8/8/QQQQQQQQ/Q6K b - - 0 1",
        "kb6/pp6/8/8/8/8/QQQQQQQQ/Q6K w - - 0 1",
        "qqqqqqqq/qk6/8/8/8/8/8/6K1 w - - 0 1",
        "8/PPPPPPPP/8/8/8/8/8/k3K3 w - - 0 1",
    };
    // The values are taken under the raised weights and checked after the defaults are back. Each
    // board is scored before the next one is set up, so six positions can share the four static
    // boards.
    int values[6];
    for (int i = 0; i < 6; i++) values[i] = eval_position(eval_board(fens[i]));
    eval_restore_defaults();
    for (int i = 0; i < 6; i++) {
        EXPECT_LE(values[i], SCORE_MATE_THRESHOLD) << fens[i];
        EXPECT_GE(values[i], -SCORE_MATE_THRESHOLD) << fens[i];
    }
    // Huge material must not wrap around into the opponent's favour.
    EXPECT_EQ(values[2], -SCORE_MATE_THRESHOLD);
    // The same nine queens seen from the other side, so the bound changes its sign with the mover.
    // Exact equality shows that the score is cut off at the bound.
    EXPECT_EQ(values[3], SCORE_MATE_THRESHOLD);
    EXPECT_EQ(values[4], -SCORE_MATE_THRESHOLD);
    EXPECT_GT(values[5], 0);
}
