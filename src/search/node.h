// The full-width search below the root and the steps every node opens with.
#ifndef ORLAX_NODE_H
#define ORLAX_NODE_H

#include "board/attack.h"
#include "types.h"

struct search_worker;

enum { NODE_PV = 0, NODE_CUT = 1, NODE_ALL = -1 };

// What the parent knows of the check the move to a node gives: nothing, none, or a check.
// From CHECK_BY_MOVE on the value carries the ordinary move that gives the check.
enum { CHECK_UNKNOWN = -1, CHECK_NONE = 0, CHECK_GIVEN = 1, CHECK_BY_MOVE = 2 };

// The check value for a move known to give check: an ordinary move is handed to the child,
// which finds its checkers from it.
inline int check_given_by(int move) { return (move & MOVE_FLAGS) == 0 ? CHECK_BY_MOVE + move : CHECK_GIVEN; }

// The check value of a move tested for check.
inline int move_check_value(int move, board_state* board) {
    return move_gives_check(move, board) ? check_given_by(move) : CHECK_NONE;
}

const int FUTILITY_MARGIN = 100;

// Fail-soft alpha-beta search of the worker's board; fills line with the best move and its
// continuation. check tells what the parent knows of the check the last move gave.
int search_node(search_worker* worker, int alpha, int beta, int depth, int height, move_code* line, int node_type,
                int check = CHECK_UNKNOWN);
// The small search confirming a null-move cut-off; best_move receives the move that raised alpha.
int search_verification(search_worker* worker, int alpha, int beta, int depth, int height, move_code* line,
                        int hash_move, int* best_move);
// True when the node is drawn by repetition, the fifty-move rule or the draw recognizer.
bool search_draw_check(board_state* board);
// Counts the node and empties its line; polls every poll interval nodes.
void node_begin(search_worker* worker, int height, move_code* line);
// Step 6. Tablebases: an exact value for the node, stored in the table. True when the node
// ends with *score.
bool search_tablebase_probe(search_worker* worker, const board_state* board, bool pv, int depth, int height,
                            int* score);
// Narrows the window by mate distance; true when the node ends with *score.
bool search_mate_distance(board_state* board, int* alpha, int* beta, int height, int* score);

// The men giving check to the side to move, as attack_find_checkers finds them; a move known
// to give no check leaves none to look for, an ordinary checking move its mover and line.
inline void node_find_checkers(const board_state* board, int check, attack_info* info) {
    if (check == CHECK_NONE) {
        info->checker_count = 0;
        info->checker_squares[0] = 0;
        info->checker_steps[0] = 0;
        return;
    }
    if (check >= CHECK_BY_MOVE) {
        attack_checkers_after_move(board, check - CHECK_BY_MOVE, info);
        return;
    }
    attack_find_checkers(board, info);
}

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
