/*
 * Plays a chess move on the board in place and takes it back. Making a move stores the scalar
 * state in an undo record, pushes the old key and a changed-men record, then updates cells, piece
 * lists, bit sets, counts, sums and partial keys step by step. Unmaking reverses cells, lists,
 * sets and counts by hand and copies sums and keys back from the record. Moves must therefore be
 * unmade in reverse order, each with its own move and undo record. The position key is not built
 * up along the way: it is computed from the board before the move and must agree with what the
 * move then does.
 */
#include "board/make.h"

#include "board/bitboard.h"
#include "board/board.h"
#include "board/keys.h"

// Piece-list helpers: "list" is the piece list for pieces and the pawn list for pawns.
static inline int* list_of(board_state* board, int code, int colour, int** length) {
    // The length is handed back by pointer so that the caller can resize whichever list was
    // chosen.
    if (code & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) {
        *length = &board->pawn_list_len[colour];
        return board->pawn_list[colour];
    }
    *length = &board->piece_list_len[colour];
    return board->piece_list[colour];
}

// Closes the gap by shifting later entries down one, so the order of the rest survives and a later
// list_insert at the same slot restores the list exactly. Removing slot 1 of A, B, C, D gives A,
// C, D, with C now at slot 1 and D at 2. The removed square's own list_slot entry is left stale,
// for the caller to clear or overwrite.
static inline void list_remove(board_state* board, int* list, int* length, int slot) {
    int last = *length - 1;
    for (int i = slot; i < last; i++) {
        list[i] = list[i + 1];
        board->list_slot[list[i]] = i;
    }
    // Keeps a zero behind the last entry, as list_insert does.
    list[last] = 0;
    *length = last;
}

// Exact inverse of list_remove: entries from slot upwards move one place up. slot may equal the
// length, which appends. The array needs room for one entry beyond the new length, because the
// zero terminator is written there.
static inline void list_insert(board_state* board, int* list, int* length, int slot, int square) {
    int last = *length;
    list[last + 1] = 0;
    *length = last + 1;
    // Runs from the top down so that no entry is overwritten before it has been copied.
    for (int i = last; i > slot; i--) {
        list[i] = list[i - 1];
        board->list_slot[list[i]] = i;
    }
    list[slot] = square;
    board->list_slot[square] = slot;
}

// Each file holds a mask of the relative ranks its pawns stand on, so doubled pawns occupy
// different bits. A pawn one step beyond its own first rank toggles bit 1, value 2. Being an XOR,
// the same call adds or removes, and calling it twice cancels out.
static inline void pawn_rank_flip(board_state* board, int colour, int square) {
    board->pawn_ranks[colour][square & 15] ^= 1 << (relative_rank(square, colour) - RELATIVE_RANK_1);
}

static inline void pawn_bit_flip(board_state* board, int colour, int square) {
    pawn_rank_flip(board, colour, square);
    board->pawn_bits[colour] ^= square_bit(square_to_64[square]);
}

// A pawn of the colour leaves from for to (squares and their 64-square numbers).
static inline void pawn_bits_move(board_state* board, int colour, int from, int to, int f64, int t64) {
    // Flipped separately because a capturing pawn changes file, so the two squares can belong to
    // different masks.
    pawn_rank_flip(board, colour, from);
    pawn_rank_flip(board, colour, to);
    board->pawn_bits[colour] ^= square_bit(f64) | square_bit(t64);
}

