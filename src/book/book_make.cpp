/*
 * Counts the moves of games by position and turns the counts into weighted book records. The
 * tallies live in an open-addressing hash table keyed by position and move, where a games count of
 * 0 marks a free slot. A table is initialised, filled by counting games one after another, then
 * finished, which filters, weights, scales and sorts. Finishing uses the table up: its slots are
 * released, so it must be initialised again before more is added.
 */
#include "book/book_make.h"

#include <algorithm>
#include <cstring>

#include "base/runtime.h"
#include "board/board.h"
#include "board/fen_check.h"
#include "board/make.h"

namespace {

// A power of two, kept so by doubling, because slots are picked with a mask.
const size_t FIRST_CAPACITY = 1 << 12;

// The index comes from the product's upper half, where more of the input bits have an influence
// than in its lowest bits.
size_t slot_of(uint64_t key, uint16_t move, size_t mask) {
    uint64_t mixed = (key ^ ((uint64_t)move * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL;
    return (size_t)(mixed >> 32) & mask;
}

// Positions depend on the mask, so the tallies are placed anew. They are distinct already, so
// finding a free slot is enough and no keys are compared.
void table_grow(book_tally_table* table) {
    std::vector<book_tally> old;
    old.swap(table->slots);
    table->slots.assign(old.size() * 2, book_tally{0, 0, 0, 0});
    size_t mask = table->slots.size() - 1;
    for (const book_tally& tally : old) {
        if (tally.games == 0) continue;
        size_t i = slot_of(tally.key, tally.move, mask);
        while (table->slots[i].games != 0) i = (i + 1) & mask;
        table->slots[i] = tally;
    }
}

// Case, spaces, hyphens and underscores are ignored, so "Chess 960" and "chess-960" both read as
// chess960. A missing or empty tag means ordinary chess.
bool standard_variant(const char* variant) {
    if (variant == nullptr) return true;
    std::string name;
    for (const char* c = variant; *c != '\0'; c++) {
        if (*c != ' ' && *c != '-' && *c != '_') name.push_back((char)tolower((unsigned char)*c));
    }
    static const char* const NAMES[] = {"",      "standard",     "chess",         "normal",        "chess960",
                                        "960",   "fischerandom", "fischerrandom", "fischerrandomchess",
                                        "frc",   "fromposition"};
    for (const char* known : NAMES) {
        if (name == known) return true;
    }
    return false;
}

// The mover's points for the game's outcome.
uint64_t mover_points(pgn_outcome outcome, int side) {
    // A win is worth 2, a draw 1 and a loss 0; an unknown outcome counts like a draw.
    if (outcome == PGN_DRAW || outcome == PGN_UNKNOWN) return 1;
    bool won = (outcome == PGN_WHITE_WINS) == (side == WHITE);
    return won ? 2 : 0;
}

// Brings the tallies of one position together, which the grouping in book_tally_sums_to_entries
// relies on.
bool tally_before(const book_tally& a, const book_tally& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.move < b.move;
}

// Key order is what the reader's binary search needs. Within a position the heaviest move comes
// first, and equal weights are ordered by move, which makes the output independent of the slot
// order.
bool entry_before(const book_entry& a, const book_entry& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.weight != b.weight) return a.weight > b.weight;
    return a.move < b.move;
}

}  // namespace

void book_tally_init(book_tally_table* table) {
    table->slots.assign(FIRST_CAPACITY, book_tally{0, 0, 0, 0});
    table->used = 0;
}

void book_tally_add(book_tally_table* table, uint64_t key, uint16_t move, uint64_t points) {
    // Growing at three quarters full keeps free slots, without which the probe below might not
    // end. With 4096 slots, 3072 tallies fit: the next call has 3073 * 4 = 12292 > 12288 and
    // doubles the table.
    if ((table->used + 1) * 4 > table->slots.size() * 3) table_grow(table);
    size_t mask = table->slots.size() - 1;
    size_t i = slot_of(key, move, mask);
    while (table->slots[i].games != 0 && (table->slots[i].key != key || table->slots[i].move != move)) {
        i = (i + 1) & mask;
    }
    book_tally* tally = &table->slots[i];
    if (tally->games == 0) {
        tally->key = key;
        tally->move = move;
        tally->points = 0;
        table->used++;
    }
    // The count stops at its maximum, since wrapping to 0 would mark the slot as free.
    if (tally->games != UINT32_MAX) tally->games++;
    tally->points += points;
}

// Keeps the from and to squares, e2e4 being 12 * 64 + 28 = 796, and stores a promotion piece one
// higher, queen 3 as 4, so that 0 can mean none. The castling and en passant flags are dropped; a
// reader recovers them from the position.
uint16_t book_record_from_move(int move) {
    uint16_t record = (uint16_t)(move & 0xFFF);
    if ((move & MOVE_FLAGS) == MOVE_PROMOTE) record |= (uint16_t)((((move >> 12) & 3) + 1) << 12);
    return record;
}

// A refused game sets skipped and adds nothing. A bad move sets reason without skipped, and the
// plies before it stay counted.
void book_count_game(book_tally_table* table, const pgn_game* game, const book_make_options* options,
                     board_state* board, book_game_report* report) {
    report->plies = 0;
    report->skipped = false;
    report->reason = nullptr;
    report->error_ply = 0;
    report->move.clear();
    if (!standard_variant(pgn_tag_value(game, "Variant"))) {
        report->skipped = true;
        report->reason = "a variant other than chess and Chess960";
        return;
    }
    const char* fen = pgn_tag_value(game, "FEN");
    if (fen != nullptr) {
        if (!fen_is_acceptable(fen)) {
            report->skipped = true;
            report->reason = "its FEN tag is not a legal position";
            return;
        }
        board_from_fen(board, fen);
    } else {
        board_from_fen(board, START_FEN);
    }
    // A negative max_ply acts as 0 and counts no moves.
    int limit = (int)std::min<size_t>(game->moves.size(), (size_t)std::max(options->max_ply, 0));
    for (int ply = 0; ply < limit; ply++) {
        san_result result;
        move_code move = move_from_san(board, game->moves[(size_t)ply].c_str(), &result);
        if (move == MOVE_NONE) {
            report->reason = result == SAN_UNREADABLE ? "unreadable move" : result == SAN_AMBIGUOUS ? "ambiguous move"
                                                                                                     : "illegal move";
            report->error_ply = ply;
            report->move = game->moves[(size_t)ply];
            return;
        }
        int side = board->side_to_move;
        // A negative value takes both sides; moves of a side left out are still played to reach
        // the later positions.
        if (options->only < 0 || options->only == side) {
            // Key and side belong to the position before the move, so this has to precede
            // board_make_move.
            book_tally_add(table, board->key_position, book_record_from_move(move), mover_points(game->outcome, side));
            report->plies++;
        }
        // The move is not taken back, so its undo record may end with the loop turn.
        undo_record undo;
        board_make_move(board, move, &undo);
        board_trim_history(board);
    }
}

// Turns tallies into records one position at a time and releases the tallies. Two tallies with the
// same key and move would give two records; they are not merged here.
void book_tally_sums_to_entries(std::vector<book_tally>* tallies, bool keep_zero, std::vector<book_entry>* entries) {
    std::sort(tallies->begin(), tallies->end(), tally_before);
    entries->clear();
    entries->reserve(tallies->size());
    size_t begin = 0;
    while (begin < tallies->size()) {
        size_t end = begin;
        uint64_t largest = 0;
        while (end < tallies->size() && (*tallies)[end].key == (*tallies)[begin].key) {
            largest = std::max(largest, (*tallies)[end].points);
            end++;
        }
        for (size_t i = begin; i < end; i++) {
            const book_tally& tally = (*tallies)[i];
            uint64_t weight = tally.points;
            // A move that earned no points is left out unless keep_zero is set.
            if (weight == 0 && !keep_zero) continue;
            // Scaled only when the position needs it; a played move keeps a weight of at least 1.
            if (largest > 65535) {
                // The product can exceed 64 bits, hence the wider type. With a largest of 131070,
                // 10 points become 5, 1 point rounds to 0 and is lifted to 1, and the largest
                // itself becomes 65535.
                weight = (uint64_t)((unsigned __int128)weight * 65535 / largest);
                if (weight == 0 && tally.points > 0) weight = 1;
            }
            entries->push_back(book_entry{tally.key, tally.move, (uint16_t)weight, 0, 0});
        }
        begin = end;
    }
    // Swapping with an empty vector gives the memory back before the sort, where clear would keep
    // it.
    std::vector<book_tally>().swap(*tallies);
    std::sort(entries->begin(), entries->end(), entry_before);
}

void book_tally_finish(book_tally_table* table, const book_make_options* options, std::vector<book_entry>* entries) {
    // Step 1. The kept tallies to the front of the slot array, weighted by the options.
    std::vector<book_tally>& slots = table->slots;
    size_t kept = 0;
    for (size_t i = 0; i < slots.size(); i++) {
        // Since kept is at most i, writing to the front overwrites only slots that have already
        // been read.
        book_tally tally = slots[i];
        if (tally.games == 0 || tally.games < (uint32_t)std::max(options->min_games, 1)) continue;
        // Replacing the points here means that a move which only lost survives under these two
        // weightings, while by points it is dropped as 0.
        if (options->weighting == BOOK_WEIGHT_GAMES) tally.points = tally.games;
        if (options->weighting == BOOK_WEIGHT_UNIFORM) tally.points = 1;
        slots[kept++] = tally;
    }
    // The compacted array no longer works as a hash table; it is now a plain list of tallies.
    slots.resize(kept);
    table->used = 0;
    // Step 2. Scaled, sorted records.
    book_tally_sums_to_entries(&slots, false, entries);
}
