// The engine's start-up, its one-time initialisation, what an option change rebuilds and the
// preparation of every search.
#ifndef ORLAX_ENGINE_H
#define ORLAX_ENGINE_H

#include "search/search.h"
#include "types.h"

// The engine's one search: the shared record and the main thread's worker.
extern search_shared engine_search;
extern search_worker* engine_worker;

// Where the engine is in the protocol: set up, searching, holding a "bestmove" back.
struct engine_flags {
    bool initialised;       // the one-time initialisation has run
    bool searching;         // a "go" is being searched
    bool delay_bestmove;    // a ponder or infinite search: its "bestmove" waits for "stop" or "ponderhit"
    bool bestmove_pending;  // the search has ended and its "bestmove" is held back
};
extern engine_flags engine_state;
// The game position the next "go" searches.
extern board_state engine_board;

// The start-up: every module's tables and defaults, in dependency order.
void engine_modules_init();
// The one-time initialisation before the first command that needs the engine (tables found,
// caches allocated, book opened); later calls do nothing.
void engine_first_init();
// Ends the helper threads and the process with status 0 ("quit", end of input).
[[noreturn]] void engine_quit();
// Rebuilds whatever depends on the option (after the one-time initialisation).
void engine_apply_option(const char* name);
// Prepares a search of the board: limits from the request, the root moves (the given list
// when it holds any, else every legal move), the evaluation's per-search options.
void engine_prepare_go(board_state* board, const go_request* request, const move_list* searchmoves);

#endif