// Removes a man from the board with its list entry, counts, sums and the pawn and material
// keys (the position key is set once for the whole move).
static inline void man_remove(board_state* board, int square) {
    int code = board->cells[square];
    int colour = piece_colour(code);
    int p = piece_index[code];
    int s64 = square_to_64[square];
    int* length;
    int* list = list_of(board, code, colour, &length);
    // The slot is read from list_slot here, so this has to come before the entry is reset to -1.
    list_remove(board, list, length, board->list_slot[square]);
    board->list_slot[square] = -1;
    board->cells[square] = EMPTY;
    board->men_bits[colour] ^= square_bit(s64);
    // Piece indices 0 and 1 are the pawns. Both colours share key_pawns, while the other men go
    // into a key per colour.
    if (p < 2) {
        pawn_bit_flip(board, colour, square);
        board->key_pawns ^= key_man(p, s64);
    } else {
        board->key_men[colour] ^= key_man(p, s64);
    }
    board->total_count--;
    board->piece_counts[p]--;
    board->pst_opening -= piece_square_table[p][s64][0];
    board->pst_endgame -= piece_square_table[p][s64][1];
    // Uses the count after the decrement, whereas man_add uses the count before its increment, so
    // both touch the same entry. Going from two men to one toggles 16 * p + 1, and going from one
    // back to two toggles it again. The material key thus depends on the counts alone, not on
    // squares.
    board->key_material ^= random_keys[16 * p + board->piece_counts[p]];
}

// Puts a man on the board at the given list slot, with counts, sums and the pawn and
// material keys.
static inline void man_add(board_state* board, int square, int code, int slot) {
    int colour = piece_colour(code);
    int p = piece_index[code];
    int s64 = square_to_64[square];
    int* length;
    int* list = list_of(board, code, colour, &length);
    board->cells[square] = code;
    board->men_bits[colour] ^= square_bit(s64);
    list_insert(board, list, length, slot, square);
    if (p < 2) {
        pawn_bit_flip(board, colour, square);
        board->key_pawns ^= key_man(p, s64);
    } else {
        board->key_men[colour] ^= key_man(p, s64);
    }
    board->total_count++;
    // Must come before the increment below, or the index would no longer match the one man_remove
    // toggles.
    board->key_material ^= random_keys[16 * p + board->piece_counts[p]];
    board->piece_counts[p]++;
    board->pst_opening += piece_square_table[p][s64][0];
    board->pst_endgame += piece_square_table[p][s64][1];
}

// The man on from (of the given code, piece index and colour) goes to the empty to, its list
// slot travelling with it: cells, lists, square sets and the pawn key; not the sums.
static inline void man_relocate(board_state* board, int from, int to, int code, int p, int colour) {
    // After a capture in board_make_move_keyed, cells[to] and list_slot[to] still describe the
    // captured man; both are simply overwritten here. Its list entry and its bits must already be
    // gone by then.
    int slot = board->list_slot[from];
    int f64 = square_to_64[from], t64 = square_to_64[to];
    board->cells[from] = EMPTY;
    board->cells[to] = code;
    board->list_slot[from] = -1;
    board->list_slot[to] = slot;
    // from and to must differ: with equal squares the OR is a single bit, and the XOR would wipe
    // the man from the set instead of leaving it.
    board->men_bits[colour] ^= square_bit(f64) | square_bit(t64);
    if (p < 2) {
        board->pawn_list[colour][slot] = to;
        pawn_bits_move(board, colour, from, to, f64, t64);
        board->key_pawns ^= key_man(p, f64) ^ key_man(p, t64);
    } else {
        board->piece_list[colour][slot] = to;
        board->key_men[colour] ^= key_man(p, f64) ^ key_man(p, t64);
    }
}

// Moves a man from one square to another with its sums; its list slot travels with it.
static inline void man_move(board_state* board, int from, int to) {
    int code = board->cells[from];
    int p = piece_index[code];
    int f64 = square_to_64[from], t64 = square_to_64[to];
    man_relocate(board, from, to, code, p, piece_colour(code));
    board->pst_opening += piece_square_table[p][t64][0] - piece_square_table[p][f64][0];
    board->pst_endgame += piece_square_table[p][t64][1] - piece_square_table[p][f64][1];
}

