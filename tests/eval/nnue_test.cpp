// The evaluation network: the engine's integer values against the trainer's forward pass,
// the incremental accumulators against fresh ones along random games, the plain path against
// the build's (AVX2 where compiled in), and the loader's checks of damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/attack.h"
#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"
#include "eval/nnue.h"
#include "support/engine_fixture.h"

namespace {

const std::string TEST_NET = std::string(ORLAX_SOURCE_DIR) + "/tests/data/nnue_test.nnue";
const std::string TEST_POSITIONS = std::string(ORLAX_SOURCE_DIR) + "/tests/data/nnue_positions.txt";

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct expected_value {
    int value;
    std::string fen;
};

// Each line holds the value, a tab and the FEN; blank lines and lines starting with # are skipped.
// A file that cannot be opened gives an empty list and no error, so the caller has to check the
// count.
std::vector<expected_value> read_positions() {
    std::vector<expected_value> out;
    std::ifstream in(TEST_POSITIONS);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        out.push_back({std::stoi(line.substr(0, tab)), line.substr(tab + 1)});
    }
    return out;
}

// Loads the committed test network for one test and puts the built-in one back after it.
struct test_network {
    test_network() {
        test_engine_init();
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and so cannot
        // be used in a constructor.
        EXPECT_EQ(nnue_load_file(TEST_NET.c_str()), NNUE_OK);
    }
    // Runs on an early return from a failed ASSERT too, so the next test finds the built-in
    // network.
    ~test_network() { nnue_load_builtin(); }
};

// The comparison covers the sums of both sides, and plain integers have no padding, so equal bytes
// mean equal values.
bool accumulators_equal(const nnue_accumulator* a, const nnue_accumulator* b) {
    return memcmp(a->values, b->values, sizeof a->values) == 0;
}

}  // namespace

// The engine's value of each position is the trainer's integer forward pass of the same file,
// from fresh and from incremental accumulators, by the plain path and the build's.
TEST(Nnue, IntegerValuesEqualTheTrainersForwardPass) {
    test_network net;
    std::vector<expected_value> positions = read_positions();
    ASSERT_GE(positions.size(), 20u);
    for (const expected_value& e : positions) {
        board_state board;
        board_from_fen(&board, e.fen.c_str());
        EXPECT_EQ(nnue_evaluate_fresh(&board), e.value) << e.fen;
        EXPECT_EQ(nnue_evaluate(&board), e.value) << e.fen;
        nnue_accumulator fresh;
        nnue_refresh(&board, &fresh);
        EXPECT_EQ(nnue_output_plain(&fresh, board.side_to_move), e.value) << e.fen;
    }
}

// Sums far outside the clipping range on both sides: the plain path and the build's agree.
TEST(Nnue, PlainAndBuildPathsAgreeOnAnySums) {
    test_network net;
    // The seed fixes the generator's sequence, but the standard leaves the mapping of
    // uniform_int_distribution open, so another library may draw other sums.
    std::mt19937 rng(27);
    std::uniform_int_distribution<int> value(-2000, 2000);
    for (int trial = 0; trial < 200; trial++) {
        nnue_accumulator a;
        for (int side = 0; side < 2; side++) {
            for (int j = 0; j < NNUE_HIDDEN; j++) a.values[side][j] = (int16_t)value(rng);
        }
        // The output depends on which side is to move, so each set of sums is tried from both.
        for (int side = 0; side < 2; side++) EXPECT_EQ(nnue_output(&a, side), nnue_output_plain(&a, side));
    }
}

