/*
 * Plays one self-play game from a seed and appends its records to the caller's buffer. A start
 * position is drawn and randomised, then each turn of the main loop tests for an end, searches,
 * may record the position and makes the move. Records are written with result 0, because the
 * winner is known only after the loop, and a final pass fills the result in. The board, the jump
 * buffer and the engine's worker are process-wide, so games must run one at a time.
 * engine_first_init must have run, since engine_apply_option clears nothing before it.
 */
#include "shell/datagen_game.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "base/options.h"
#include "base/runtime.h"
#include "board/attack.h"
#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"
#include "egtb/syzygy.h"
#include "search/search.h"
#include "shell/datagen_record.h"
#include "shell/engine.h"

namespace {

// splitmix64: the game's own stream of random numbers.
struct game_random {
    uint64_t state;
};

uint64_t random_next(game_random* r) {
    uint64_t z = (r->state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// n must be above 0, so callers test for an empty list first; the result runs from 0 to n - 1.
int random_below(game_random* r, int n) { return (int)(random_next(r) % (uint64_t)n); }

board_state game_board;

// A bad opening line makes the FEN reader end the process; while one is read the exit
// comes back here instead and the line is skipped.
jmp_buf fen_escape;
void fen_exit_hook(int) { longjmp(fen_escape, 1); }

bool board_from_line(board_state* board, const std::string& fen) {
    void (*saved)(int) = runtime_exit_hook;
    runtime_exit_hook = fen_exit_hook;
    // setjmp gives 0 on the direct call and 1 when the hook jumps back, so the reader is not
    // entered again. saved is not changed after setjmp, so it keeps its value across the jump and
    // the old hook returns on both paths.
    bool good = setjmp(fen_escape) == 0;
    if (good) board_from_fen(board, fen.c_str());
    runtime_exit_hook = saved;
    return good;
}

bool in_check(const board_state* board) {
    attack_info info;
    attack_find_checkers(board, &info);
    return info.checker_count > 0;
}

// The position stood twice before with the same side to move, within the reversible plies.
bool threefold(const board_state* board) {
    // The clock may come from the opening line and exceed the keys stored here: clock 30 with 6
    // keys gives a window of 6.
    int window = board->halfmove_clock;
    if (window > board->history_len) window = board->history_len;
    const uint64_t* past = board->key_history + board->history_len;
    int seen = 0;
    // Steps of 2 keep the same side to move, and 4 plies is the shortest way back to a position,
    // as both sides must move out and return.
    for (int i = 4; i <= window; i += 2) {
        if (past[-i] == board->key_position) seen++;
    }
    return seen >= 2;
}

// No pawn, rook or queen, and at most one minor piece or only bishops on one square colour.
bool insufficient_material(const board_state* board) {
    int knights = 0, bishops = 0;
    int bishop_colours = 0;
    for (int s64 = 0; s64 < 64; s64++) {
        int code = board->cells[square_from_64[s64]];
        if (code == EMPTY) continue;
        int kind = piece_kind[code];
        if (kind == 0 || kind == 3 || kind == 4) return false;
        if (kind == 1) knights++;
        if (kind == 2) {
            bishops++;
            // One bit per square colour: s64 0 sets bit 0 and s64 1 sets bit 1, so 3 means bishops
            // on both colours.
            bishop_colours |= 1 << (((s64 >> 3) + (s64 & 7)) & 1);
        }
    }
    if (knights + bishops <= 1) return true;
    return knights == 0 && bishop_colours != 3;
}

// Sets up the opening line, or the start position without openings, then plays the random
// plies; false when the line is bad or the game ended during them.
bool set_up_start(const datagen_game_settings* settings, game_random* r, board_state* board, int* fullmove) {
    std::string fen = START_FEN;
    *fullmove = 1;
    const std::vector<std::string>& lines = *settings->openings;
    if (!lines.empty()) {
        const std::string& line = lines[(size_t)random_below(r, (int)lines.size())];
        if (!datagen_opening_fen(line, &fen, fullmove)) return false;
    }
    if (!board_from_line(board, fen)) return false;
    for (int i = 0; i < settings->random_plies; i++) {
        move_list list;
        gen_legal(&list, board);
        if (list.size == 0) return false;
        undo_record undo;
        if (board->side_to_move == BLACK) (*fullmove)++;
        board_make_move(board, list.moves[random_below(r, list.size)], &undo);
        board_trim_history(board);
    }
    // The last random move may itself have ended the game.
    move_list list;
    gen_legal(&list, board);
    return list.size > 0;
}

void search_position(const datagen_game_settings* settings, board_state* board) {
    go_request request;
    // A depth wins over a node count: depth 8 with nodes 5000 searches to depth 8 with nodes at
    // -1.
    request.depth = settings->depth > 0 ? settings->depth : -1;
    request.nodes = settings->depth > 0 ? -1 : settings->nodes;
    engine_prepare_go(board, &request, nullptr);
    search_run(engine_worker, board);
}

}  // namespace

bool datagen_opening_fen(const std::string& line, std::string* fen, int* fullmove) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size() && fields.size() < 6) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ';') i++;
        if (i > start) fields.push_back(line.substr(start, i - start));
        // Without this break the loop would stay on the semicolon for ever, since no inner loop
        // steps over it.
        if (i < line.size() && line[i] == ';') break;
    }
    if (fields.size() < 4) return false;
    auto number = [](const std::string& text) {
        if (text.empty() || text.size() > 5) return -1;
        for (char c : text) {
            if (c < '0' || c > '9') return -1;
        }
        return atoi(text.c_str());
    };
    int halfmove = 0;
    *fullmove = 1;
    // Both numbers count or neither: "bm e4" as fields five and six fails, leaving clock 0 and
    // move 1.
    if (fields.size() >= 6 && number(fields[4]) >= 0 && number(fields[5]) >= 1) {
        halfmove = number(fields[4]);
        *fullmove = number(fields[5]);
    }
    *fen = fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " + std::to_string(halfmove) + " " +
           std::to_string(*fullmove);
    return true;
}

