/*
 * Counts legal move sequences to a fixed depth and prints the evaluation of a single position.
 * Both commands check their arguments, then run engine_modules_init and engine_first_init in that
 * order before they set up a board. Perft works on a board of its own, while the evaluation uses
 * the shared engine_board.
 */
#include "shell/command_line.h"

#include <cstdio>
#include <cstdlib>

#include "base/options.h"
#include "base/runtime.h"
#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/perft.h"
#include "eval/eval.h"
#include "shell/engine.h"

// Prints 'MOVE: COUNT' per root move, an empty line and 'Nodes searched: N'.
uint64_t perft_divide(board_state* board, int depth) {
    move_list list;
    gen_legal(&list, board);
    uint64_t total = 0;
    for (int i = 0; i < list.size; i++) {
        undo_record undo;
        board_make_move(board, list.moves[i], &undo);
        // At depth 1 the move itself is the leaf and counts as 1, so the start position gives 20
        // lines of 1 and a total of 20.
        uint64_t count = depth > 1 ? perft_count(board, depth - 1) : 1;
        board_unmake_move(board, list.moves[i], &undo);
        char text[6];
        move_format(list.moves[i], option_get_flag("UCI_Chess960"), text);
        printf("%s: %llu\n", text, (unsigned long long)count);
        total += count;
    }
    printf("\nNodes searched: %llu\n", (unsigned long long)total);
    return total;
}

int command_perft(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: orlax perft DEPTH [FEN]\n");
        return 2;
    }
    int depth = atoi(argv[2]);
    engine_modules_init();
    engine_first_init();
    board_state* board = (board_state*)my_malloc(sizeof(board_state));
    // The FEN is a single argument here, so it has to be quoted in the shell.
    board_from_fen(board, argc > 3 ? argv[3] : START_FEN);
    perft_divide(board, depth);
    free(board);
    return 0;
}

int command_eval(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: orlax eval FEN\n");
        return 2;
    }
    engine_modules_init();
    engine_first_init();
    board_from_fen(&engine_board, argv[2]);
    // Options and contempt are read for the side to move, so the position must be on the board
    // first, and both come before the trace.
    eval_read_options(engine_board.side_to_move);
    eval_read_contempt(engine_board.side_to_move);
    eval_print_trace(&engine_board);
    return 0;
}
