/*
 * Runs a fixed list of positions through the ordinary search at one depth and reports nodes for
 * each, then the total and the speed. The engine is initialized once and its options set before
 * the loop, and every position goes through the shared engine_board and engine_worker. The order
 * within a pass matters: board, hash, request, then search.
 */
#include "shell/bench.h"

#include <cstdio>

#include "base/options.h"
#include "base/runtime.h"
#include "board/board.h"
#include "board/movegen.h"
#include "eval/eval.h"
#include "search/hash.h"
#include "search/search.h"
#include "shell/engine.h"

static const int BENCH_DEFAULT_DEPTH = 9;

// Openings, middle games, endgames and one Chess960 start.
static const char* const BENCH_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "rnbqkb1r/pp1p1ppp/4pn2/2p5/2PP4/5N2/PP2PPPP/RNBQKB1R w KQkq - 0 4",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "2rq1rk1/pb1nbppp/1p2pn2/3p4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - - 0 12",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "3r1rk1/p4ppp/1pq1pn2/2p5/2P1N3/1P2P3/PQ3PPP/3R1RK1 b - - 3 19",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/1p2k3/p1p1p3/P1P1P3/1P2K3/8/8 w - - 0 40",
    "4k3/8/4K3/8/8/8/8/6R1 b - - 0 1",
    "8/5pk1/6p1/7p/3R3P/6P1/r4PK1/8 b - - 5 45",
    "2k5/8/1K6/8/8/8/6Q1/8 w - - 0 1",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 9",
};

void bench_print_positions() {
    for (const char* fen : BENCH_POSITIONS) printf("%s\n", fen);
}

int bench_run(int depth, bool modern, bool network) {
    if (depth <= 0) depth = BENCH_DEFAULT_DEPTH;
    engine_first_init();
    option_assign("OwnBook", "false");
    option_assign("Search", modern ? "Modern" : "Classic");
    // Without the network argument the option keeps the value it already has.
    if (network) option_assign("Use NNUE", "true");
    search_reads_input = false;
    int count = (int)(sizeof BENCH_POSITIONS / sizeof BENCH_POSITIONS[0]);
    long long total_nodes = 0;
    // The clock starts after initialization, so start-up time does not lower the reported speed.
    double start = now_real();
    for (int i = 0; i < count; i++) {
        board_from_fen(&engine_board, BENCH_POSITIONS[i]);
        // Entries left by one position would change the node count of the next.
        hash_clear();
        go_request request;
        request.depth = depth;
        engine_prepare_go(&engine_board, &request, nullptr);
        // Muted only around the search, so that its own output does not mix with the bench lines.
        uci_output_muted = true;
        search_run(engine_worker, &engine_board);
        uci_output_muted = false;
        total_nodes += engine_worker->counters.node_count;
        printf("position %d/%d: %lld nodes\n", i + 1, count, engine_worker->counters.node_count);
    }
    double elapsed = now_real() - start;
    // A clock that shows no time passed gives 0 nps instead of a division by zero.
    printf("%lld nodes %.0f nps\n", total_nodes, elapsed > 0.0 ? (double)total_nodes / elapsed : 0.0);
    return 0;
}
