// Writes the small opening book the tests use (tests/data/book.bin) from a few lines of
// play: every position along each line gets a record of the move played there. Run it
// after a change of the lines below: build/orlax_book_fixture tests/data/book.bin
#include <algorithm>
#include <cstdio>
#include <vector>

#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "shell/engine.h"

namespace {

struct book_line {
    int weight;
    const char* moves[12];
};

// Castling is written as the king taking its rook, as book files store it.
const book_line LINES[] = {
    {40, {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1h1", nullptr}},
    {25, {"e2e4", "c7c5", "g1f3", "d7d6", "d2d4", "c5d4", nullptr}},
    {15, {"e2e4", "e7e6", "d2d4", "d7d5", nullptr}},
    {30, {"d2d4", "d7d5", "c2c4", "e7e6", "b1c3", "g8f6", nullptr}},
    {20, {"d2d4", "g8f6", "c2c4", "e7e6", nullptr}},
    {10, {"c2c4", "e7e5", "b1c3", "g8f6", nullptr}},
    {5, {"c2c4", "g8f6", "g1f3", nullptr}},
    {12, {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "f8c5", "c2c3", "g8f6", nullptr}},
};

struct record {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
};

// The book's move field: origin square64 in bits 6-11, destination in bits 0-5.
uint16_t book_move(const char* text) {
    int from = (text[0] - 'a') + 8 * (text[1] - '1');
    int to = (text[2] - 'a') + 8 * (text[3] - '1');
    return (uint16_t)((from << 6) | to);
}

void put_big_endian(FILE* file, uint64_t value, int count) {
    for (int i = count - 1; i >= 0; i--) fputc((int)((value >> (8 * i)) & 0xFF), file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: orlax_book_fixture FILE\n");
        return 2;
    }
    engine_modules_init();
    std::vector<record> records;
    static board_state board;
    for (const book_line& line : LINES) {
        board_from_fen(&board, START_FEN);
        for (int i = 0; line.moves[i] != nullptr; i++) {
            move_code move = move_parse(line.moves[i], &board);
            if (move == MOVE_NONE || !move_is_legal(&board, move)) {
                fprintf(stderr, "illegal move %s\n", line.moves[i]);
                return 1;
            }
            records.push_back({board.key_position, book_move(line.moves[i]), (uint16_t)line.weight});
            undo_record undo;
            board_make_move(&board, move, &undo);
        }
    }
    // One record per position and move, the heaviest weight kept; keys in ascending order.
    std::sort(records.begin(), records.end(), [](const record& a, const record& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.move != b.move) return a.move < b.move;
        return a.weight > b.weight;
    });
    records.erase(std::unique(records.begin(), records.end(),
                              [](const record& a, const record& b) { return a.key == b.key && a.move == b.move; }),
                  records.end());
    FILE* file = fopen(argv[1], "wb");
    if (file == nullptr) {
        perror(argv[1]);
        return 1;
    }
    for (const record& r : records) {
        put_big_endian(file, r.key, 8);
        put_big_endian(file, r.move, 2);
        put_big_endian(file, r.weight, 2);
        put_big_endian(file, 0, 4);
    }
    fclose(file);
    printf("%zu records\n", records.size());
    return 0;
}
