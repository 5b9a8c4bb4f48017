// An in-process board that checks the moves an engine sends.
#ifndef ORLAX_TEST_REFEREE_H
#define ORLAX_TEST_REFEREE_H

#include <string>
#include <vector>

#include "types.h"

// True when each move text of the list is legal in turn from the FEN (the board is left after them).
bool referee_play(board_state* board, const std::string& fen, const std::vector<std::string>& moves);
// True when the text is a legal move on the board.
bool referee_legal(board_state* board, const std::string& text);
// Splits a line at spaces.
std::vector<std::string> split_words(const std::string& line);
// The value after a keyword in an info line ("" when absent).
std::string info_value(const std::string& line, const std::string& keyword);

#endif
