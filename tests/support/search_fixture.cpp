/*
 * Holds one search pair for the whole test binary and hands out references into it, building it on
 * first use.
 */
#include "support/search_fixture.h"

#include <memory>

#include "board/board.h"
#include "search/search.h"
#include "support/engine_fixture.h"

namespace {

struct search_pair {
    search_shared shared;
    search_worker worker;
};

std::unique_ptr<search_pair> current;

}  // namespace

void test_search_fresh() {
    test_engine_init();
    // The old pair is freed here, so references taken from test_shared or test_worker before this
    // call must be fetched again.
    current.reset(new search_pair());
    search_attach(&current->shared, &current->worker);
    search_prepare(&current->shared, &current->worker);
    history_reset(&current->worker.history);
    search_read_parameters(&current->shared.params);
    board_from_fen(&current->worker.board, START_FEN);
}

search_shared& test_shared() {
    if (!current) test_search_fresh();
    return current->shared;
}

search_worker& test_worker() {
    if (!current) test_search_fresh();
    return current->worker;
}