// Board-only moves used by unmake: no sums or keys (they are restored by copy).
static inline void raw_move(board_state* board, int from, int to) {
    int code = board->cells[from];
    int colour = piece_colour(code);
    int slot = board->list_slot[from];
    board->cells[from] = EMPTY;
    board->cells[to] = code;
    board->list_slot[from] = -1;
    board->list_slot[to] = slot;
    board->men_bits[colour] ^= square_bit(square_to_64[from]) | square_bit(square_to_64[to]);
    if (code & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) {
        board->pawn_list[colour][slot] = to;
        pawn_bit_flip(board, colour, from);
        pawn_bit_flip(board, colour, to);
    } else {
        board->piece_list[colour][slot] = to;
    }
}

// Returns the freed slot so that castling can put the rook back into the same place in its list.
static inline int raw_remove(board_state* board, int square) {
    int code = board->cells[square];
    int colour = piece_colour(code);
    int slot = board->list_slot[square];
    int* length;
    int* list = list_of(board, code, colour, &length);
    list_remove(board, list, length, slot);
    board->list_slot[square] = -1;
    board->cells[square] = EMPTY;
    board->men_bits[colour] ^= square_bit(square_to_64[square]);
    if (code & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) pawn_bit_flip(board, colour, square);
    board->total_count--;
    // Counts are not part of the undo record, so the raw helpers have to keep them themselves.
    board->piece_counts[piece_index[code]]--;
    return slot;
}

static inline void raw_add(board_state* board, int square, int code, int slot) {
    int colour = piece_colour(code);
    int* length;
    int* list = list_of(board, code, colour, &length);
    board->cells[square] = code;
    board->men_bits[colour] ^= square_bit(square_to_64[square]);
    list_insert(board, list, length, slot, square);
    if (code & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) pawn_bit_flip(board, colour, square);
    board->total_count++;
    board->piece_counts[piece_index[code]]++;
}

// The state a move changes and unmake restores as it was.
static inline void undo_save(const board_state* board, undo_record* undo) {
    undo->saved_side = board->side_to_move;
    undo->saved_rights = board->castle_rights;
    undo->saved_en_passant = board->en_passant_square;
    undo->saved_halfmove = board->halfmove_clock;
    undo->saved_last_capture = board->last_capture_square;
    undo->saved_pst_opening = board->pst_opening;
    undo->saved_pst_endgame = board->pst_endgame;
    undo->saved_key_position = board->key_position;
    undo->saved_key_pawns = board->key_pawns;
    undo->saved_key_material = board->key_material;
    undo->saved_key_men[0] = board->key_men[0];
    undo->saved_key_men[1] = board->key_men[1];
}

// Notes man n of the ply's changed men: piece index p from square64 from to to.
static inline void dirty_note(dirty_men_record* dirty, int n, int p, int from, int to) {
    dirty->piece[n] = (uint8_t)p;
    dirty->from[n] = (uint8_t)from;
    dirty->to[n] = (uint8_t)to;
}

// The next ply's record of changed men, with the key after the move and no man yet.
static inline dirty_men_record* dirty_push(board_state* board, uint64_t key_after) {
    // dirty_len is advanced first, so it indexes the newest record. The mask wraps it round a
    // ring, so a long enough line of moves overwrites the oldest records.
    dirty_men_record* dirty = &board->dirty[++board->dirty_len & DIRTY_RING_MASK];
    dirty->key = key_after;
    dirty->count = 0;
    return dirty;
}

// Every move's first steps: the undo record, the key history and the new key, the side to move,
// the castling rights the two squares keep, and the old en passant square cleared.
static inline void make_begin(board_state* board, undo_record* undo, int from, int to, uint64_t key_after) {
    undo_save(board, undo);
    // The key of the position being left goes into the history, so this must precede the
    // assignment of the new key.
    board->key_history[board->history_len++] = board->key_position;
    board->key_position = key_after;
    board->side_to_move ^= 1;
    // Both squares count: from covers a king or rook that moves away, to covers a rook captured at
    // home. Rights of 15 with masks 12 and 15 leave 12.
    board->castle_rights &= board->castle_mask[from] & board->castle_mask[to];
    board->en_passant_square = 0;
}

