// Whole book files for the book tools: loading every record, and writing a book so that it
// appears complete or not at all.
#ifndef ORLAX_BOOK_FILE_H
#define ORLAX_BOOK_FILE_H

#include <cstdio>
#include <string>
#include <vector>

#include "book/book.h"

// Every record of the file in file order (trailing bytes of no whole record are left, as the
// engine leaves them; *trailing says how many). False with a message in *error.
bool book_file_load(const char* path, std::vector<book_entry>* entries, long* trailing, std::string* error);

// A book being written: records go to a temporary file beside the destination, which is
// renamed over it at the end. Should the process end first (an error, a signal), the
// temporary file is removed and the destination is left as it was.
struct book_output {
    std::string path;
    std::string temporary;
    FILE* file;
};

// Creates the temporary file; false with a message when the destination's directory does not
// take it.
bool book_output_begin(book_output* output, const char* path, std::string* error);
// Writes the records, closes and renames; false with a message (the temporary file removed).
bool book_output_finish(book_output* output, const std::vector<book_entry>& entries, std::string* error);
// Gives the book up: the temporary file is removed.
void book_output_abandon(book_output* output);

#endif
