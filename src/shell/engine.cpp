#include "shell/engine.h"

#include <cstdlib>

#include "base/options.h"
#include "base/runtime.h"
#include "board/attack.h"
#include "board/bitboard.h"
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
engine_flags engine_state;
board_state engine_board;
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
    bitboard_tables_init();
    attack_tables_init();
    king_zone_tables_init();
    key_castle_table_init();
    hash_init();
    book_reset();
    engine_state.initialised = false;
    engine_state.searching = false;
    engine_state.delay_bestmove = false;
    engine_state.bestmove_pending = false;
    search_attach(&engine_search, engine_worker);
    search_prepare(&engine_search, engine_worker);
    search_input_hook = engine_handle_waiting_input;
    // Last: setting up a board needs the square, attack and key tables.
    board_from_fen(&engine_board, START_FEN);
}

// The main thread's evaluation caches are needed for any search: without them the engine ends.
static void engine_cache_ready(bool allocated) {
    if (!allocated) fatal_error("out of memory for the evaluation caches\n");
}

// Starts the helpers "Threads" asks for; a system that cannot start them all searches with
// those it could, and says so once for each count asked.
static void engine_apply_threads() {
    static int short_count_told = 0;
    int asked = option_get_clamped("Threads");
    int started = threads_set_count(&engine_search, asked);
    if (started < asked && asked != short_count_told) {
        short_count_told = asked;
        uci_send_line("info string Threads: only %d of %d threads could be started", started, asked);
    }
}

void engine_first_init() {
    if (engine_state.initialised) return;
    engine_state.initialised = true;
    egtb_setup();
    notice_tablebases();
    syzygy_load();
    notice_syzygy();
    hash_alloc();
    pawn_read_options();
    engine_cache_ready(pawn_table_alloc());
    material_read_options();
    engine_cache_ready(material_table_alloc());
    // The game board was set up before the piece-square tables existed: its running sums
    // follow them now (for the start position, mirrored, they are 0 either way).
    piece_square_build();
    board_compute_sums(&engine_board, &engine_board.pst_opening, &engine_board.pst_endgame);
    eval_read_options(engine_board.side_to_move);
    book_open_located(option_get("BookFile"));
    notice_book();
    // The helpers read the tables above, so they come last.
    engine_apply_threads();
}

void engine_quit() {
    threads_shutdown(&engine_search);
    engine_exit(0);
}

// "Hash" follows two rules: at the first initialisation a value below 4 gives 16 MB (as
// hash_requested_megabytes says); a later value below 4 is ignored and the table kept as it is.
// Any other later value allocates the table anew, so even the same size empties it.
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

static void engine_rebuild_material_cache() {
    material_table_free();
    material_read_options();
    engine_cache_ready(material_table_alloc());
}

// The game board's running sums follow the rebuilt table at once, so a "go" without a
// new "position" never mixes values of two tables.
static void engine_rebuild_square_tables() {
    piece_square_build();
    board_compute_sums(&engine_board, &engine_board.pst_opening, &engine_board.pst_endgame);
}

// "Pawn Structure" weighs the pawn cache's values and the piece-square tables.
static void engine_rebuild_pawn_structure() {
    pawn_table_free();
    pawn_read_options();
    engine_cache_ready(pawn_table_alloc());
    engine_rebuild_square_tables();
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

static void engine_reload_syzygy() {
    syzygy_load();
    notice_syzygy();
}

// The mode changes the search's scores only through the contempt; GUIs send it before every
// analysis, so without a contempt the table is kept.
static void engine_apply_analyse_mode() {
    if (option_get_clamped("Contempt Factor") != 0) engine_clear_used_hash();
}


// What a changed option rebuilds: whether the table's entries no longer hold (the search or
// the evaluation changed), then the action. Options not listed are read where they are used.
struct option_reaction {
    const char* name;
    bool clears_hash;
    void (*action)();
};

static const option_reaction OPTION_REACTIONS[] = {
    {"NalimovPath", true, engine_apply_tablebase_path},
    {"NalimovCache", false, egtb_apply_cache},
    {"SyzygyPath", true, engine_reload_syzygy},
    {"Hash", false, engine_apply_hash_size},
    {"NullMove Pruning", true, nullptr},
    {"NullMove Reduction", true, nullptr},
    {"Verification Search", true, nullptr},
    {"Verification Reduction", true, nullptr},
    {"Material", true, engine_rebuild_material_cache},
    {"Piece Activity", true, engine_rebuild_square_tables},
    {"King Safety", true, engine_rebuild_square_tables},
    {"Pawn Structure", true, engine_rebuild_pawn_structure},
    {"Passed Pawns", true, nullptr},
    {"Pawn", true, engine_rebuild_material_cache},
    {"Knight", true, engine_rebuild_material_cache},
    {"Bishop", true, engine_rebuild_material_cache},
    {"Rook", true, engine_rebuild_material_cache},
    {"Queen", true, engine_rebuild_material_cache},
    {"Bishop Pair", true, engine_rebuild_material_cache},
    {"Contempt Factor", true, nullptr},
    {"UCI_AnalyseMode", false, engine_apply_analyse_mode},
    {"BookFile", false, engine_reopen_book},
    {"OwnBook", false, notice_book},
    {"Clear Hash", false, engine_clear_hash_tables},
    {"Threads", false, engine_apply_threads},
};

void engine_apply_option(const char* name) {
    if (!engine_state.initialised) return;
    const char* alias = option_alias_of(name, 0);
    if (alias != nullptr) name = alias;
    for (const option_reaction& reaction : OPTION_REACTIONS) {
        if (!text_equal_nocase(name, reaction.name)) continue;
        if (reaction.clears_hash) engine_clear_used_hash();
        if (reaction.action != nullptr) reaction.action();
        return;
    }
}

void engine_prepare_go(board_state* board, const go_request* request, const move_list* searchmoves) {
    // A "Threads" value given during the last search takes effect now.
    engine_apply_threads();
    search_prepare(&engine_search, engine_worker);
    search_set_limits(&engine_search, request, board->side_to_move);
    if (searchmoves != nullptr && searchmoves->size > 0) {
        engine_search.go_moves = *searchmoves;
    } else {
        gen_legal(&engine_search.go_moves, board);
    }
    eval_read_options(board->side_to_move);
    eval_read_contempt(board->side_to_move);
    wdl_prepare(&engine_search.wdl, board);
}
