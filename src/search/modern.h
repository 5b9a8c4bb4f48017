// The Modern search: its full-width node and its root iteration with aspiration windows. It
// shares the Classic search's node helpers, quiescence, tables and reports.
#ifndef ORLAX_MODERN_H
#define ORLAX_MODERN_H

#include <cstdint>

#include "types.h"

struct search_worker;

// The steps of the Modern search. ORLAX_MODERN_STEPS lists those that games proved and that
// the engine plays; the others (improving in the reductions and reverse futility, internal
// iterative reduction, razoring, capture history, the table in quiescence, checks that lose
// material searched without their extension, history pruning, quiescence without checks,
// futility by the reduced depth, more reduction after a tactical stored move, at most a third
// of the clock on one move, double and negative singular extensions, reductions of
// late root moves, the correction by the two moves before a node, more reduction after many
// cut-offs below a node, late-move reductions for killers, quiet evasions skipped in
// quiescence, a history bonus linear in depth, the re-search of a reduced move a ply deeper or
// shallower by its margin over the best value, a ply less for the moves after one that raised a
// PV node's alpha, two plies more of reduction in a node entered as an expected cut node, the
// continuation history four plies back, a history bonus for the stored move of a table cut-off,
// checks extended outside PV nodes only from depth 10, a ply less of reduction in a node whose
// table entry a PV node stored, quiet moves ordered by the threats of lesser men to the pieces
// that make them, quiet checks ordered first among those, the cut node's ply of reduction kept
// through all of a node's moves) are written but wait for their matches. A build
// may set another list (-DORLAX_MODERN_STEPS=...) to play one set against another.
enum : uint64_t {
    MODERN_NULL_DYNAMIC = 1ull << 0,
    MODERN_REVERSE_FUTILITY = 1ull << 1,
    MODERN_LATE_MOVE_PRUNING = 1ull << 2,
    MODERN_ASPIRATION = 1ull << 3,
    MODERN_IIR = 1ull << 5,
    MODERN_SEE_PRUNING = 1ull << 6,
    MODERN_IMPROVING = 1ull << 7,
    MODERN_RAZORING = 1ull << 8,
    MODERN_LATE_MOVE_REDUCTION = 1ull << 9,
    MODERN_SINGULAR = 1ull << 10,
    MODERN_HISTORY = 1ull << 11,
    MODERN_CAPTURE_HISTORY = 1ull << 12,
    MODERN_QUIESCE_HASH = 1ull << 13,
    MODERN_EVAL_HASH = 1ull << 14,
    MODERN_HISTORY_KEEP = 1ull << 15,
    MODERN_CHECK_SEE = 1ull << 16,
    MODERN_HISTORY_PRUNING = 1ull << 17,
    MODERN_QUIESCE_NO_CHECKS = 1ull << 18,
    MODERN_FUTILITY_DEEP = 1ull << 19,
    MODERN_REDUCTION_MORE = 1ull << 20,
    MODERN_CLOCK_CAP = 1ull << 21,
    MODERN_SINGULAR_MORE = 1ull << 22,
    MODERN_PROBCUT = 1ull << 23,
    MODERN_ROOT_REDUCTION = 1ull << 24,
    MODERN_CORRECTION = 1ull << 25,
    MODERN_LATE_MOVE_IMPROVING = 1ull << 26,
    MODERN_CLOCK_SHARE = 1ull << 27,
    MODERN_CORRECTION_PIECES = 1ull << 28,
    // A bit left free by the first steps.
    MODERN_CORRECTION_MATERIAL = 1ull << 4,
    MODERN_CORRECTION_MOVES = 1ull << 29,
    MODERN_CUTOFF_COUNT = 1ull << 30,
    MODERN_KILLER_REDUCTION = 1ull << 31,
    MODERN_QUIESCE_EVASIONS = 1ull << 32,
    MODERN_HISTORY_LINEAR = 1ull << 33,
    MODERN_NODE_SHARE = 1ull << 34,
    MODERN_RESEARCH_DEPTH = 1ull << 35,
    MODERN_ALPHA_REDUCTION = 1ull << 36,
    MODERN_CUT_NODE_MORE = 1ull << 37,
    MODERN_CONTINUATION_4 = 1ull << 38,
    MODERN_TABLE_CUT_HISTORY = 1ull << 39,
    MODERN_CHECK_DEEP = 1ull << 40,
    MODERN_TABLE_PV = 1ull << 41,
    MODERN_THREAT_ORDER = 1ull << 42,
    MODERN_CHECK_ORDER = 1ull << 43,
    MODERN_CUT_NODE_KEPT = 1ull << 44,
};
#ifndef ORLAX_MODERN_STEPS
#define ORLAX_MODERN_STEPS                                                                                    \
    (MODERN_NULL_DYNAMIC | MODERN_REVERSE_FUTILITY | MODERN_LATE_MOVE_PRUNING | MODERN_ASPIRATION |                 \
     MODERN_LATE_MOVE_REDUCTION | MODERN_HISTORY | MODERN_SINGULAR | MODERN_EVAL_HASH | MODERN_PROBCUT |         \
     MODERN_SEE_PRUNING | MODERN_CORRECTION | MODERN_LATE_MOVE_IMPROVING | MODERN_CLOCK_SHARE |                   \
     MODERN_HISTORY_KEEP | MODERN_CORRECTION_PIECES | MODERN_CORRECTION_MATERIAL | MODERN_NODE_SHARE)
#endif
const uint64_t MODERN_STEPS = ORLAX_MODERN_STEPS;
inline constexpr bool modern_step(uint64_t step) { return (MODERN_STEPS & step) != 0; }

// What a Modern node leaves for the nodes below it, by height.
struct modern_ply {
    // The static value of the node, SCORE_NONE in check.
    int static_eval;
    // The move searched from the node now (MOVE_NULL for a null move), 0 before one.
    int move;
    // Its history index (man and destination), -1 for none or a null move.
    int piece_to;
    // The double extensions along the line to the node.
    int double_extensions;
    // How many of the node's children (the nodes one ply below it) failed high so far.
    int cutoffs;
};

// The Modern search's per-thread stack: plain data, so the abort may unwind it.
struct modern_stack_record {
    // Four entries before height 0, so that a node may look four plies back.
    modern_ply plies[HEIGHT_LIMIT + 4];
    // No null move before this height (a verification search runs above it).
    int null_min_height;
};

// The entry of height h.
inline modern_ply* modern_at(modern_stack_record* stack, int height) { return &stack->plies[height + 4]; }

// Empties the stack before a search.
void modern_stack_reset(modern_stack_record* stack);

// Fail-soft alpha-beta search of the worker's board below the root. excluded names a move the
// node leaves out (the singular-extension test searches the others); such a search neither
// reads nor writes the table's bounds.
int search_modern(search_worker* worker, int alpha, int beta, int depth, int height, move_code* line, int node_type,
                  int check, int excluded = 0);

// One iteration at the depth: an aspiration window around the last value that widens on a
// fail high or low, the root moves searched by the Modern node.
void modern_iteration(search_worker* worker, int depth);

#endif
