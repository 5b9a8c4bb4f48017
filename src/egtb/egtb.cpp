// The engine's side of the endgame tablebases: set-up from "NalimovPath" and "NalimovCache",
// and probes that turn the stored results into search scores.
#include "egtb/egtb.h"

#include <cstddef>

#include "base/options.h"
#include "base/runtime.h"
#include "board/board.h"
#include "egtb/gaviota.h"
#include "eval/eval.h"

int egtb_max_men = 0;

// Finds the tables of "NalimovPath" and gives them their cache (the one-time initialisation).
void egtb_setup() {
    egtb_max_men = 0;
    egtb_max_men = gaviota_init(option_get("NalimovPath"));
    tb_cache_alloc();
}

// Installs a cache of "NalimovCache" megabytes when tables were found; a refused cache is fatal.
// The probing library allocates and owns the cache memory, so the engine keeps no buffer of
// its own and hands over only the size.
void tb_cache_alloc() {
    if (egtb_max_men == 0) return;
    // Held to the declared 1..1024 MB: from 2048 MB on the byte count would not fit 32 bits.
    size_t size = (size_t)option_get_clamped("NalimovCache") << 20;
    if (FTbSetCacheSize(nullptr, size) == 0) fatal_error("tb_cache_alloc(): FTbSetCacheSize() failed\n");
}

int egtb_table_count() { return egtb_max_men == 0 ? 0 : gaviota_table_count(); }

// Forgets the old tables, finds those of the new path and gives them a cache.
void egtb_apply_path() {
    egtb_max_men = gaviota_init(option_get("NalimovPath"));
    tb_cache_alloc();
}

// Replaces the cache with one of the new size (nothing when no tables were found).
void egtb_apply_cache() { tb_cache_alloc(); }

bool egtb_probe_position(const board_state* board, int* score) {
    // Cheap eligibility first: most positions stop here.
    int w = board->piece_list_len[WHITE] + board->pawn_list_len[WHITE];
    int b = board->piece_list_len[BLACK] + board->pawn_list_len[BLACK];
    if (w > 4 || b > 4 || w + b > egtb_max_men) return false;

    // piece_counts alternates White and Black by kind: pawns, knights, bishops, rooks, queens.
    int counts[10];
    for (int k = 0; k < 5; k++) {
        counts[k] = board->piece_counts[2 * k];
        counts[5 + k] = board->piece_counts[2 * k + 1];
    }
    int t = gaviota_find_table(counts);
    if (t == 0) return false;

    int squares[2][32];
    int side;
    bool exchanged;
    const int* first;
    const int* second;
    if (t > 0) {
        side = board->side_to_move;
        exchanged = false;
        first = squares[WHITE];
        second = squares[BLACK];
    } else {
        t = -t;
        side = board->side_to_move ^ 1;
        exchanged = true;
        first = squares[BLACK];
        second = squares[WHITE];
    }
    if (!gaviota_table_present(t, side)) return false;

    // Slots 0..3: the kinds in walk order; slot kind * 4 + n: the square of the n-th man of a kind.
    int seen[2][7] = {};
    for (int c = 0; c < 2; c++) {
        int i = 0;
        for (int j = 0; j < board->piece_list_len[c]; j++, i++) {
            int square = board->piece_list[c][j];
            int k = piece_kind[board->cells[square]] + 1;
            int n = seen[c][k]++;
            squares[c][i] = k;
            squares[c][k * 4 + n] = square_to_64[square];
        }
        for (int j = 0; j < board->pawn_list_len[c]; j++, i++) {
            int square = board->pawn_list[c][j];
            int n = seen[c][1]++;
            squares[c][i] = 1;
            squares[c][4 + n] = square_to_64[square];
        }
    }
    int ep = board->en_passant_square == 0 ? 64 : square_to_64[board->en_passant_square];

    uint64_t index = gaviota_index(t, side)(first, second, ep, exchanged);
    int v = gaviota_probe(t, side, index);
    // A read the library could not complete counts as not found, so the search evaluates.
    if (v == GAVIOTA_UNKNOWN) return false;
    if (v > 0) {
        *score = 2 * v - 35533;
    } else if (v < 0) {
        *score = 2 * v + 35532;
    } else {
        *score = eval_draw_value(board);
    }
    return true;
}
