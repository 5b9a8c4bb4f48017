// Fuzz target: the book reader over arbitrary file contents; a book move must always be legal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"
#include "book/book.h"
#include "shell/engine.h"
#include "shell/uci.h"

// Writes each input to a temporary file, opens it as the book and asks for a move in three
// positions, both with and without random choice. A move of 0 means the book offers none; an
// illegal one aborts, which the fuzzer records as a crash.
static board_state board;

static void probe(const char* fen) {
    board_from_fen(&board, fen);
    for (int random = 0; random < 2; random++) {
        int move = book_pick_move(&board, random != 0);
        if (move != 0 && !move_is_legal(&board, move)) abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = false;
    static char path[64];
    if (!initialised) {
        engine_modules_init();
        engine_first_init();
        // The process id keeps parallel fuzzing processes from overwriting each other's file.
        snprintf(path, sizeof path, "/tmp/orlax-fuzz-book-%d.bin", (int)getpid());
        initialised = true;
    }
    FILE* file = fopen(path, "wb");
    if (file == nullptr) return 0;
    fwrite(data, 1, size, file);
    // Closing flushes the buffered bytes, so it must come before the book is opened.
    fclose(file);
    book_open(path);
    probe(START_FEN);
    probe("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    probe("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    book_close();
    return 0;
}
