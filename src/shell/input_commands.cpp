/*
 * Answers three developer commands typed on standard input. input_command_handle matches the line
 * and hands it to a helper; true means the line is consumed, even when a running search makes it
 * drop the command. The diagram reads the game board directly, perft counts on a copy, and eval
 * first runs the one-time initialisation.
 */
#include "shell/input_commands.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "base/runtime.h"
#include "board/attack.h"
#include "board/board.h"
#include "board/fen_text.h"
#include "board/perft.h"
#include "eval/eval.h"
#include "shell/command_line.h"
#include "shell/engine.h"

int input_perft_depth_limit = 64;

static const char DIAGRAM_LETTERS[] = "PpNnBbRrQqKk";

void input_print_board() {
    const board_state* board = &engine_board;
    uci_send_line(" +---+---+---+---+---+---+---+---+");
    // Playable squares lie at rank and file 4 to 11 of a board 16 wide, so a1 is 4 * 16 + 4 = 68
    // and the printed rank is rank - 3.
    for (int rank = 11; rank >= 4; rank--) {
        char row[40];
        int length = 0;
        row[length++] = ' ';
        row[length++] = '|';
        for (int file = 4; file <= 11; file++) {
            int code = board->cells[(rank << 4) | file];
            row[length++] = ' ';
            row[length++] = code == EMPTY ? ' ' : DIAGRAM_LETTERS[piece_index[code]];
            row[length++] = ' ';
            row[length++] = '|';
        }
        row[length] = '\0';
        uci_send_line("%s %d", row, rank - 3);
        uci_send_line(" +---+---+---+---+---+---+---+---+");
    }
    uci_send_line("   a   b   c   d   e   f   g   h");
    char fen[FEN_TEXT_SIZE];
    board_to_fen(board, fen);
    uci_send_line("Fen: %s", fen);
    uci_send_line("Key: %016" PRIX64, board->key_position);
    attack_info checks;
    attack_find_checkers(board, &checks);
    // Three characters a checker: two checkers take 7 of the 16 bytes with the end mark.
    char names[16] = "";
    int length = 0;
    for (int i = 0; i < checks.checker_count; i++) {
        int square = checks.checker_squares[i];
        names[length++] = ' ';
        names[length++] = (char)('a' + square_file(square) - 4);
        names[length++] = (char)('1' + square_rank(square) - 4);
    }
    names[length] = '\0';
    uci_send_line("Checkers:%s", names);
}

// "go perft N": the count per root move, then the total, on a copy of the game board.
static void dev_perft(const char* depth_text) {
    static board_state copy;
    char* end = nullptr;
    long depth = strtol(depth_text, &end, 10);
    // No digits or a depth below 1 prints nothing; with the limit at 64, a depth of 80 becomes 64.
    if (end == depth_text || depth < 1) return;
    if (depth > input_perft_depth_limit) depth = input_perft_depth_limit;
    copy = engine_board;
    perft_divide(&copy, (int)depth);
}

static void dev_eval() {
    engine_first_init();
    eval_read_options(engine_board.side_to_move);
    eval_read_contempt(engine_board.side_to_move);
    eval_print_trace(&engine_board);
}

bool input_command_handle(char* line) {
    bool idle = !engine_state.searching && !engine_state.bestmove_pending;
    // The ninth character must be a space or the end, so "go perftx" falls through and returns
    // false.
    if (strncmp(line, "go perft", 8) == 0 && (line[8] == ' ' || line[8] == '\0')) {
        if (idle) dev_perft(line + 8);
        return true;
    }
    if (strcmp(line, "d") == 0) {
        input_print_board();
        return true;
    }
    if (strcmp(line, "eval") == 0) {
        if (idle) dev_eval();
        return true;
    }
    return false;
}
