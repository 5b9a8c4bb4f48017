#include "search/threads.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "eval/eval.h"
#include "search/hash.h"
#include "search/history.h"
#include "search/modern.h"
#include "search/node.h"
#include "search/root.h"
#include "search/search.h"

namespace {

// One helper thread. Its worker and this record stay in place until the helper is joined.
struct helper_thread {
    std::thread thread;
    search_worker worker;
    // The last search number the helper has seen: a new helper waits for the next search.
    long seen;
};

// The pool: helpers wait for a new search number and report when they are idle again.
struct thread_pool {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    long search_number;
    int busy;
    bool exiting;
    helper_thread* helpers[THREADS_MAX - 1];
};

thread_pool pool;

// A helper's iterative deepening over the root moves, until the main thread ends the search.
// Helpers differ by the depth they start at, so they do not all search the same tree.
void helper_search(search_worker* worker) {
    search_shared* shared = worker->shared;
    worker->board = *shared->game_board;
    search_worker_reset_counts(worker, 1);
    worker->best.move = 0;
    worker->best.pv[0] = 0;
    history_reset(&worker->history);
    modern_stack_reset(&worker->modern);
    if (shared->params.modern) modern_history_reset(&worker->modern_history);
    eval_thread_caches_clear();
    root_list_init(worker, &shared->go_moves);
    if (setjmp(worker->abort_point) != 0) return;
    for (int d = 1 + (worker->id & 1); d <= 63; d++) {
        worker->progress.depth = d;
        worker->board = *shared->game_board;
        if (shared->params.modern) {
            modern_iteration(worker, d);
        } else {
            search_root_pass(worker, d, d <= 1);
        }
    }
}

void helper_main(helper_thread* helper) {
    hash_count_use(false);
    eval_thread_caches_alloc();
    std::unique_lock<std::mutex> guard(pool.lock);
    for (;;) {
        pool.wake.wait(guard, [&] { return pool.exiting || pool.search_number != helper->seen; });
        if (pool.exiting) break;
        helper->seen = pool.search_number;
        guard.unlock();
        helper_search(&helper->worker);
        guard.lock();
        if (--pool.busy == 0) pool.idle.notify_all();
    }
    guard.unlock();
    eval_thread_caches_free();
}

void join_all(search_shared* shared) {
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.exiting = true;
    }
    pool.wake.notify_all();
    for (int i = 0; i < shared->helper_count; i++) {
        pool.helpers[i]->thread.join();
        delete pool.helpers[i];
        pool.helpers[i] = nullptr;
        shared->helpers[i] = nullptr;
    }
    shared->helper_count = 0;
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.exiting = false;
}

}  // namespace

void threads_set_count(search_shared* shared, int count) {
    if (count < 1) count = 1;
    if (count > THREADS_MAX) count = THREADS_MAX;
    if (shared->helper_count == count - 1) return;
    join_all(shared);
    for (int i = 0; i < count - 1; i++) {
        helper_thread* helper = new helper_thread();
        helper->worker.shared = shared;
        helper->worker.id = i + 1;
        pool.helpers[i] = helper;
        shared->helpers[i] = &helper->worker;
        {
            std::lock_guard<std::mutex> guard(pool.lock);
            helper->seen = pool.search_number;
            shared->helper_count = i + 1;
        }
        helper->thread = std::thread(helper_main, helper);
    }
}

void threads_start_search(search_shared* shared) {
    if (shared->helper_count == 0) return;
    shared->helpers_stop.store(false, std::memory_order_relaxed);
    // The counts the helpers published in the last search are not this one's: a node budget
    // read before a helper's first poll would count them.
    for (int i = 0; i < shared->helper_count; i++) {
        shared->helpers[i]->published_nodes.store(0, std::memory_order_relaxed);
        shared->helpers[i]->published_tbhits.store(0, std::memory_order_relaxed);
    }
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.busy = shared->helper_count;
        pool.search_number++;
    }
    pool.wake.notify_all();
}

void threads_stop_search(search_shared* shared) {
    if (shared->helper_count == 0) return;
    shared->helpers_stop.store(true, std::memory_order_relaxed);
    std::unique_lock<std::mutex> guard(pool.lock);
    pool.idle.wait(guard, [] { return pool.busy == 0; });
}

void threads_shutdown(search_shared* shared) {
    threads_stop_search(shared);
    join_all(shared);
}

long long threads_total_nodes(const search_shared* shared) {
    long long total = shared->main->counters.node_count;
    for (int i = 0; i < shared->helper_count; i++) {
        total += shared->helpers[i]->published_nodes.load(std::memory_order_relaxed);
    }
    return total;
}

long long threads_total_tbhits(const search_shared* shared) {
    long long total = shared->main->counters.tbhit_count;
    for (int i = 0; i < shared->helper_count; i++) {
        total += shared->helpers[i]->published_tbhits.load(std::memory_order_relaxed);
    }
    return total;
}
