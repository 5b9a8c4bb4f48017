#include "shell/engine.h"

#include <cstdlib>

#include "base/options.h"
#include "base/runtime.h"
#include "board/attack.h"
#include "board/board.h"
#include "board/distance.h"
#include "board/keys.h"
#include "board/movegen.h"
#include "book/book.h"
#include "book/book_locate.h"
#include "egtb/egtb.h"
#include "egtb/syzygy.h"
#include "eval/eval.h"
#include "eval/material.h"
#include "eval/pawn.h"
#include "eval/psqt.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/threads.h"
#include "search/wdl.h"
#include "shell/notices.h"
#include "shell/uci.h"

search_shared engine_search;
static search_worker engine_main_worker;
search_worker* engine_worker = &engine_main_worker;

// Every waiting command line is handled while a search runs; the search reaches the loop
// through this hook.
static void engine_handle_waiting_input() {
    do {
        uci_loop_step();
    } while (!engine_search.flow.stop_requested && input_available());
}

void engine_modules_init() {
    // The option defaults come first: several tables below read them.
    option_load_defaults();
    // Square numbering and piece codes, then the tables built on them.
    square_tables_init();
    piece_tables_init();
    pawn_tables_init();
    // The draw value of the start position (White to move) and the exchange values.
    eval_read_contempt(WHITE);
    distance_table_init();
    attack_tables_init();
    key_castle_table_init();
    hash_init();
    book_reset();
    uci_state.initialised = false;
    uci_state.searching = false;
    uci_state.delay_bestmove = false;
    uci_state.bestmove_pending = false;
    search_attach(&engine_search, engine_worker);
    search_prepare(&engine_search, engine_worker);
    search_input_hook = engine_handle_waiting_input;
    // Last: setting up a board needs the square, attack and key tables.
    board_from_fen(&uci_board, START_FEN);
}

void engine_first_init() {
    if (uci_state.initialised) return;
    uci_state.initialised = true;
    egtb_setup();
    notice_tablebases();
    syzygy_load();
    notice_syzygy();
    hash_alloc();
    pawn_read_options();
    pawn_table_alloc();
    material_read_options();
    material_table_alloc();
    piece_square_build();
    eval_read_options(uci_board.side_to_move);
    book_open_located(option_get("BookFile"));
    notice_book();
    // The helpers read the tables above, so they come last.
    threads_set_count(&engine_search, option_get_clamped("Threads"));
}

void engine_quit() {
    threads_shutdown(&engine_search);
    engine_exit(0);
}

static void engine_apply_hash_size() {
    if (strtol(option_get("Hash"), nullptr, 10) < 4) return;
    hash_free();
    hash_alloc();
}

static void engine_clear_used_hash() {
    if (hash_table.store_count != 0) hash_clear();
}

// "Clear Hash": every cache the search and the evaluation fill starts empty again, in the
// memory it already has, so the next search runs as after a fresh start (helper threads empty
// their own caches before every search).
static void engine_clear_hash_tables() {
    hash_clear();
    pawn_table_clear();
    material_table_clear();
    eval_cache_clear();
}

static void engine_rebuild_pawn_cache() {
    pawn_table_free();
    pawn_read_options();
    pawn_table_alloc();
}

static void engine_rebuild_material_cache() {
    material_table_free();
    material_read_options();
    material_table_alloc();
}

// The game board's running sums follow the rebuilt table at once, so a "go" without a
// new "position" never mixes values of two tables.
static void engine_rebuild_square_tables() {
    piece_square_build();
    board_compute_sums(&uci_board, &uci_board.pst_opening, &uci_board.pst_endgame);
}

static void engine_reopen_book() {
    book_close();
    book_open_located(option_get("BookFile"));
    notice_book();
}

static void engine_apply_tablebase_path() {
    egtb_apply_path();
    notice_tablebases();
}

static bool name_in(const char* name, const char* const* group) {
    for (; *group != nullptr; group++) {
        if (text_equal_nocase(name, *group)) return true;
    }
    return false;
}

void engine_apply_option(const char* name) {
    static const char* const clears_hash[] = {"NalimovPath", "SyzygyPath", "NullMove Pruning", "NullMove Reduction",
        "Verification Search", "Verification Reduction", "Material", "Piece Activity", "King Safety",
        "Pawn Structure", "Passed Pawns", "Pawn", "Knight", "Bishop", "Rook", "Queen", "Bishop Pair",
        "Contempt Factor", nullptr};
    static const char* const material_options[] = {"Material", "Pawn", "Knight", "Bishop", "Rook", "Queen",
        "Bishop Pair", nullptr};
    static const char* const square_table_options[] = {"Piece Activity", "King Safety", "Pawn Structure", nullptr};

    if (!uci_state.initialised) return;
    const char* alias = option_alias_of(name, 0);
    if (alias != nullptr) name = alias;
    if (text_equal_nocase(name, "NalimovPath")) engine_apply_tablebase_path();
    if (text_equal_nocase(name, "NalimovCache")) egtb_apply_cache();
    if (text_equal_nocase(name, "SyzygyPath")) {
        syzygy_load();
        notice_syzygy();
    }
    if (text_equal_nocase(name, "Hash")) engine_apply_hash_size();
    if (name_in(name, clears_hash)) engine_clear_used_hash();
    // The mode changes the search's scores only through the contempt; GUIs send it before
    // every analysis, so without a contempt the table is kept.
    if (text_equal_nocase(name, "UCI_AnalyseMode") && option_get_clamped("Contempt Factor") != 0) {
        engine_clear_used_hash();
    }
    if (text_equal_nocase(name, "Pawn Structure")) engine_rebuild_pawn_cache();
    if (name_in(name, material_options)) engine_rebuild_material_cache();
    if (name_in(name, square_table_options)) engine_rebuild_square_tables();
    if (text_equal_nocase(name, "BookFile")) engine_reopen_book();
    if (text_equal_nocase(name, "OwnBook")) notice_book();
    if (text_equal_nocase(name, "Clear Hash")) engine_clear_hash_tables();
    if (text_equal_nocase(name, "Threads")) threads_set_count(&engine_search, option_get_clamped("Threads"));
}

void engine_prepare_go(board_state* board, const go_request* request, const move_list* searchmoves) {
    // A "Threads" value given during the last search takes effect now.
    threads_set_count(&engine_search, option_get_clamped("Threads"));
    search_prepare(&engine_search, engine_worker);
    search_set_limits(&engine_search, request, board->side_to_move);
    if (searchmoves != nullptr && searchmoves->size > 0) {
        engine_search.go_moves = *searchmoves;
    } else {
        gen_legal(&engine_search.go_moves, board);
    }
    eval_read_options(board->side_to_move);
    eval_read_contempt(board->side_to_move);
    wdl_prepare(board);
}