void datagen_play_game(const datagen_game_settings* settings, uint64_t seed, std::vector<uint8_t>* records,
                       datagen_game_outcome* outcome) {
    game_random r = {seed};
    board_state* board = &game_board;
    int fullmove = 1;
    int failures = 0;
    while (!set_up_start(settings, &r, board, &fullmove)) {
        if (++failures == 10000) fatal_error("datagen: no usable opening line in 10000 tries\n");
    }
    // Every cache starts empty, so the game depends on its seed alone.
    engine_apply_option("Clear Hash");

    // An offset, not a pointer: the buffer may already hold earlier games, and resize can move it.
    size_t first = records->size();
    std::vector<int> sides;  // the side to move of each record, for the result
    int resign_plies = 0, resign_winner = 0, draw_plies = 0;
    outcome->plies = 0;
    outcome->white_result = 0;
    for (;;) {
        move_list legal;
        gen_legal(&legal, board);
        bool check = in_check(board);
        int stm_sign = board->side_to_move == WHITE ? 1 : -1;
        // Tested before the fifty-move rule, so a mate on the hundredth quiet ply still wins. The
        // side to move is the loser, hence the minus sign.
        if (legal.size == 0) {
            outcome->end = check ? END_MATE : END_STALEMATE;
            outcome->white_result = check ? -stm_sign : 0;
            break;
        }
        if (board->halfmove_clock >= 100) {
            outcome->end = END_FIFTY_MOVES;
            break;
        }
        if (threefold(board)) {
            outcome->end = END_REPETITION;
            break;
        }
        if (insufficient_material(board)) {
            outcome->end = END_MATERIAL;
            break;
        }
        int tb_score = 0;
        syzygy_search_record tables{};
        tables.rule50 = option_get_flag("Syzygy50MoveRule");
        // Syzygy tables hold no positions with castling rights. The probe comes last, after the
        // cheap tests, and a score between the two thresholds is a draw.
        if (settings->syzygy && syzygy_max_men > 0 && board->castle_rights == 0 &&
            syzygy_men(board) <= syzygy_max_men && syzygy_probe_node(&tables, board, &tb_score)) {
            outcome->end = END_TABLEBASE;
            outcome->white_result = tb_score >= SCORE_TB_THRESHOLD ? stm_sign : tb_score <= -SCORE_TB_THRESHOLD ? -stm_sign : 0;
            break;
        }
        if (outcome->plies >= DATAGEN_PLY_CAP) {
            outcome->end = END_PLY_CAP;
            break;
        }

        search_position(settings, board);
        int move = engine_worker->best.move;
        int score = engine_worker->best.value;
        // legal is not empty here, so a search without a usable move still plays on.
        if (move == MOVE_NONE || !move_is_legal(board, move)) move = legal.moves[0];
        bool decisive = score >= SCORE_TB_THRESHOLD || score <= -SCORE_TB_THRESHOLD;
        // Only quiet positions are recorded, but the game goes on through the others. sides grows
        // with each record, which keeps index k the same in both.
        if (!check && !move_is_tactical(move, board) && !decisive) {
            size_t at = records->size();
            records->resize(at + DATAGEN_RECORD_SIZE);
            datagen_record_encode(board, score, 0, fullmove, records->data() + at);
            sides.push_back(board->side_to_move);
        }

        // Adjudication on the scores of the last plies, seen from White.
        int white_score = score * stm_sign;
        if (white_score >= DATAGEN_RESIGN_SCORE || white_score <= -DATAGEN_RESIGN_SCORE) {
            int winner = white_score > 0 ? 1 : -1;
            // White scores of 1100, 1200 and -1300 give counts 1, 2 and 1: a change of side
            // restarts the run.
            resign_plies = resign_winner == winner ? resign_plies + 1 : 1;
            resign_winner = winner;
        } else {
            resign_plies = 0;
            resign_winner = 0;
        }
        bool quiet_score = white_score <= DATAGEN_DRAW_SCORE && white_score >= -DATAGEN_DRAW_SCORE;
        draw_plies = quiet_score && fullmove >= DATAGEN_DRAW_MOVE ? draw_plies + 1 : 0;

        undo_record undo;
        if (board->side_to_move == BLACK) fullmove++;
        board_make_move(board, move, &undo);
        board_trim_history(board);
        outcome->plies++;
        if (resign_plies >= DATAGEN_RESIGN_PLIES) {
            outcome->end = END_RESIGN;
            outcome->white_result = resign_winner;
            break;
        }
        if (draw_plies >= DATAGEN_DRAW_PLIES) {
            outcome->end = END_DRAW_SCORE;
            break;
        }
    }

    // The result, from each record's side to move.
    for (size_t k = 0; k < sides.size(); k++) {
        int result = sides[k] == WHITE ? outcome->white_result : -outcome->white_result;
        // Byte 26 is where datagen_record_encode puts the result. The third record of the game, k
        // = 2, has it at first + 90.
        records->data()[first + k * DATAGEN_RECORD_SIZE + 26] = (uint8_t)(int8_t)result;
    }
    outcome->records = (int)sides.size();
}
