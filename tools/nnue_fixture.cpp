// Writes training records in the self-play data format from quick games that need no search:
// each move is the best by the static evaluation one ply ahead, with noise, or now and then a
// random one; each quiet position gets the static evaluation as its score and the game's end
// (by the evaluation when no mate ends it) as its result. The trainer's test fixture
// (tests/data/nnue_fixture.bin) comes from it, and it serves for development before real data:
//     build/orlax_nnue_fixture OUT.bin POSITIONS [SEED]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/attack.h"
#include "board/bitboard.h"
#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"
#include "eval/eval.h"
#include "shell/engine.h"

namespace {

struct packed_record {
    uint64_t occupied;
    uint8_t pieces[16];
    int16_t score;
    int8_t result;
    uint8_t side;
    uint8_t halfmove;
    uint8_t reserved;
    uint16_t fullmove;
};
static_assert(sizeof(packed_record) == 32, "the data format's record is 32 bytes");

uint64_t rng_state = 1;

uint64_t rng_next() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 7;
    rng_state ^= rng_state << 17;
    return rng_state;
}

packed_record pack(const board_state* board, int score, int ply) {
    packed_record r;
    memset(&r, 0, sizeof r);
    r.occupied = board->men_bits[WHITE] | board->men_bits[BLACK];
    int k = 0;
    for (uint64_t men = r.occupied; men != 0; men &= men - 1, k++) {
        int s = __builtin_ctzll(men);
        int p = piece_index[board->cells[square_from_64[s]]];
        int nibble = (p >> 1) + 8 * (p & 1);
        r.pieces[k / 2] |= (uint8_t)(nibble << (4 * (k & 1)));
    }
    r.score = (int16_t)score;
    r.side = (uint8_t)board->side_to_move;
    r.halfmove = (uint8_t)(board->halfmove_clock > 255 ? 255 : board->halfmove_clock);
    r.fullmove = (uint16_t)(1 + ply / 2);
    return r;
}

// One game; its quiet positions appended to out. Returns when it ends.
void play_game(std::vector<packed_record>* out) {
    board_state board;
    board_from_fen(&board, START_FEN);
    size_t first = out->size();
    std::vector<int> sides;
    int outcome_white = 0;  // 1 White won, -1 Black won, 0 draw
    for (int ply = 0; ply < 300; ply++) {
        move_list list;
        gen_legal(&list, &board);
        bool in_check = attack_count_checkers(&board) > 0;
        if (list.size == 0) {
            if (in_check) outcome_white = board.side_to_move == WHITE ? -1 : 1;
            break;
        }
        if (board.halfmove_clock >= 100) break;
        int static_value = eval_position(&board);
        if (!in_check && ply >= 6 && (rng_next() % 3) == 0) {
            out->push_back(pack(&board, static_value, ply));
            sides.push_back(board.side_to_move);
        }
        int chosen = list.moves[rng_next() % list.size];
        if (rng_next() % 5 != 0) {
            int best = -1000000;
            for (int i = 0; i < list.size; i++) {
                undo_record undo;
                board_make_move(&board, list.moves[i], &undo);
                int value = -eval_position(&board) + (int)(rng_next() % 61) - 30;
                board_unmake_move(&board, list.moves[i], &undo);
                if (value > best) {
                    best = value;
                    chosen = list.moves[i];
                }
            }
        }
        undo_record undo;
        board_make_move(&board, chosen, &undo);
        board_trim_history(&board);
        if (ply == 299) {
            int value = eval_position(&board);
            int white = board.side_to_move == WHITE ? value : -value;
            outcome_white = white > 300 ? 1 : white < -300 ? -1 : 0;
        }
    }
    for (size_t i = first; i < out->size(); i++) {
        int side = sides[i - first];
        (*out)[i].result = (int8_t)(side == WHITE ? outcome_white : -outcome_white);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUT.bin POSITIONS [SEED]\n", argv[0]);
        return 2;
    }
    long positions = strtol(argv[2], nullptr, 10);
    rng_state = argc > 3 ? strtoull(argv[3], nullptr, 10) * 2654435761ULL + 1 : 1;
    engine_modules_init();
    engine_first_init();
    std::vector<packed_record> records;
    while ((long)records.size() < positions) play_game(&records);
    records.resize(positions);
    FILE* f = fopen(argv[1], "wb");
    if (f == nullptr || fwrite(records.data(), sizeof(packed_record), records.size(), f) != records.size()) {
        fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    fclose(f);
    printf("%ld positions written to %s\n", positions, argv[1]);
    return 0;
}
