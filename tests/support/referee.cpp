/*
 * Checks move texts by parsing them on a real board and asking the move generator, and picks words
 * out of output lines. referee_play applies each move before it tests the next and stops at the
 * first illegal one, leaving the board just before it.
 */
#include "support/referee.h"

#include <sstream>

#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "support/engine_fixture.h"

bool referee_legal(board_state* board, const std::string& text) {
    // Four characters make a plain move such as e2e4, five a promotion such as e7e8q.
    if (text.size() < 4 || text.size() > 5) return false;
    move_code move = move_parse(text.c_str(), board);
    return move != MOVE_NONE && move_is_legal(board, move);
}

bool referee_play(board_state* board, const std::string& fen, const std::vector<std::string>& moves) {
    test_board(board, fen.c_str());
    for (const std::string& text : moves) {
        if (!referee_legal(board, text)) return false;
        undo_record undo;
        board_make_move(board, move_parse(text.c_str(), board), &undo);
        board_trim_history(board);
    }
    return true;
}

std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

std::string info_value(const std::string& line, const std::string& keyword) {
    std::vector<std::string> words = split_words(line);
    // A keyword that ends the line has no value and gives "". In "info depth 12 nodes 900",
    // "depth" gives "12".
    for (size_t i = 0; i + 1 < words.size(); i++) {
        if (words[i] == keyword) return words[i + 1];
    }
    return "";
}