void board_make_move(board_state* board, int move, undo_record* undo) {
    board_make_move_keyed(board, move, undo, board_key_after(board, move));
}

// Castling, promotions and en passant, and by the same steps any move.
static void make_any_move(board_state* board, int move, undo_record* undo, uint64_t key_after) {
    int me = board->side_to_move;
    int opp = me ^ 1;
    int from = square_from_64[move_from64(move)];
    int to = square_from_64[move_to64(move)];
    int piece = board->cells[from];
    int kind = move & MOVE_FLAGS;

    // Steps 1-5. Undo record, key history and the new key, side to move, castling rights, old
    // en passant square cleared
    make_begin(board, undo, from, to, key_after);
    bool is_pawn = (piece & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) != 0;
    // Step 6. New en passant square, only when a pawn can take
    if (is_pawn && double_step_beside_pawn(board, from, to, opp)) {
        board->en_passant_square = (from + to) / 2;
    }
    // Step 7. Half-move clock and last capture
    board->halfmove_clock = is_pawn ? 0 : board->halfmove_clock + 1;
    board->last_capture_square = 0;

    // Step 8. Castling
    if (kind == MOVE_CASTLE) {
        // A castling move is coded as the king moving onto its own rook, so the man on to is the
        // rook and not a capture.
        undo->captured = false;
        int king_to, rook_to;
        castle_destinations(from, to, &king_to, &rook_to);
        int rook = board->cells[to];
        int slot = board->list_slot[to];
        dirty_men_record* dirty = dirty_push(board, key_after);
        dirty->count = 2;
        dirty_note(dirty, 0, piece_index[piece], move_from64(move), square_to_64[king_to]);
        dirty_note(dirty, 1, piece_index[rook], move_to64(move), square_to_64[rook_to]);
        // The rook leaves first because the king may land on the rook's square, and it returns
        // last because its destination may be the square the king started from. Reusing its old
        // slot keeps the list order unchanged.
        man_remove(board, to);
        // A king that already stands on its destination must not be moved, since man_move with
        // equal squares would clear its bit in men_bits.
        if (king_to != from) man_move(board, from, king_to);
        man_add(board, rook_to, rook, slot);
        return;
    }

    // Step 9. Capture
    dirty_men_record* dirty = dirty_push(board, key_after);
    // In en passant the victim stands one rank behind the destination. Flipping bit 16 finds it
    // for either colour: a white pawn landing on 151 takes the man on 135, a black pawn landing on
    // 103 takes the one on 119.
    int capture_square = kind == MOVE_EN_PASSANT ? (to ^ 16) : to;
    if (board->cells[capture_square] != EMPTY) {
        // Here the captured man is noted before the mover, while the short path in
        // board_make_move_keyed notes the mover first. A capturing promotion fills three entries:
        // victim, pawn and new piece.
        dirty_note(dirty, dirty->count++, piece_index[board->cells[capture_square]], square_to_64[capture_square],
                   DIRTY_NONE);
        undo->captured = true;
        undo->captured_square = capture_square;
        undo->captured_piece = board->cells[capture_square];
        undo->captured_slot = board->list_slot[capture_square];
        man_remove(board, capture_square);
        // The destination is stored even for en passant, where the captured pawn stood elsewhere.
        board->last_capture_square = to;
        board->halfmove_clock = 0;
    } else {
        undo->captured = false;
    }

    // Step 10. Promotion
    if (kind == MOVE_PROMOTE) {
        // Saved before the pawn is removed, since man_remove resets its list_slot entry.
        undo->promoted_slot = board->list_slot[from];
        man_remove(board, from);
        // Two bits of the move select the promotion piece, and the rank reached gives the colour:
        // rank 11 is the far rank for White.
        int code = promotion_bits[(move >> 12) & 3] + (square_rank(to) == 11 ? BIT_WHITE : BIT_BLACK);
        int* list = board->piece_list[me];
        // The search runs from the end past men with a smaller code, so the list stays in
        // descending code order and the new piece goes behind those of equal code.
        int slot = board->piece_list_len[me];
        while (slot > 0 && board->cells[list[slot - 1]] < code) slot--;
        man_add(board, to, code, slot);
        dirty_note(dirty, dirty->count++, piece_index[piece], move_from64(move), DIRTY_NONE);
        dirty_note(dirty, dirty->count++, piece_index[code], DIRTY_NONE, move_to64(move));
        // Set for a promotion without a capture too, so a nonzero last_capture_square does not by
        // itself mean that a man was taken.
        board->last_capture_square = to;
        return;
    }

    // Step 11. Ordinary move
    dirty_note(dirty, dirty->count++, piece_index[piece], move_from64(move), move_to64(move));
    man_move(board, from, to);
}

