// The quiescence search's move picker: evasions, or captures and promotions and (at the first
// ply) safe quiet checks, with the delta screen that leaves out hopeless captures early.
#ifndef ORLAX_QUIESCE_PICKER_H
#define ORLAX_QUIESCE_PICKER_H

#include "types.h"

// The quiescence picker's stages, in the order qs_picker_next goes through them.
enum { STAGE_QS_EVASIONS = 7, STAGE_QS_CAPTURES = 8, STAGE_QS_CHECKS = 9, STAGE_QS_END = 10 };

// Delta screen: with skip set, a move whose best case (qs_delta_optimistic) is at most floor
// and that gives no check is left out.
struct qs_delta_record {
    bool skip;
    int base;
    int floor;
    // For the move just returned under skip: its qs_delta_optimistic value, and true when that
    // was at most floor, so the move was kept because it gives check.
    int value;
    bool checks;
};

struct qs_picker {
    int stage_index;
    int filter;
    int position;
    board_state* board;
    const attack_info* checks;
    move_list list;
    qs_delta_record delta;
};

// In check: the evasions; otherwise the captures and, with with_checks, then the safe checks.
// The delta screen starts off.
void qs_picker_init(qs_picker* picker, board_state* board, const attack_info* checks, bool with_checks);
// The next move, legal and not losing in the exchange (evasions: every legal one); 0 when
// the stages are done.
int qs_picker_next(qs_picker* picker);
// Best case of a quiescence move for delta pruning: delta_base plus what it takes; a value
// above every score for the moves never pruned (far pawn pushes, queen and runner captures).
int qs_delta_optimistic(const board_state* board, int move, int delta_base);

#endif
