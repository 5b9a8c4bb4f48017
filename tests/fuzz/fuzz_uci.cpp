// Fuzz target: a whole UCI session, the input's lines read by the command loop from standard input.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "base/options.h"
#include "base/options.h"
#include "base/runtime.h"
#include "base/runtime.h"
#include "book/book.h"
#include "eval/material.h"
#include "eval/pawn.h"
#include "search/hash.h"
#include "search/search.h"
#include "shell/input_commands.h"
#include "shell/engine.h"
#include "shell/uci.h"

static jmp_buf session_end;

// Quit, end of input and fatal errors all end the session here instead of the process.
[[noreturn]] static void end_session(int) { longjmp(session_end, 1); }

// The session may ask for any table size: anything beyond 64 MB fails here, which also
// takes the engine through its halving fallback.
static void* small_allocation(size_t bytes) { return bytes > ((size_t)64 << 20) ? nullptr : malloc(bytes); }

static void release_tables() {
    hash_free();
    material_table_free();
    pawn_table_free();
    book_close();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    int fds[2];
    if (pipe(fds) != 0) return 0;
    size_t written = 0;
    while (written < size) {
        ssize_t n = write(fds[1], data + written, size - written);
        if (n <= 0) break;
        written += (size_t)n;
    }
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    clearerr(stdin);
    setvbuf(stdin, nullptr, _IONBF, 0);

    runtime_exit_hook = end_session;
    uci_output_muted = true;
    search_node_cap = 3000;
    hash_block_alloc = small_allocation;
    input_perft_depth_limit = 3;
    if (setjmp(session_end) == 0) {
        engine_modules_init();
        // A small table keeps each session quick; the input may still set any size.
        option_assign("Hash", "4");
        for (;;) uci_loop_step();
    }
    release_tables();
    return 0;
}