// key_after must be the value board_key_after gives for this move on this board; it is stored
// unchecked.
void board_make_move_keyed(board_state* board, int move, undo_record* undo, uint64_t key_after) {
    if ((move & MOVE_FLAGS) != 0) {
        make_any_move(board, move, undo, key_after);
        return;
    }
    // An ordinary move, possibly a capture on its destination: the steps above, in short.
    int me = board->side_to_move;
    int opp = me ^ 1;
    int f64 = move_from64(move), t64 = move_to64(move);
    int from = square_from_64[f64];
    int to = square_from_64[t64];
    int piece = board->cells[from];
    int p = piece_index[piece];
    // Read before anything moves, because man_relocate overwrites this cell at the end.
    int captured = board->cells[to];
    make_begin(board, undo, from, to, key_after);
    dirty_men_record* dirty = dirty_push(board, key_after);
    dirty->count = captured != EMPTY ? 2 : 1;
    dirty_note(dirty, 0, p, f64, t64);
    board->halfmove_clock = p < 2 ? 0 : board->halfmove_clock + 1;
    board->last_capture_square = 0;
    // The new sums are gathered in locals, adjusted once more for a capture, and written back a
    // single time below.
    int pst_opening = board->pst_opening + piece_square_table[p][t64][0] - piece_square_table[p][f64][0];
    int pst_endgame = board->pst_endgame + piece_square_table[p][t64][1] - piece_square_table[p][f64][1];
    if (captured != EMPTY) {
        // The captured man leaves its list, counts, sums and keys; the mover takes its square.
        int c = piece_index[captured];
        int slot = board->list_slot[to];
        dirty_note(dirty, 1, c, t64, DIRTY_NONE);
        undo->captured = true;
        undo->captured_square = to;
        undo->captured_piece = captured;
        undo->captured_slot = slot;
        if (c < 2) {
            list_remove(board, board->pawn_list[opp], &board->pawn_list_len[opp], slot);
            pawn_rank_flip(board, opp, to);
            board->pawn_bits[opp] ^= square_bit(t64);
            board->key_pawns ^= key_man(c, t64);
        } else {
            list_remove(board, board->piece_list[opp], &board->piece_list_len[opp], slot);
            board->key_men[opp] ^= key_man(c, t64);
        }
        board->men_bits[opp] ^= square_bit(t64);
        board->total_count--;
        // The decremented count is the index, matching man_remove, so both paths give the same
        // material key.
        int count = --board->piece_counts[c];
        board->key_material ^= random_keys[16 * c + count];
        pst_opening -= piece_square_table[c][t64][0];
        pst_endgame -= piece_square_table[c][t64][1];
        board->last_capture_square = to;
        board->halfmove_clock = 0;
    } else {
        undo->captured = false;
        // Tested only without a capture, since a double step never takes anything.
        if (p < 2 && double_step_beside_pawn(board, from, to, opp)) {
            board->en_passant_square = (from + to) / 2;
        }
    }
    board->pst_opening = pst_opening;
    board->pst_endgame = pst_endgame;
    // The mover, its list slot travelling with it.
    man_relocate(board, from, to, piece, p, me);
}

