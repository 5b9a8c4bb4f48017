#include "board/perft.h"

#include "board/make.h"
#include "board/movegen.h"

uint64_t perft_count(board_state* board, int depth) {
    move_list list;
    gen_legal(&list, board);
    if (depth <= 1) return depth <= 0 ? 1 : (uint64_t)list.size;
    uint64_t total = 0;
    for (int i = 0; i < list.size; i++) {
        undo_record undo;
        board_make_move(board, list.moves[i], &undo);
        total += perft_count(board, depth - 1);
        board_unmake_move(board, list.moves[i], &undo);
    }
    return total;
}
