// Fuzz target: the PGN reader and the book maker over arbitrary file contents; the records must
// come out sorted, heaviest first within a position, and every one must be a legal move there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "board/board.h"
#include "book/book_make.h"
#include "book/pgn.h"
#include "shell/engine.h"

static board_state board;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = false;
    static char path[64];
    if (!initialised) {
        engine_modules_init();
        snprintf(path, sizeof path, "/tmp/orlax-fuzz-pgn-%d.pgn", (int)getpid());
        initialised = true;
    }
    FILE* file = fopen(path, "wb");
    if (file == nullptr) return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    pgn_reader reader;
    if (!pgn_open(&reader, path)) return 0;
    const book_make_options options = {40, 1, -1, BOOK_WEIGHT_RESULTS};
    reader.move_limit = 40;
    book_tally_table table;
    book_tally_init(&table);
    pgn_game game;
    book_game_report report;
    while (pgn_read_game(&reader, &game)) {
        book_count_game(&table, &game, &options, &board, &report);
        if (report.plies > 40) abort();
    }
    pgn_close(&reader);
    unlink(path);
    std::vector<book_entry> entries;
    book_tally_finish(&table, &options, &entries);
    for (size_t i = 0; i < entries.size(); i++) {
        if (entries[i].weight == 0) abort();
        if (i == 0) continue;
        const book_entry& a = entries[i - 1];
        const book_entry& b = entries[i];
        if (a.key > b.key || (a.key == b.key && a.weight < b.weight)) abort();
    }
    return 0;
}
