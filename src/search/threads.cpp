#include "search/threads.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <new>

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
    pthread_t thread;
    search_worker worker;
    // The helper's own wake-up: the search number it is asked to run and the request to
    // exit, both under its lock.
    std::mutex lock;
    std::condition_variable wake;
    long asked;
    bool exiting;
    // The last search number the helper has run: a new helper waits for the next search.
    long seen;
    // Whether the new thread has its evaluation caches (under the lock): the pool waits for
    // the answer before it counts the helper.
    int start_state;
};

enum { HELPER_STARTING, HELPER_READY, HELPER_FAILED };

// The pool: the search number and the helpers still in a search (busy, under the lock,
// whose last one tells the main thread that all are idle).
struct thread_pool {
    std::mutex lock;
    std::condition_variable idle;
    long search_number;
    int busy;
    helper_thread* helpers[THREADS_MAX - 1];
};

thread_pool pool;

// Asks the helper to run the search with the number (or to exit).
void ask(helper_thread* helper, long number, bool exiting) {
    {
        std::lock_guard<std::mutex> guard(helper->lock);
        helper->asked = number;
        helper->exiting = exiting;
    }
    helper->wake.notify_one();
}

// A helper's iterative deepening over the root moves, until the main thread ends the search.
// Helpers differ by the depth they start at, so they do not all search the same tree.
void helper_search(search_worker* worker) {
    search_shared* shared = worker->shared;
    worker->board = shared->game_board;
    search_worker_reset_counts(worker, 1);
    worker->best.move = 0;
    worker->best.pv[0] = 0;
    history_reset(&worker->history);
    modern_stack_reset(&worker->modern);
    if (shared->params.modern) modern_history_begin(&worker->modern_history, shared->history_fresh);
    eval_thread_caches_clear();
    root_list_init(worker, &shared->go_moves);
    if (setjmp(worker->abort_point) != 0) return;
    for (int d = 1 + (worker->id & 1); d <= 63; d++) {
        worker->progress.depth = d;
        worker->board = shared->game_board;
        if (shared->params.modern) {
            modern_iteration(worker, d);
        } else {
            search_root_pass(worker, d, d <= 1);
        }
    }
}

// Helper i wakes helpers 2i + 1 and 2i + 2 before it searches: the main thread wakes only the
// first, since waking them all itself would keep it from its search (and its clock) for as
// long as the wake-ups take when the threads outnumber the cores.
void* helper_main(void* argument) {
    helper_thread* helper = (helper_thread*)argument;
    hash_count_use(false);
    bool ready = eval_thread_caches_alloc();
    {
        std::lock_guard<std::mutex> guard(helper->lock);
        helper->start_state = ready ? HELPER_READY : HELPER_FAILED;
    }
    helper->wake.notify_all();
    if (!ready) return nullptr;
    const search_shared* shared = helper->worker.shared;
    int index = helper->worker.id - 1;
    for (;;) {
        long number;
        {
            std::unique_lock<std::mutex> guard(helper->lock);
            helper->wake.wait(guard, [&] { return helper->exiting || helper->asked != helper->seen; });
            if (helper->exiting) break;
            number = helper->seen = helper->asked;
        }
        for (int next = 2 * index + 1; next <= 2 * index + 2 && next < shared->helper_count; next++) {
            ask(pool.helpers[next], number, false);
        }
        helper_search(&helper->worker);
        std::lock_guard<std::mutex> guard(pool.lock);
        if (--pool.busy == 0) pool.idle.notify_all();
    }
    eval_thread_caches_free();
    return nullptr;
}

// Waits until no helper is in a search.
void wait_idle() {
    std::unique_lock<std::mutex> guard(pool.lock);
    pool.idle.wait(guard, [] { return pool.busy == 0; });
}

void join_all(search_shared* shared) {
    for (int i = 0; i < shared->helper_count; i++) ask(pool.helpers[i], pool.search_number, true);
    for (int i = 0; i < shared->helper_count; i++) {
        pthread_join(pool.helpers[i]->thread, nullptr);
        delete pool.helpers[i];
        pool.helpers[i] = nullptr;
        shared->helpers[i] = nullptr;
    }
    shared->helper_count = 0;
}

}  // namespace

int threads_set_count(search_shared* shared, int count) {
    if (count < 1) count = 1;
    if (count > THREADS_MAX) count = THREADS_MAX;
    threads_stop_search(shared);
    if (shared->helper_count == count - 1) return count;
    join_all(shared);
    // A system short of threads or memory gives fewer helpers, not a failed engine.
    for (int i = 0; i < count - 1; i++) {
        helper_thread* helper = new (std::nothrow) helper_thread();
        if (helper == nullptr) break;
        helper->worker.shared = shared;
        helper->worker.id = i + 1;
        helper->asked = helper->seen = pool.search_number;
        helper->exiting = false;
        helper->start_state = HELPER_STARTING;
        if (pthread_create(&helper->thread, nullptr, helper_main, helper) != 0) {
            delete helper;
            break;
        }
        bool ready;
        {
            std::unique_lock<std::mutex> guard(helper->lock);
            helper->wake.wait(guard, [&] { return helper->start_state != HELPER_STARTING; });
            ready = helper->start_state == HELPER_READY;
        }
        if (!ready) {
            pthread_join(helper->thread, nullptr);
            delete helper;
            break;
        }
        pool.helpers[i] = helper;
        shared->helpers[i] = &helper->worker;
        shared->helper_count = i + 1;
    }
    return shared->helper_count + 1;
}

void threads_start_search(search_shared* shared, bool with_helpers) {
    wait_idle();
    shared->search_helpers = with_helpers ? shared->helper_count : 0;
    if (shared->search_helpers == 0) return;
    // The counts of the last search are gone before anyone can read them: a helper publishes
    // again only after it has searched in this one.
    for (int i = 0; i < shared->search_helpers; i++) {
        shared->helpers[i]->published_nodes.store(0, std::memory_order_relaxed);
        shared->helpers[i]->published_tbhits.store(0, std::memory_order_relaxed);
    }
    shared->helpers_stop.store(false, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.busy = shared->helper_count;
    }
    pool.search_number++;
    ask(pool.helpers[0], pool.search_number, false);
}

void threads_signal_stop(search_shared* shared) { shared->helpers_stop.store(true, std::memory_order_relaxed); }

void threads_wait_idle(search_shared* shared) {
    if (shared->helper_count == 0) return;
    wait_idle();
}

void threads_stop_search(search_shared* shared) {
    threads_signal_stop(shared);
    threads_wait_idle(shared);
}

void threads_shutdown(search_shared* shared) {
    threads_stop_search(shared);
    join_all(shared);
}

long long threads_total_nodes(const search_shared* shared) {
    long long total = shared->main->counters.node_count;
    for (int i = 0; i < shared->search_helpers; i++) {
        total += shared->helpers[i]->published_nodes.load(std::memory_order_relaxed);
    }
    return total;
}

long long threads_total_tbhits(const search_shared* shared) {
    long long total = shared->main->counters.tbhit_count;
    for (int i = 0; i < shared->search_helpers; i++) {
        total += shared->helpers[i]->published_tbhits.load(std::memory_order_relaxed);
    }
    return total;
}
