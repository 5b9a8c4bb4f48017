// Program entry: the UCI engine, or a subcommand (perft, eval, bench, datagen, book).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <ctime>

#include "shell/bench.h"
#include "shell/book_command.h"
#include "shell/command_line.h"
#include "shell/datagen.h"
#include "shell/engine.h"
#include "shell/notices.h"
#include "shell/uci.h"

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Every thread that allocates would otherwise reserve an arena of 64 MB of address space of
    // its own: 256 search threads would ask for 16 GB, more than a process under an address-space
    // limit may have. The search allocates nothing, so two arenas serve every thread.
    mallopt(M_ARENA_MAX, 2);
#endif
    setvbuf(stdin, nullptr, _IONBF, 0);
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc > 1) {
        if (strcmp(argv[1], "perft") == 0) return command_perft(argc, argv);
        if (strcmp(argv[1], "eval") == 0) return command_eval(argc, argv);
        if (strcmp(argv[1], "datagen") == 0) return command_datagen(argc, argv);
        if (strcmp(argv[1], "book") == 0) return command_book(argc, argv);
        if (strcmp(argv[1], "bench") == 0) {
            if (argc > 2 && strcmp(argv[2], "positions") == 0) {
                bench_print_positions();
                return 0;
            }
            // "nnue" after the depth (or alone) searches with the built-in network.
            bool network = strcmp(argv[argc - 1], "nnue") == 0;
            engine_modules_init();
            bool modern = argc > 2 && strcmp(argv[2], "modern") == 0;
            int depth_arg = modern ? 3 : 2;
            return bench_run(argc > depth_arg ? atoi(argv[depth_arg]) : 0, modern, network);
        }
        fprintf(stderr,
                "usage: orlax [perft DEPTH [FEN] | eval FEN | bench [modern] [DEPTH] [nnue] | bench positions |\n"
                "              datagen --out FILE ... | book make|merge|show ...]\n");
        return 2;
    }
    srand((unsigned)time(nullptr));
    printf("Orlax 05/11/03 UCI by Narvelle\n");
    engine_modules_init();
    notices_enabled = true;
    for (;;) uci_loop_step();
}
