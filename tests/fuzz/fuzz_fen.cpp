// Fuzz target: FEN set-up, legal move generation and make/unmake of every legal move, with the
// incremental keys and sums checked against a computation from scratch.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/runtime.h"
#include "board/board.h"
#include "board/keys.h"
#include "board/make.h"
#include "board/movegen.h"
#include "shell/engine.h"
#include "shell/uci.h"

static jmp_buf refused;

[[noreturn]] static void fen_refused(int) { longjmp(refused, 1); }

static void check_board(const board_state* board) {
    uint64_t position, pawns, material;
    board_compute_keys(board, &position, &pawns, &material);
    int opening, endgame;
    board_compute_sums(board, &opening, &endgame);
    if (position != board->key_position || pawns != board->key_pawns || material != board->key_material ||
        opening != board->pst_opening || endgame != board->pst_endgame) {
        abort();
    }
}

static board_state board;
static board_state before;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = false;
    if (!initialised) {
        engine_modules_init();
        engine_first_init();
        initialised = true;
    }
    if (size > 256) return 0;
    char fen[257];
    memcpy(fen, data, size);
    fen[size] = '\0';
    runtime_exit_hook = fen_refused;
    if (setjmp(refused) != 0) return 0;
    board_from_fen(&board, fen);
    runtime_exit_hook = nullptr;
    check_board(&board);
    move_list list;
    gen_legal(&list, &board);
    for (int i = 0; i < list.size; i++) {
        memcpy(&before, &board, sizeof board);
        undo_record undo;
        board_make_move(&board, list.moves[i], &undo);
        check_board(&board);
        move_list replies;
        gen_legal(&replies, &board);
        board_unmake_move(&board, list.moves[i], &undo);
        // Everything but the history entry past the end must be restored bit for bit.
        size_t used = offsetof(board_state, key_history) + sizeof(uint64_t) * (size_t)board.history_len;
        if (memcmp(&before, &board, used) != 0) abort();
    }
    board_checkmated(&board);
    return 0;
}
