// Looking positions up in the open book for the book tools, with the reader's own search.
#ifndef ORLAX_BOOK_LOOKUP_H
#define ORLAX_BOOK_LOOKUP_H

#include <cstdint>
#include <vector>

#include "book/book.h"
#include "types.h"

// Every record of the key in the open book, in file order (found as book_pick_move finds them).
void book_position_records(uint64_t key, std::vector<book_entry>* records);
// The legal move a record's move stands for in the position, MOVE_NONE for none. With
// promotions set, the promotion piece of bits 12-14 (1 knight .. 4 queen) is honoured; without
// it the record is read as the engine reads it, where a promotion names no move.
int book_record_move_in(int record_move, board_state* board, bool promotions);

#endif
