// "orlax book": making, merging and showing opening books.
#ifndef ORLAX_BOOK_COMMAND_H
#define ORLAX_BOOK_COMMAND_H

// "orlax book make|merge|show ...": returns the exit status (0, 1 when a file cannot be read
// or written, 2 for a wrong command line).
int command_book(int argc, char** argv);
// "orlax book show BOOK.bin [FEN | MOVE...]" (book_show.cpp).
int command_book_show(int argc, char** argv);

#endif
