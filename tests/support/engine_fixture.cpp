/*
 * A static flag lets only the first call build the tables, and every test board passes through
 * that check.
 */
#include "support/engine_fixture.h"

#include "board/board.h"
#include "shell/engine.h"
#include "shell/uci.h"

void test_engine_init() {
    static bool done = false;
    if (done) return;
    done = true;
    engine_modules_init();
    engine_first_init();
}

void test_board(board_state* board, const char* fen) {
    test_engine_init();
    board_from_fen(board, fen);
}
