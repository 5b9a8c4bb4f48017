#include "shell/uci.h"

#include <cstdlib>
#include <cstring>

#include "base/options.h"
#include "base/runtime.h"
#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "search/hash.h"
#include "search/report.h"
#include "search/search.h"
#include "search/threads.h"
#include "shell/input_commands.h"
#include "shell/engine.h"

static bool uci_idle() { return !engine_state.searching && !engine_state.bestmove_pending; }

static bool starts_with(const char* line, const char* prefix) { return strncmp(line, prefix, strlen(prefix)) == 0; }

static void uci_identify() {
    uci_send_line("id name Orlax 05/11/03");
    uci_send_line("id author Narvelle");
    option_print_all();
    uci_send_line("uciok");
}

void uci_handle_line(char* line) {
    // A finished search's helpers may still be on their way out; every command taken while
    // no search runs waits for them, since it may change what they read.
    if (uci_idle()) threads_wait_idle(&engine_search);
    if (input_command_handle(line)) return;
    if (starts_with(line, "debug ")) return;
    if (starts_with(line, "go ")) {
        if (!uci_idle()) return;
        engine_first_init();
        parse_go(line);
        return;
    }
    if (strcmp(line, "isready") == 0) {
        if (uci_idle()) engine_first_init();
        uci_send_line("readyok");
        return;
    }
    if (strcmp(line, "ponderhit") == 0) {
        if (engine_state.searching) {
            engine_search.limits.infinite = false;
            engine_state.delay_bestmove = false;
        } else if (engine_state.bestmove_pending) {
            uci_report_final(engine_worker);
            engine_state.bestmove_pending = false;
        }
        return;
    }
    if (starts_with(line, "position ")) {
        if (!uci_idle()) return;
        engine_first_init();
        uci_cmd_position(line);
        return;
    }
    if (strcmp(line, "quit") == 0) engine_quit();
    if (starts_with(line, "setoption ")) {
        uci_cmd_setoption(line, uci_idle());
        return;
    }
    if (strcmp(line, "stop") == 0) {
        if (engine_state.searching) {
            engine_search.flow.stop_requested = true;
            engine_state.delay_bestmove = false;
        } else if (engine_state.bestmove_pending) {
            uci_report_final(engine_worker);
            engine_state.bestmove_pending = false;
        }
        return;
    }
    if (strcmp(line, "uci") == 0) {
        uci_identify();
        return;
    }
    if (strcmp(line, "ucinewgame") == 0) {
        if (uci_idle() && engine_state.initialised) hash_clear();
        return;
    }
}

void uci_loop_step() {
    static char line[INPUT_LINE_SIZE];
    if (!my_file_read_line(stdin, line, INPUT_LINE_SIZE)) engine_quit();
    uci_handle_line(line);
}

void uci_cmd_position(char* line) {
    char* fen_text = strstr(line, "fen ");
    char* moves = strstr(line, "moves ");
    const char* fen = START_FEN;
    if (fen_text != nullptr) {
        fen = fen_text + 4;
        if (moves != nullptr && moves > fen_text) moves[-1] = '\0';
    }
    board_from_fen(&engine_board, fen);
    if (moves == nullptr) return;
    char* text = moves + 6;
    while (*text != '\0') {
        // A move that does not convert, or is not legal here, would corrupt the board:
        // the moves stop there and the position reached so far stands.
        char move_text[6];
        int length = 0;
        while (length < 5 && text[length] != '\0' && text[length] != ' ') {
            move_text[length] = text[length];
            length++;
        }
        move_text[length] = '\0';
        if (length < 4 || (text[length] != '\0' && text[length] != ' ')) return;
        move_code move = move_parse(move_text, &engine_board);
        if (move == MOVE_NONE || !move_is_legal(&engine_board, move)) return;
        undo_record undo;
        board_make_move(&engine_board, move, &undo);
        board_trim_history(&engine_board);
        text += length;
        while (*text == ' ') text++;
    }
}