void board_unmake_move(board_state* board, int move, const undo_record* undo) {
    int f64 = move_from64(move), t64 = move_to64(move);
    int from = square_from_64[f64];
    int to = square_from_64[t64];
    int kind = move & MOVE_FLAGS;
    // side_to_move already names the opponent at this point, so the mover's colour comes from the
    // record.
    int me = undo->saved_side;

    if (kind == 0) {
        // An ordinary move: the mover goes back with its slot, a captured man returns to its own.
        int piece = board->cells[to];
        int slot = board->list_slot[to];
        board->cells[from] = piece;
        board->list_slot[from] = slot;
        // The captured man, if there was one, stood on to as well, but its bit belongs to the
        // other colour's set and is put back separately below.
        board->men_bits[me] ^= square_bit(f64) | square_bit(t64);
        if (piece & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) {
            board->pawn_list[me][slot] = from;
            pawn_bits_move(board, me, to, from, t64, f64);
        } else {
            board->piece_list[me][slot] = from;
        }
        if (undo->captured) {
            int opp = me ^ 1;
            int code = undo->captured_piece;
            board->cells[to] = code;
            board->men_bits[opp] ^= square_bit(t64);
            if (code & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) {
                // Inserting at the saved slot undoes the shift made by list_remove, so the list
                // regains its exact earlier order. list_insert also points list_slot[to] at the
                // captured man again.
                list_insert(board, board->pawn_list[opp], &board->pawn_list_len[opp], undo->captured_slot, to);
                pawn_rank_flip(board, opp, to);
                board->pawn_bits[opp] ^= square_bit(t64);
            } else {
                list_insert(board, board->piece_list[opp], &board->piece_list_len[opp], undo->captured_slot, to);
            }
            board->total_count++;
            board->piece_counts[piece_index[code]]++;
        } else {
            board->cells[to] = EMPTY;
            board->list_slot[to] = -1;
        }
    } else if (kind == MOVE_CASTLE) {
        int king_to, rook_to;
        castle_destinations(from, to, &king_to, &rook_to);
        int rook = board->cells[rook_to];
        // The order mirrors the make: the rook is lifted first in case it stands on the king's
        // home square, then the king goes back, and only then is the rook's own square sure to be
        // free.
        int slot = raw_remove(board, rook_to);
        if (king_to != from) raw_move(board, king_to, from);
        raw_add(board, to, rook, slot);
    } else {
        if (kind == MOVE_PROMOTE) {
            // The promoted piece must leave to before a captured man is put back there, otherwise
            // raw_remove would take the wrong man off.
            raw_remove(board, to);
            raw_add(board, from, pawn_code[me], undo->promoted_slot);
        } else {
            raw_move(board, to, from);
        }
        // Uses the saved capture square rather than to, which is what brings an en passant victim
        // back to its own square.
        if (undo->captured) raw_add(board, undo->captured_square, undo->captured_piece, undo->captured_slot);
    }

    board->side_to_move = me;
    board->castle_rights = undo->saved_rights;
    board->en_passant_square = undo->saved_en_passant;
    board->halfmove_clock = undo->saved_halfmove;
    board->last_capture_square = undo->saved_last_capture;
    board->pst_opening = undo->saved_pst_opening;
    board->pst_endgame = undo->saved_pst_endgame;
    board->key_position = undo->saved_key_position;
    // The raw helpers and the branches above leave sums and keys alone, so these copies are what
    // restores them.
    board->key_pawns = undo->saved_key_pawns;
    board->key_material = undo->saved_key_material;
    board->key_men[0] = undo->saved_key_men[0];
    board->key_men[1] = undo->saved_key_men[1];
    // The entry itself stays in the array; the next move made overwrites it.
    board->history_len--;
    board->dirty_len--;
}

