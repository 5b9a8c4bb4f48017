// The opening book reader: records are read straight from the open file with seeks,
// so nothing is loaded or allocated and a lookup costs a binary search of record reads.
#include "book/book.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "base/runtime.h"
#include "board/movegen.h"
#include "board/notation.h"

static FILE* book_file = nullptr;
long book_size = 0;

// Leaves the engine without a book; the file is not closed (start-up state).
void book_reset() {
    book_file = nullptr;
    book_size = 0;
}

// Opens the book for reading; a name that cannot be opened leaves no book and says nothing.
void book_open(const char* file_name) {
    // A second open without a close would leak the first stream.
    if (book_file != nullptr) book_close();
    if (file_name == nullptr) return;
    book_file = fopen(file_name, "rb");
    if (book_file == nullptr) return;
    // A directory opens for reading but can never be read: it is no book, like a missing file.
    struct stat status;
    if (fstat(fileno(book_file), &status) == 0 && S_ISDIR(status.st_mode)) {
        fclose(book_file);
        book_file = nullptr;
        return;
    }
    if (fseek(book_file, 0, SEEK_END) == -1) fatal_error("book_open(): fseek(): %s\n", strerror(errno));
    long size = ftell(book_file);
    if (size == -1) fatal_error("book_open(): ftell(): %s\n", strerror(errno));
    // Trailing bytes that do not make a whole record are never read.
    book_size = size / 16;
}

// Closes the book if one is open; afterwards there is no book.
void book_close() {
    if (book_file != nullptr && fclose(book_file) == EOF) {
        fatal_error("book_close(): fclose(): %s\n", strerror(errno));
    }
    book_file = nullptr;
    book_size = 0;
}

bool book_is_open() { return book_file != nullptr; }

// Reads record number index (0-based) of the open book into entry.
void read_entry(long index, book_entry* entry) {
    if (fseek(book_file, index * 16, SEEK_SET) == -1) fatal_error("read_entry(): fseek(): %s\n", strerror(errno));
    entry->key = read_integer(8);
    entry->move = (uint16_t)read_integer(2);
    entry->weight = (uint16_t)read_integer(2);
    entry->learn_count = (uint16_t)read_integer(2);
    entry->learn_points = (uint16_t)read_integer(2);
}

// The next byte_count bytes of the book as an unsigned big-endian number.
uint64_t read_integer(int byte_count) {
    uint64_t value = 0;
    for (int i = 0; i < byte_count; i++) {
        int c = fgetc(book_file);
        if (c == EOF) {
            if (feof(book_file)) fatal_error("read_integer(): fgetc(): EOF reached\n");
            fatal_error("read_integer(): fgetc(): %s\n", strerror(errno));
        }
        value = (value << 8) | (uint64_t)c;
    }
    return value;
}

// The move of a record in the position: through the text form, so that both castling notations
// reach the king-takes-rook code and the special kinds of the position are filled in; promotions
// get no letter. MOVE_NONE when the record's move does not convert or is not legal here.
static int book_record_move(int record_move, board_state* board) {
    int from = (record_move >> 6) & 63;
    int to = record_move & 63;
    char text[5];
    text[0] = (char)('a' + (from & 7));
    text[1] = (char)('1' + (from >> 3));
    text[2] = (char)('a' + (to & 7));
    text[3] = (char)('1' + (to >> 3));
    text[4] = '\0';
    int move = move_parse(text, board);
    if (move == MOVE_NONE || !move_is_legal(board, move)) return MOVE_NONE;
    return move;
}

long book_first_record(uint64_t key) {
    long lo = 0;
    long hi = book_size - 1;
    book_entry entry;
    while (lo < hi) {
        long mid = (lo + hi) / 2;
        read_entry(mid, &entry);
        if (key <= entry.key) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

static bool move_allowed(int record_move, board_state* board, const move_list* allowed) {
    int move = book_record_move(record_move, board);
    if (move == MOVE_NONE) return false;
    for (int i = 0; i < allowed->size; i++) {
        if (allowed->moves[i] == move) return true;
    }
    return false;
}

// The book move for the position when the book holds a legal one, else 0.
int book_pick_move(board_state* board, bool random, const move_list* allowed) {
    if (book_file == nullptr || book_size == 0) return 0;
    uint64_t key = board->key_position;

    long lo = book_first_record(key);
    book_entry entry;
    read_entry(lo, &entry);
    if (entry.key != key) return 0;

    // Weighted draw over the records seen so far: the newest record replaces the choice with
    // probability weight / total, which leaves each record chosen with weight / sum overall.
    // Records outside the allowed moves take no part in it.
    uint64_t total = 0;
    int best_weight = 0;
    int choice = 0;
    for (long index = lo; index < book_size; index++) {
        read_entry(index, &entry);
        if (entry.key != key) break;
        if (allowed != nullptr && !move_allowed(entry.move, board, allowed)) continue;
        if (random) {
            total += entry.weight;
            uint64_t r = (uint64_t)((double)rand() * (1.0 / 2147483648.0) * (double)total);
            if (entry.weight > r) choice = entry.move;
        } else if (entry.weight > best_weight) {
            choice = entry.move;
            best_weight = entry.weight;
        }
    }
    if (choice == 0) return 0;
    return book_record_move(choice, board);
}