void uci_cmd_setoption(char* line, bool idle) {
    char* name = strstr(line, "name ");
    char* value = strstr(line, "value ");
    // A button is pressed by its name alone.
    if (name != nullptr && value == nullptr) {
        name += 5;
        size_t length = strlen(name);
        while (length > 0 && name[length - 1] == ' ') name[--length] = '\0';
        if (idle && option_is_button(name) && engine_state.initialised) engine_apply_option(name);
        return;
    }
    if (name == nullptr || value == nullptr || name > value) return;
    value[-1] = '\0';
    name += 5;
    value += 6;
    // During a search only "Threads" is taken, and only stored: the next search uses it.
    if (!idle && !text_equal_nocase(name, "Threads")) return;
    if (!option_assign(name, value)) return;
    if (idle && engine_state.initialised) engine_apply_option(name);
}

static long long parse_integer(const char* token) { return strtoll(token, nullptr, 10); }

void parse_go(char* line) {
    // Step 1. Tokens at single spaces
    static char* tokens[INPUT_LINE_SIZE / 2 + 2];
    int count = 0;
    char* cursor = line;
    for (;;) {
        tokens[count++] = cursor;
        char* space = strchr(cursor, ' ');
        if (space == nullptr) break;
        *space = '\0';
        cursor = space + 1;
    }
    // Step 2. Defaults: nothing given
    go_request request;
    move_list searchmoves;
    searchmoves.size = 0;

    // Step 3. Keywords
    int i = 1;
    while (i < count) {
        const char* token = tokens[i++];
        if (strcmp(token, "infinite") == 0) {
            request.infinite = true;
            continue;
        }
        if (strcmp(token, "ponder") == 0) {
            request.ponder = true;
            continue;
        }
        if (strcmp(token, "searchmoves") == 0) {
            // Step 4. Search moves, until the first token that does not convert
            while (i < count) {
                move_code move = MOVE_NONE;
                const char* text = tokens[i];
                size_t length = strlen(text);
                if (length == 4 || length == 5) move = move_parse(text, &engine_board);
                if (move == MOVE_NONE) break;
                i++;
                // A listed move that is not legal here is dropped; so are moves past 256.
                if (searchmoves.size < MOVE_LIST_CAPACITY && move_is_legal(&engine_board, move)) {
                    bool present = false;
                    for (int j = 0; j < searchmoves.size; j++) present |= searchmoves.moves[j] == move;
                    if (!present) searchmoves.moves[searchmoves.size++] = move;
                }
            }
            continue;
        }
        static const char* const valued[] = {"binc", "btime", "depth", "mate", "movestogo", "movetime", "nodes",
                                             "winc", "wtime", nullptr};
        int keyword = -1;
        for (int k = 0; valued[k] != nullptr; k++) {
            if (strcmp(token, valued[k]) == 0) keyword = k;
        }
        if (keyword < 0) continue;
        if (i >= count) fatal_error("parse_go(): missing argument\n");
        long long value = parse_integer(tokens[i++]);
        int clipped = value > 2000000000LL ? 2000000000 : value < -2000000000LL ? -2000000000 : (int)value;
        // Negative stands for "not given" in the request, so a limit that was given below its
        // smallest meaningful value is held there: a clock or a move time below 0 is an instant
        // move, a depth, mate or node count below the least is the one-iteration search.
        int at_least_0 = clipped < 0 ? 0 : clipped;
        int at_least_1 = clipped < 1 ? 1 : clipped;
        switch (keyword) {
            case 0: request.binc = clipped * 0.001; break;
            case 1: request.btime = at_least_0 * 0.001; break;
            case 2: request.depth = at_least_1; break;
            case 3: request.mate = at_least_1; break;
            case 4: request.movestogo = clipped; break;
            case 5: request.movetime = at_least_0 * 0.001; break;
            case 6: request.nodes = value < 0 ? 0 : value; break;
            case 7: request.winc = clipped * 0.001; break;
            case 8: request.wtime = at_least_0 * 0.001; break;
        }
    }

    // Step 5. Search preparation: limits, root moves and the evaluation's options
    engine_prepare_go(&engine_board, &request, &searchmoves);
    engine_state.searching = true;
    engine_state.bestmove_pending = false;
    engine_state.delay_bestmove = request.infinite || request.ponder;
    // Step 6. Search, then "bestmove" unless a ponder or infinite search must wait for its end
    search_run(engine_worker, &engine_board);
    search_refresh_stats(engine_worker);
    engine_state.searching = false;
    engine_state.bestmove_pending = engine_state.delay_bestmove;
    if (!engine_state.delay_bestmove) uci_report_final(engine_worker);
}
