// The opening book: a file of 16-byte big-endian records sorted by position key.
#ifndef ORLAX_BOOK_H
#define ORLAX_BOOK_H

#include <cstdint>

#include "types.h"

// Record layout (16 bytes, big-endian):
//   bytes 0-7 key, 8-9 move (to bits 0-5, from bits 6-11), 10-11 weight, 12-15 unused
struct book_entry {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
    uint16_t learn_count;
    uint16_t learn_points;
};

extern long book_size;

void book_reset();
// Opens the book; a file that cannot be opened leaves the engine without a book.
void book_open(const char* file_name);
void book_close();
// True when a book file is open (it may still hold no records).
bool book_is_open();
void read_entry(long index, book_entry* entry);
// The first record whose key is not less than key (an open book with records).
long book_first_record(uint64_t key);
uint64_t read_integer(int byte_count);
// The book move for the position (weighted random or heaviest), 0 when there is none. With a
// list of allowed moves, only records among them are drawn from.
int book_pick_move(board_state* board, bool random, const move_list* allowed = nullptr);

#endif
