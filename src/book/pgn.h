// Reading game scores in PGN, the import format as real files have it: tag pairs, the moves
// of the main line, the result. Comments, variations, NAGs and move numbers are passed over.
#ifndef ORLAX_PGN_H
#define ORLAX_PGN_H

#include <cstdio>
#include <string>
#include <vector>

enum pgn_outcome { PGN_WHITE_WINS, PGN_BLACK_WINS, PGN_DRAW, PGN_UNKNOWN };

struct pgn_tag {
    std::string name;
    std::string value;  // as the file has it (Latin-1 or UTF-8), escapes resolved
};

struct pgn_game {
    long number;      // 1 for the file's first game
    long first_line;  // the line of its first tag or move
    std::vector<pgn_tag> tags;
    std::vector<std::string> moves;  // the main line's move texts, numbers and glyphs removed
    pgn_outcome outcome;             // the termination marker's, else the "Result" tag's
};

struct pgn_reader {
    FILE* file;
    std::vector<unsigned char> buffer;
    size_t filled;
    size_t pos;
    int pushed[2];  // characters given back, the last one first
    int pushed_count;
    long line;
    bool line_start;
    bool failed;     // a read error (errno kept in error_number)
    int error_number;
    long games;
    size_t move_limit;  // moves kept per game (the rest are read over); no limit after pgn_open
    bool has_pending_tag;  // a tag that began the next game
    pgn_tag pending_tag;
};

// Opens the file; false with errno set when it cannot be opened.
bool pgn_open(pgn_reader* reader, const char* path);
void pgn_close(pgn_reader* reader);
// Reads the next game; false at the end of the file or on a read error (reader->failed).
bool pgn_read_game(pgn_reader* reader, pgn_game* game);
// The tag's value, or nullptr when the game has no such tag.
const char* pgn_tag_value(const pgn_game* game, const char* name);
// The text as UTF-8: kept when it is UTF-8 already, else read as Latin-1.
std::string pgn_text_utf8(const std::string& text);

#endif