// Random walks of makes, unmakes and null moves, evaluated now and then so that the lazy update
// replays several plies, or refreshes: the accumulators always equal fresh ones. The walks
// prefer captures and promotions, and must have castled, taken en passant and promoted.
TEST(Nnue, IncrementalAccumulatorsEqualFreshAfterRandomGames) {
    test_network net;
    const char* starts[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
        "1rk1r3/pppppppp/8/8/8/8/PPPPPPPP/1RK1R3 w EBeb - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR b KQkq - 0 2",
    };
    std::mt19937 rng(20270102);
    int castles = 0, en_passants = 0, promotions = 0, refreshes_checked = 0;
    for (const char* fen : starts) {
        // Six starts, six walks and 300 steps make 10800 steps, of which about a third are
        // checked; the floor of 1000 at the end leaves wide room for chance.
        for (int walk = 0; walk < 6; walk++) {
            board_state board;
            board_from_fen(&board, fen);
            std::vector<int> moves;
            std::vector<undo_record> undos;
            for (int step = 0; step < 300; step++) {
                move_list list;
                gen_legal(&list, &board);
                // A walk that reaches mate or stalemate must step back; otherwise about one step
                // in four does. The list of moves still to undo is tested first, so nothing is
                // undone beyond the starting position.
                bool back = !moves.empty() && (list.size == 0 || rng() % 4 == 0);
                if (back) {
                    int move = moves.back();
                    // Null moves sit in the same stack as real ones and need their own unmake;
                    // records come off in the reverse of the order they went on.
                    if (move == MOVE_NULL) {
                        board_unmake_null(&board, &undos.back());
                    } else {
                        board_unmake_move(&board, move, &undos.back());
                    }
                    moves.pop_back();
                    undos.pop_back();
                } else if (list.size > 0) {
                    int move = list.moves[rng() % list.size];
                    // Each round goes on with probability one half and tries a random move, so the
                    // first pick often stands and the preference for captures and special moves
                    // stays a bias, not a rule.
                    for (int i = 0; i < list.size && rng() % 2 == 0; i++) {
                        int m = list.moves[(i + rng()) % list.size];
                        // An occupied target square means a capture, except when castling. En
                        // passant lands on an empty square, so it is let in by its flag in the
                        // next test.
                        bool capture = board.cells[square_from_64[move_to64(m)]] != EMPTY &&
                                       (m & MOVE_FLAGS) != MOVE_CASTLE;
                        if ((m & MOVE_FLAGS) != 0 || capture) {
                            move = m;
                            break;
                        }
                    }
                    undo_record undo;
                    // Passing while in check would leave the king to be taken, so a null move
                    // needs zero checkers. It replaces the move already picked and is left out of
                    // the counts below.
                    bool null_move = rng() % 16 == 0 && attack_count_checkers(&board) == 0;
                    if (null_move) {
                        board_make_null(&board, &undo);
                        move = MOVE_NULL;
                    } else {
                        int kind = move & MOVE_FLAGS;
                        castles += kind == MOVE_CASTLE;
                        en_passants += kind == MOVE_EN_PASSANT;
                        promotions += kind >= MOVE_PROMOTE && kind < MOVE_EN_PASSANT;
                        board_make_move(&board, move, &undo);
                    }
                    moves.push_back(move);
                    undos.push_back(undo);
                }
                if (rng() % 3 != 0) continue;
                nnue_accumulator fresh;
                nnue_refresh(&board, &fresh);
                ASSERT_TRUE(accumulators_equal(nnue_accumulator_of(&board), &fresh))
                    << fen << " walk " << walk << " step " << step;
                ASSERT_EQ(nnue_evaluate(&board), nnue_evaluate_fresh(&board));
                refreshes_checked++;
            }
        }
    }
    EXPECT_GT(castles, 0);
    EXPECT_GT(en_passants, 0);
    EXPECT_GT(promotions, 0);
    EXPECT_GT(refreshes_checked, 1000);
}

// Each way a file can be wrong gives its status, and the network in use is left untouched.
TEST(Nnue, LoaderRejectsDamagedImagesAndKeepsTheNetwork) {
    test_engine_init();
    std::vector<uint8_t> good = read_bytes(TEST_NET);
    // The cases below cut at 40 bytes and write to index 17, so the image must first be known to
    // be long enough.
    ASSERT_GT(good.size(), 1000u);
    struct image_case {
        const char* name;
        std::vector<uint8_t> bytes;
        nnue_load_status status;
    };
    std::vector<image_case> cases;
    cases.push_back({"sound", good, NNUE_OK});
    cases.push_back({"empty", {}, NNUE_TRUNCATED});
    cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 40), NNUE_TRUNCATED});
    cases.push_back({"half the header", std::vector<uint8_t>(good.begin(), good.begin() + 20), NNUE_TRUNCATED});
    cases.push_back({"last byte missing", std::vector<uint8_t>(good.begin(), good.end() - 1), NNUE_TRUNCATED});
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    cases.push_back({"a byte too many", longer, NNUE_BAD_SHAPE});
    std::vector<uint8_t> magic = good;
    magic[0] = 'X';
    cases.push_back({"other magic", magic, NNUE_BAD_MAGIC});
    std::vector<uint8_t> version = good;
    version[8] = 2;
    cases.push_back({"other version", version, NNUE_BAD_MAGIC});
    std::vector<uint8_t> hidden = good;
    // Low byte first: 0 + 2 * 256 = 512.
    hidden[16] = 0;
    hidden[17] = 2;  // 512 sums
    cases.push_back({"other width", hidden, NNUE_BAD_SHAPE});
    std::vector<uint8_t> flipped = good;
    // One flipped bit leaves the length and the header right, so only a check over the contents
    // can notice it.
    flipped[good.size() / 2] ^= 0x10;
    cases.push_back({"a weight changed", flipped, NNUE_DAMAGED});
    std::vector<uint8_t> garbage(good.size(), 0xA5);
    cases.push_back({"noise", garbage, NNUE_BAD_MAGIC});

    static nnue_network net;
    for (const image_case& c : cases) {
        // Every byte is 0x5A, so the 16-bit bias reads 0x5A5A until something writes it. The fill
        // is repeated for each case because the sound image overwrites it.
        memset(&net, 0x5A, sizeof net);
        nnue_load_status status = nnue_parse(c.bytes.data(), c.bytes.size(), &net);
        EXPECT_EQ(status, c.status) << c.name;
        if (c.status != NNUE_OK) {
            EXPECT_EQ(net.feature_bias[0], 0x5A5A) << c.name << ": network touched";
        }
    }

    board_state board;
    board_from_fen(&board, START_FEN);
    int before = nnue_evaluate_fresh(&board);
    EXPECT_EQ(nnue_load_file("/nonexistent/orlax.nnue"), NNUE_MISSING);
    // mkstemp writes the chosen name over the X's, so the path has to be a writable array.
    char path[] = "/tmp/orlax-nnue-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    fwrite(flipped.data(), 1, flipped.size(), f);
    // fclose flushes the bytes and closes fd as well; without it the loader could read an
    // incomplete file.
    fclose(f);
    EXPECT_EQ(nnue_load_file(path), NNUE_DAMAGED);
    remove(path);
    // The same value as before the two failed loads shows that neither replaced the network in
    // use.
    EXPECT_EQ(nnue_evaluate_fresh(&board), before);
}
