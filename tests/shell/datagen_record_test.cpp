// The datagen record's bytes for known positions, written out by hand from the format.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "shell/datagen_record.h"
#include "support/engine_fixture.h"

namespace {

struct record_case {
    const char* fen;
    int score;
    int result;
    int fullmove;
    std::vector<uint8_t> bytes;
};

TEST(DatagenRecord, EncodesKnownPositionsByteForByte) {
    const record_case cases[] = {
        // The start position: men on a1..h2 and a7..h8, in square order.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 25, 0, 1,
         {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,  //
          0x13, 0x42, 0x25, 0x31, 0x00, 0x00, 0x00, 0x00, 0x88, 0x88, 0x88, 0x88, 0x9B, 0xCA, 0xAD, 0xB9,  //
          25, 0, 0, 0, 0, 0, 1, 0}},
        // Black to move, an odd number of men (the last high nibble stays 0), a negative score,
        // a loss, a move number above 255: kings e1 (4) and e8 (60), a white pawn e4 (28).
        {"4k3/8/8/8/4P3/8/8/4K3 b - - 7 300", -300, -1, 300,
         {0x10, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10,  //
          0x05, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
          0xD4, 0xFE, 0xFF, 1, 7, 0, 0x2C, 0x01}},
        // Scores are clamped to +-32000 (0x7D00) and the halfmove clock to 255.
        {"7k/8/8/8/8/8/8/K2Q4 w - - 300 170", 40000, 1, 170,
         {0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,  //
          0x45, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
          0x00, 0x7D, 1, 0, 255, 0, 170, 0}},
    };
    for (const record_case& c : cases) {
        std::unique_ptr<board_state> board(new board_state);
        test_board(board.get(), c.fen);
        uint8_t out[DATAGEN_RECORD_SIZE];
        datagen_record_encode(board.get(), c.score, c.result, c.fullmove, out);
        ASSERT_EQ(c.bytes.size(), (size_t)DATAGEN_RECORD_SIZE) << c.fen;
        EXPECT_EQ(std::vector<uint8_t>(out, out + DATAGEN_RECORD_SIZE), c.bytes) << c.fen;
    }
}

}  // namespace
