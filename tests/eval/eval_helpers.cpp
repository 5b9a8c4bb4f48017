/*
 * Sets up boards and puts the engine's global evaluation state where a test wants it. Assigning an
 * option stores only its text; the caches, tables and weights follow when
 * eval_rebuild_from_options runs.
 */
#include "eval/eval_helpers.h"

#include "base/options.h"
#include "board/board.h"
#include "eval/eval.h"
#include "eval/material.h"
#include "eval/pawn.h"
#include "eval/psqt.h"
#include "shell/engine.h"
#include "support/engine_fixture.h"

const board_state* eval_board(const char* fen) {
    static board_state boards[4];
    static int next = 0;
    board_state* board = &boards[next];
    next = (next + 1) % 4;
    test_board(board, fen);
    return board;
}

void eval_rebuild_from_options() {
    test_engine_init();
    pawn_table_free();
    pawn_read_options();
    pawn_table_alloc();
    material_table_free();
    material_read_options();
    material_table_alloc();
    piece_square_build();
    eval_read_options(engine_board.side_to_move);
    eval_read_contempt(engine_board.side_to_move);
}

void eval_restore_defaults() {
    option_load_defaults();
    eval_rebuild_from_options();
}

// Rank and file are both shifted by 4, so "e4" gives (3 + 4) * 16 + (4 + 4) = 120.
int eval_square(const char* text) { return ((text[1] - '1' + 4) << 4) | (text[0] - 'a' + 4); }

void eval_set_game_position(const char* fen) {
    test_engine_init();
    board_from_fen(&engine_board, fen);
}

void eval_set_option(const char* name, const char* value) {
    test_engine_init();
    option_assign(name, value);
}
