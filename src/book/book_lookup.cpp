/*
 * Collects a key's run of adjacent records from the open book, and turns a record's move bits into
 * a legal move by spelling them as coordinate text and parsing that.
 */
#include "book/book_lookup.h"

#include "board/movegen.h"
#include "board/notation.h"

void book_position_records(uint64_t key, std::vector<book_entry>* records) {
    records->clear();
    if (!book_is_open() || book_size == 0) return;
    book_entry entry;
    for (long index = book_first_record(key); index < book_size; index++) {
        read_entry(index, &entry);
        // The search ends on the last record when the key is larger than the rest, so even the
        // first one is compared.
        if (entry.key != key) break;
        records->push_back(entry);
    }
}

int book_record_move_in(int record_move, board_state* board, bool promotions) {
    int from = (record_move >> 6) & 63;
    int to = record_move & 63;
    int piece = (record_move >> 12) & 7;
    char text[6];
    text[0] = (char)('a' + (from & 7));
    text[1] = (char)('1' + (from >> 3));
    text[2] = (char)('a' + (to & 7));
    text[3] = (char)('1' + (to >> 3));
    text[4] = '\0';
    // Code 4 gives 'q'; 0 and 5 to 7 leave the four-character text.
    if (promotions && piece >= 1 && piece <= 4) {
        text[4] = "nbrq"[piece - 1];
        text[5] = '\0';
    }
    int move = move_parse(text, board);
    if (move == MOVE_NONE || !move_is_legal(board, move)) return MOVE_NONE;
    return move;
}
