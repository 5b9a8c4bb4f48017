// Testing FEN text without setting a board up: for text from files, where a bad position is
// the file's fault and must not end the program.
#ifndef ORLAX_FEN_CHECK_H
#define ORLAX_FEN_CHECK_H

// True when board_from_fen accepts the text (it would neither find bad text nor an illegal
// position); board_from_fen may then be called without risk of a fatal error.
bool fen_is_acceptable(const char* fen);

#endif
