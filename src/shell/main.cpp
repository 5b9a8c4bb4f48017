// Program entry: the UCI engine, or a developer subcommand (perft, eval, bench).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "board/board.h"
#include "board/perft.h"
#include "eval/eval.h"
#include "search/bench.h"
#include "shell/notices.h"
#include "shell/runtime.h"
#include "shell/uci.h"

static int run_perft(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: orlax perft DEPTH [FEN]\n");
        return 2;
    }
    int depth = atoi(argv[2]);
    engine_modules_init();
    engine_first_init();
    board_state* board = (board_state*)my_malloc(sizeof(board_state));
    board_from_fen(board, argc > 3 ? argv[3] : START_FEN);
    perft_divide(board, depth);
    free(board);
    return 0;
}

static int run_eval(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: orlax eval FEN\n");
        return 2;
    }
    engine_modules_init();
    engine_first_init();
    board_from_fen(&uci_board, argv[2]);
    eval_read_options();
    eval_read_contempt();
    eval_print_trace(&uci_board);
    return 0;
}

int main(int argc, char** argv) {
    setvbuf(stdin, nullptr, _IONBF, 0);
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc > 1) {
        if (strcmp(argv[1], "perft") == 0) return run_perft(argc, argv);
        if (strcmp(argv[1], "eval") == 0) return run_eval(argc, argv);
        if (strcmp(argv[1], "bench") == 0) {
            if (argc > 2 && strcmp(argv[2], "positions") == 0) {
                bench_print_positions();
                return 0;
            }
            engine_modules_init();
            return bench_run(argc > 2 ? atoi(argv[2]) : 0);
        }
        fprintf(stderr, "usage: orlax [perft DEPTH [FEN] | eval FEN | bench [DEPTH | positions]]\n");
        return 2;
    }
    srand((unsigned)time(nullptr));
    printf("Orlax 05/11/03 UCI by Narvelle\n");
    engine_modules_init();
    notices_enabled = true;
    for (;;) uci_loop_step();
}