// Passes the turn without moving a man. Only the fields changed here are saved, so the record
// suits board_unmake_null but not board_unmake_move, which would also restore rights, sums and
// partial keys.
void board_make_null(board_state* board, undo_record* undo) {
    undo->saved_side = board->side_to_move;
    undo->saved_en_passant = board->en_passant_square;
    undo->saved_halfmove = board->halfmove_clock;
    undo->saved_last_capture = board->last_capture_square;
    undo->saved_key_position = board->key_position;
    board->key_history[board->history_len++] = board->key_position;
    board->side_to_move ^= 1;
    board->key_position ^= random_keys[KEY_TURN];
    // The en passant term has to be taken out of the key while the square is still known, before
    // it is cleared.
    if (board->en_passant_square != 0) {
        board->key_position ^= random_keys[KEY_EN_PASSANT_BASE + square_file(board->en_passant_square) - 4];
        board->en_passant_square = 0;
    }
    board->halfmove_clock = 0;
    board->last_capture_square = 0;
    // An empty record is pushed so that dirty_len advances for a null move as it does for a real
    // one.
    dirty_push(board, board->key_position);
}

void board_unmake_null(board_state* board, const undo_record* undo) {
    board->side_to_move = undo->saved_side;
    board->en_passant_square = undo->saved_en_passant;
    board->halfmove_clock = undo->saved_halfmove;
    board->last_capture_square = undo->saved_last_capture;
    board->key_position = undo->saved_key_position;
    board->history_len--;
    board->dirty_len--;
}

// Must be called before the move is made, since it reads the men on their old squares. It toggles
// exactly the terms that the move changes, so its steps must stay in line with make_any_move.
uint64_t board_key_after_special(const board_state* board, int move) {
    int opp = board->side_to_move ^ 1;
    int from = square_from_64[move_from64(move)];
    int to = square_from_64[move_to64(move)];
    int f64 = move_from64(move), t64 = move_to64(move);
    int piece = board->cells[from];
    int p = piece_index[piece];
    int kind = move & MOVE_FLAGS;
    int old_rights = board->castle_rights;
    // The index is the set of rights being lost: old rights 15 of which 12 remain give 15 ^ 12 =
    // 3.
    uint64_t key = board->key_position ^ random_keys[KEY_TURN] ^
                   castle_keys[old_rights ^ (old_rights & board->castle_mask[from] & board->castle_mask[to])];
    if (board->en_passant_square != 0) {
        key ^= random_keys[KEY_EN_PASSANT_BASE + square_file(board->en_passant_square) - 4];
    }
    if (kind == MOVE_CASTLE) {
        int king_to, rook_to;
        castle_destinations(from, to, &king_to, &rook_to);
        int r = piece_index[board->cells[to]];
        // Four terms are toggled: king and rook, each off its old square and onto its new one. If
        // the king stays where it is, its two terms cancel.
        return key ^ key_man(p, f64) ^ key_man(p, square_to_64[king_to]) ^ key_man(r, t64) ^
               key_man(r, square_to_64[rook_to]);
    }
    int capture_square = kind == MOVE_EN_PASSANT ? (to ^ 16) : to;
    int captured = board->cells[capture_square];
    if (captured != EMPTY) key ^= key_man(piece_index[captured], square_to_64[capture_square]);
    if (kind == MOVE_PROMOTE) {
        int code = promotion_bits[(move >> 12) & 3] + (square_rank(to) == 11 ? BIT_WHITE : BIT_BLACK);
        // The pawn's term leaves at the origin and the new piece's term enters at the destination;
        // a capture on that square has already been taken out above.
        return key ^ key_man(p, f64) ^ key_man(piece_index[code], t64);
    }
    key ^= key_man(p, f64) ^ key_man(p, t64);
    if (p < 2 && double_step_beside_pawn(board, from, to, opp)) {
        // The file of to is enough, because a double step stays on its file and so shares it with
        // the square jumped over.
        key ^= random_keys[KEY_EN_PASSANT_BASE + square_file(to) - 4];
    }
    return key;
}
