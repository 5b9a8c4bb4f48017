// Temporary stand-in: no book.
#include "book/book.h"

long book_size = 0;
void book_reset() {}
void book_open(const char*) {}
void book_close() {}
int book_pick_move(board_state*, bool) { return 0; }
