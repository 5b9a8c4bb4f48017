// Making book entries from games: a table of every (position, move) seen with its games and
// result points, then the book's records with 16-bit weights in the order readers expect.
#ifndef ORLAX_BOOK_MAKE_H
#define ORLAX_BOOK_MAKE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/pgn.h"
#include "board/san.h"
#include "types.h"

enum book_weighting {
    BOOK_WEIGHT_RESULTS,  // 2 per win, 1 per draw (or unknown result), 0 per loss of the mover
    BOOK_WEIGHT_GAMES,    // 1 per game
    BOOK_WEIGHT_UNIFORM   // every kept move of a position the same weight
};

struct book_make_options {
    int max_ply;    // moves after this many plies of a game are not counted
    int min_games;  // moves played in fewer games are left out
    int only;       // WHITE or BLACK: only that side's moves; -1 both
    book_weighting weighting;
};

// One (position, move) and what the games gave it; games 0 marks a free slot.
struct book_tally {
    uint64_t key;
    uint64_t points;
    uint32_t games;
    uint16_t move;  // the record's move: to bits 0-5, from 6-11, promotion piece 12-14 (1 N .. 4 Q)
};

// Open addressing over a power-of-two array, doubled at 3/4 full: memory follows the
// number of distinct entries, not of games.
struct book_tally_table {
    std::vector<book_tally> slots;
    size_t used;
};

// How one game was counted.
struct book_game_report {
    int plies;           // positions counted
    bool skipped;        // nothing counted: the set-up could not be read
    const char* reason;  // why the game stopped or was skipped, nullptr when it was read to the end
    int error_ply;       // the ply of the move that stopped it (0 for the first move)
    std::string move;    // that move's text
};

void book_tally_init(book_tally_table* table);
void book_tally_add(book_tally_table* table, uint64_t key, uint16_t move, uint64_t points);
// The record form of an engine move: castling stays king-takes-rook, promotions carry their piece.
uint16_t book_record_from_move(int move);
// Counts the game's moves up to the ply limit on the board (any scratch board).
void book_count_game(book_tally_table* table, const pgn_game* game, const book_make_options* options,
                     board_state* board, book_game_report* report);
// Turns the table into sorted records: moves under min_games and of weight 0 left out, weights by
// the options, each position's weights scaled down into 16 bits when its largest is beyond them.
// The table is used up.
void book_tally_finish(book_tally_table* table, const book_make_options* options, std::vector<book_entry>* entries);
// The same from summed weights (a merge): tallies of one (key, move) each, points the weight,
// zero weights kept. Used up as well.
void book_tally_sums_to_entries(std::vector<book_tally>* tallies, bool keep_zero, std::vector<book_entry>* entries);

#endif
