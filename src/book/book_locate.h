// Finding the book file where users put books.
#ifndef ORLAX_BOOK_LOCATE_H
#define ORLAX_BOOK_LOCATE_H

// Opens the book named by "BookFile": as given (relative to the working directory), and when
// that fails and the name is relative, the same name in the executable's directory.
void book_open_located(const char* name);

#endif
