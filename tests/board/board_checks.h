// Shared checks of the board tests: square and move helpers, a deliberately naive rules
// oracle written from the rules of chess alone (it reads only `cells` and the castling and
// en-passant fields, never the attack tables or the generators), and a full consistency
// check of a board record.
#ifndef ORLAX_TEST_BOARD_CHECKS_H
#define ORLAX_TEST_BOARD_CHECKS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "types.h"

// 16x16 square of a name such as "e4" (0 for a bad name).
int sq(const char* name);
// Move code from two square names and a special value.
move_code code_of(const char* from, const char* to, int special = 0);
// The move's text as the engine writes it (king-takes-rook castling with chess960).
std::string text_of(int move, bool chess960 = false);
// Texts of the list's moves in list order.
std::vector<std::string> texts_of(const move_list& list);
// The list's moves, sorted, for comparisons as sets.
std::vector<move_code> sorted_moves(const move_list& list);

// True when the man on s attacks the target square, by the geometry of its kind.
bool naive_man_attacks(const board_state* board, int s, int target);
// True when a man of the colour attacks the square, by scanning the whole board.
bool naive_attacked(const board_state* board, int square, int colour);
// Every pseudo-legal move (castling only when not in check and over unattacked squares).
std::vector<move_code> naive_pseudo_moves(const board_state* board);
// Every legal move of the side to move, sorted, found without the engine's generators.
std::vector<move_code> naive_legal_moves(board_state* board);
// Leaf count of the legal move tree built from naive_legal_moves.
uint64_t naive_perft(board_state* board, int depth);

// The placement, side, rights (as rook files) and en-passant square of the board as FEN
// text, for failure messages.
std::string fen_of(const board_state* board);

// Plays the space-separated move texts, each checked against naive_legal_moves; false
// (leaving the moves before it made) at the first text that is not a legal move.
bool play_moves(board_state* board, const std::string& texts);

// Empty when every derived field of the board agrees with `cells` and the rules of the
// record (lists, slots, counts, pawn masks, list order, keys, sums, rights); otherwise a
// description of the first disagreement.
std::string board_inconsistency(const board_state* board);

// Empty when the two records are equal byte for byte; otherwise the first differing field.
std::string board_difference(const board_state* a, const board_state* b);

// Start positions of the random walks: standard and Chess960 starts, the usual perft
// positions, promotion and en-passant races and Chess960 castling arrangements.
extern const char* const WALK_FENS[];
extern const int WALK_FEN_COUNT;

// Plays `games` random games of up to `plies` legal moves from the FEN (a fixed seed gives
// the same games every run) and calls visit on every position reached, the start included.
void random_walk(const char* fen, uint64_t seed, int games, int plies, const std::function<void(board_state*)>& visit);

// A small deterministic random generator, so every run tests the same positions.
struct test_random {
    uint64_t state;
};
uint32_t random_next(test_random* random);

#endif
