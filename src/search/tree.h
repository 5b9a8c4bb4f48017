// The recursive searches below the root and the steps every node opens with.
#ifndef ORLAX_TREE_H
#define ORLAX_TREE_H

#include "types.h"

enum { NODE_PV = 0, NODE_CUT = 1, NODE_ALL = -1 };

const int FUTILITY_MARGIN = 100;
const int NULL_MATE_CAP = 29744;
const int QS_DELTA_MARGIN = 50;

// Fail-soft alpha-beta search; fills line with the best move and its continuation.
int search_node(board_state* board, int alpha, int beta, int depth, int height, move_code* line, int node_type);
// The small search confirming a null-move cut-off; best_move receives the move that raised alpha.
int search_verification(board_state* board, int alpha, int beta, int depth, int height, move_code* line,
                        int hash_move, int* best_move);
int search_quiesce(board_state* board, int alpha, int beta, int depth, int height, move_code* line);
// Best case of a quiescence move for delta pruning: delta_base plus what it takes; a value
// above every score for the moves never pruned (far pawn pushes, queen and runner captures).
int qs_delta_optimistic(const board_state* board, int move, int delta_base);
// True when the node is drawn by repetition, the fifty-move rule or the draw recognizer.
bool search_draw_check(board_state* board);

// Counts the node and empties its line; polls every poll_interval nodes.
void node_begin(int height, move_code* line);
// Narrows the window by mate distance; true when the node ends with *score.
bool search_mate_distance(board_state* board, int* alpha, int* beta, int height, int* score);

// Writes move followed by the 0-terminated child line into line.
inline void line_join(move_code* line, int move, const move_code* child) {
    line[0] = (move_code)move;
    int i = 0;
    while (child[i] != 0) {
        line[i + 1] = child[i];
        i++;
    }
    line[i + 1] = 0;
}

#endif
