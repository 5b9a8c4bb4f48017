/*
 * Counts legal move paths by recursion on one shared board, each move being taken back with its
 * own undo record before the next is made.
 */
#include "board/perft.h"

#include <cstdio>

#include "board/make.h"
#include "board/movegen.h"
#include "board/notation.h"

uint64_t perft_count(board_state* board, int depth) {
    // At depth 1 the legal moves are counted without being made, which saves the whole last ply;
    // depth 0 or below is one leaf, the position itself.
    if (depth <= 1) return depth <= 0 ? 1 : (uint64_t)gen_legal_count(board);
    move_list list;
    gen_legal(&list, board);
    uint64_t total = 0;
    for (int i = 0; i < list.size; i++) {
        undo_record undo;
        board_make_move(board, list.moves[i], &undo);
        total += perft_count(board, depth - 1);
        board_unmake_move(board, list.moves[i], &undo);
    }
    return total;
}

uint64_t perft_divide(board_state* board, int depth) {
    move_list list;
    gen_legal(&list, board);
    uint64_t total = 0;
    for (int i = 0; i < list.size; i++) {
        undo_record undo;
        board_make_move(board, list.moves[i], &undo);
        uint64_t count = depth > 1 ? perft_count(board, depth - 1) : 1;
        board_unmake_move(board, list.moves[i], &undo);
        char text[6];
        move_format(list.moves[i], text);
        printf("%s: %llu\n", text, (unsigned long long)count);
        total += count;
    }
    printf("\nNodes searched: %llu\n", (unsigned long long)total);
    return total;
}
