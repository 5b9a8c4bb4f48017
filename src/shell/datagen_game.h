// One self-play game of datagen: an opening line, a few random plies, then the engine's
// own search for both sides until a rule or an adjudication ends the game.
#ifndef ORLAX_DATAGEN_GAME_H
#define ORLAX_DATAGEN_GAME_H

#include <cstdint>
#include <string>
#include <vector>

// The thresholds of the adjudication (README.md lists them).
const int DATAGEN_RESIGN_SCORE = 1000;  // |score| at least this, in centipawns...
const int DATAGEN_RESIGN_PLIES = 6;     // ...this many plies in a row, for the same side
const int DATAGEN_DRAW_SCORE = 10;      // |score| at most this...
const int DATAGEN_DRAW_PLIES = 12;      // ...this many plies in a row...
const int DATAGEN_DRAW_MOVE = 40;       // ...from this move number on
const int DATAGEN_PLY_CAP = 400;        // plies searched in one game; then a draw

enum datagen_end {
    END_MATE,
    END_STALEMATE,
    END_FIFTY_MOVES,
    END_REPETITION,
    END_MATERIAL,
    END_TABLEBASE,
    END_RESIGN,
    END_DRAW_SCORE,
    END_PLY_CAP,
    END_KINDS
};

struct datagen_game_settings {
    long long nodes;  // per move; used when depth is 0
    int depth;        // per move; 0 for a node limit
    int random_plies;
    bool syzygy;      // adjudicate with the loaded Syzygy tables
    const std::vector<std::string>* openings;  // FEN or EPD lines; empty: the start position
};

struct datagen_game_outcome {
    int white_result;  // 1 White won, 0 draw, -1 Black won
    int end;           // datagen_end
    int plies;         // plies searched
    int records;
};

// Plays the game the seed determines (the hash tables are cleared first, so it depends on
// nothing else) and appends its quiet positions' records to the buffer.
void datagen_play_game(const datagen_game_settings* settings, uint64_t seed, std::vector<uint8_t>* records,
                       datagen_game_outcome* outcome);

// The opening line as FEN text: its first four fields, then the halfmove clock and move
// number when the line has them (EPD operations are dropped). False when it has too few fields.
bool datagen_opening_fen(const std::string& line, std::string* fen, int* fullmove);

#endif
