// The opening book reader on small book files written by the tests, and on the shipped book.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "book/book.h"
#include "support/engine_fixture.h"

namespace {

const uint64_t START_KEY = 0x463B96181691FC9CULL;

struct book_record {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
};

// square64 of a square text such as "e2".
int square_index(const char* text) { return (text[0] - 'a') + 8 * (text[1] - '1'); }

// The book's 16-bit move field for a four-character move text.
uint16_t book_move(const char* text) { return (uint16_t)((square_index(text) << 6) | square_index(text + 2)); }

// A file path of its own for the running test.
std::string book_path(const std::string& tag) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("orlax_book_") + info->test_suite_name() + "_" + info->name() + "_" + tag +
                       "_" + std::to_string(getpid()) + ".bin";
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return ::testing::TempDir() + name;
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    ASSERT_EQ(fclose(file), 0);
}

void put_big_endian(std::vector<unsigned char>* bytes, uint64_t value, int count) {
    for (int i = count - 1; i >= 0; i--) bytes->push_back((unsigned char)(value >> (8 * i)));
}

// The records in file order; the unused trailing words hold junk to show they are not read.
std::vector<unsigned char> encode_records(const std::vector<book_record>& records) {
    std::vector<unsigned char> bytes;
    for (const book_record& r : records) {
        put_big_endian(&bytes, r.key, 8);
        put_big_endian(&bytes, r.move, 2);
        put_big_endian(&bytes, r.weight, 2);
        put_big_endian(&bytes, 0xDEADBEEF, 4);
    }
    return bytes;
}

// Writes the records and opens the file as the book.
void open_book(const std::string& path, const std::vector<book_record>& records) {
    write_bytes(path, encode_records(records));
    book_open(path.c_str());
    ASSERT_EQ(book_size, (long)records.size());
}

board_state* position(const char* fen) {
    static board_state board;
    test_board(&board, fen);
    return &board;
}

std::string move_text(int move) {
    if (move == 0) return "none";
    char text[6];
    move_format(move, text);
    return text;
}

bool in_legal_list(board_state* board, int move) {
    static move_list list;
    gen_legal(&list, board);
    for (int i = 0; i < list.size; i++) {
        if (list.moves[i] == move) return true;
    }
    return false;
}

}  // namespace

TEST(BookFile, SizeCountsWholeRecordsAndMissingFilesMeanNoBook) {
    board_state* board = position(START_FEN);
    std::vector<unsigned char> one = encode_records({{START_KEY, book_move("e2e4"), 1}});
    struct size_case {
        size_t bytes;
        long records;
    };
    const size_case cases[] = {{0, 0}, {1, 0}, {15, 0}, {16, 1}, {17, 1}, {31, 1}, {32, 2}, {47, 2}};
    for (const size_case& c : cases) {
        std::vector<unsigned char> bytes;
        while (bytes.size() < c.bytes) bytes.push_back(one[bytes.size() % 16]);
        std::string path = book_path(std::to_string(c.bytes));
        write_bytes(path, bytes);
        book_open(path.c_str());
        EXPECT_EQ(book_size, c.records) << c.bytes << " bytes";
        // Every whole record here is the start position's e2e4; a partial one is never read.
        EXPECT_EQ(move_text(book_pick_move(board, false)), c.records ? "e2e4" : "none") << c.bytes << " bytes";
        EXPECT_EQ(move_text(book_pick_move(board, true)), c.records ? "e2e4" : "none") << c.bytes << " bytes";
        book_close();
        EXPECT_EQ(book_size, 0);
        EXPECT_EQ(book_pick_move(board, false), 0);
        remove(path.c_str());
    }

    // A missing name after a working book leaves no book at all, silently.
    std::string path = book_path("good");
    open_book(path, {{START_KEY, book_move("e2e4"), 1}});
    book_open(book_path("missing").c_str());
    EXPECT_EQ(book_size, 0);
    EXPECT_EQ(book_pick_move(board, true), 0);
    EXPECT_EQ(book_pick_move(board, false), 0);
    book_close();
    book_open("");
    EXPECT_EQ(book_size, 0);
    book_close();
    remove(path.c_str());
}

// Every place of the position's records in files of many sizes, with neighbouring keys one
// below and one above: the binary search must land on the first of them and the scan stop at
// the last, including at both ends of the file.
TEST(BookLookup, FindsThePositionAnywhereInTheFile) {
    board_state* board = position(START_FEN);
    std::string path = book_path("sweep");
    for (int block = 1; block <= 3; block++) {
        for (int size = block; size <= 34; size++) {
            for (int first = 0; first + block <= size; first++) {
                std::vector<book_record> records;
                for (int i = 0; i < first; i++) {
                    records.push_back({START_KEY - (uint64_t)(first - i), book_move("a2a3"), 100});
                }
                // Heavier towards the end, so the heaviest is the block's last record.
                const char* moves[3] = {"e2e4", "d2d4", "c2c4"};
                for (int i = 0; i < block; i++) records.push_back({START_KEY, book_move(moves[i]), (uint16_t)(i + 1)});
                for (int i = first + block; i < size; i++) {
                    records.push_back({START_KEY + (uint64_t)(i - first - block + 1), book_move("h2h3"), 100});
                }
                open_book(path, records);
                EXPECT_EQ(move_text(book_pick_move(board, false)), moves[block - 1])
                    << "size " << size << " first " << first << " block " << block;
                int random_move = book_pick_move(board, true);
                std::string text = move_text(random_move);
                EXPECT_TRUE(text == "e2e4" || (block > 1 && text == "d2d4") || (block > 2 && text == "c2c4"))
                    << text << " size " << size << " first " << first << " block " << block;
                book_close();

                // The same file without the position's records: its neighbours must not match.
                records.erase(records.begin() + first, records.begin() + first + block);
                if (!records.empty()) {
                    open_book(path, records);
                    EXPECT_EQ(book_pick_move(board, false), 0) << "size " << size << " first " << first;
                    EXPECT_EQ(book_pick_move(board, true), 0) << "size " << size << " first " << first;
                    book_close();
                }
            }
        }
    }
    remove(path.c_str());
}

TEST(BookLookup, KeysCompareAsUnsignedNumbers) {
    board_state* board = position(START_FEN);
    std::string path = book_path("unsigned");
    // The start key is below 2^63; keys with the top bit set must sort after it.
    open_book(path, {{1, book_move("a2a3"), 1},
                     {START_KEY, book_move("e2e4"), 1},
                     {0x8000000000000000ULL, book_move("h2h3"), 1},
                     {0xFFFFFFFFFFFFFFFFULL, book_move("h2h4"), 1}});
    EXPECT_EQ(move_text(book_pick_move(board, false)), "e2e4");
    book_close();
    remove(path.c_str());
}

TEST(BookChoice, HeaviestAndRandomFollowTheWeights) {
    board_state* board = position(START_FEN);
    const char* moves[4] = {"e2e4", "d2d4", "c2c4", "g1f3"};
    struct weight_case {
        std::vector<uint16_t> weights;
        int heaviest;  // index of the expected move, -1 for none
    };
    const weight_case cases[] = {
        {{0, 0}, -1},         {{0, 5}, 1},          {{5, 0}, 0},        {{1, 3}, 1},
        {{3, 1}, 0},          {{5, 5}, 0},          {{2, 7, 7}, 1},     {{7, 2, 9, 9}, 2},
        {{0}, -1},            {{65535, 65535}, 0},  {{1, 65535}, 1},
    };
    std::string path = book_path("weights");
    srand(12345);
    for (const weight_case& c : cases) {
        std::vector<book_record> records;
        for (size_t i = 0; i < c.weights.size(); i++) records.push_back({START_KEY, book_move(moves[i]), c.weights[i]});
        open_book(path, records);
        std::string label = ::testing::PrintToString(c.weights);
        std::string expected = c.heaviest < 0 ? "none" : moves[c.heaviest];
        EXPECT_EQ(move_text(book_pick_move(board, false)), expected) << label;

        // Random choice: only records of positive weight, and each of them at some point.
        std::vector<int> seen(c.weights.size(), 0);
        int none = 0;
        for (int draw = 0; draw < 400; draw++) {
            std::string text = move_text(book_pick_move(board, true));
            size_t i = 0;
            while (i < c.weights.size() && text != moves[i]) i++;
            if (i == c.weights.size()) {
                ASSERT_EQ(text, "none") << label;
                none++;
            } else {
                seen[i]++;
            }
        }
        long sum = 0;
        for (uint16_t w : c.weights) sum += w;
        for (size_t i = 0; i < c.weights.size(); i++) {
            if (c.weights[i] == 0) {
                EXPECT_EQ(seen[i], 0) << label << " record " << i;
            } else if (c.weights[i] * 20L >= sum) {
                // Any record with a fair share must come up in 400 draws.
                EXPECT_GT(seen[i], 0) << label << " record " << i;
            }
        }
        EXPECT_EQ(none, sum > 0 ? 0 : 400) << label;
        book_close();
    }
    remove(path.c_str());
}

// Each record is drawn in proportion to its weight, also when the weights add up beyond 16 bits.
TEST(BookChoice, RandomChoiceIsProportionalToWeight) {
    board_state* board = position(START_FEN);
    const char* moves[3] = {"e2e4", "d2d4", "c2c4"};
    const std::vector<uint16_t> cases[] = {{1, 3}, {2, 1, 1}, {40000, 40000, 80}, {1, 1, 2}};
    std::string path = book_path("ratio");
    srand(2024);
    for (const std::vector<uint16_t>& weights : cases) {
        std::vector<book_record> records;
        double sum = 0;
        for (size_t i = 0; i < weights.size(); i++) {
            records.push_back({START_KEY, book_move(moves[i]), weights[i]});
            sum += weights[i];
        }
        open_book(path, records);
        const int draws = 8000;
        std::vector<int> counts(weights.size(), 0);
        for (int draw = 0; draw < draws; draw++) {
            std::string text = move_text(book_pick_move(board, true));
            for (size_t i = 0; i < weights.size(); i++) {
                if (text == moves[i]) counts[i]++;
            }
        }
        for (size_t i = 0; i < weights.size(); i++) {
            EXPECT_NEAR((double)counts[i] / draws, weights[i] / sum, 0.025)
                << ::testing::PrintToString(weights) << " record " << i;
        }
        book_close();
    }
    remove(path.c_str());
}

// The move field goes through its text form, so the position decides the special kind.
TEST(BookMoves, TextFormGivesThePositionsMove) {
    const int CASTLE = MOVE_CASTLE, EP = MOVE_EN_PASSANT;
    struct move_case {
        const char* fen;
        uint16_t field;
        int expected;
    };
    const char* castling = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1";
    const char* black_castling = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1";
    const move_case cases[] = {
        {castling, book_move("e1g1"), CASTLE | (4 << 6) | 7},
        {castling, book_move("e1h1"), CASTLE | (4 << 6) | 7},
        {castling, book_move("e1c1"), CASTLE | (4 << 6) | 0},
        {castling, book_move("e1a1"), CASTLE | (4 << 6) | 0},
        {black_castling, book_move("e8g8"), CASTLE | (60 << 6) | 63},
        {black_castling, book_move("e8a8"), CASTLE | (60 << 6) | 56},
        // A Chess960 book writes the king taking its rook.
        {"1r1k3r/pppppppp/8/8/8/8/PPPPPPPP/1R1K3R w HBhb - 0 1", book_move("d1b1"), CASTLE | (3 << 6) | 1},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", book_move("e5f6"), EP | (36 << 6) | 45},
        // Bits 12-15 of the field are not part of the move.
        {START_FEN, (uint16_t)(0xF000 | book_move("e2e4")), (12 << 6) | 28},
        {START_FEN, (uint16_t)(0x4000 | book_move("g1f3")), (6 << 6) | 21},
    };
    std::string path = book_path("moves");
    for (const move_case& c : cases) {
        board_state* board = position(c.fen);
        open_book(path, {{board->key_position, c.field, 10}});
        EXPECT_EQ(book_pick_move(board, false), c.expected) << c.fen << " field " << c.field;
        EXPECT_EQ(book_pick_move(board, true), c.expected) << c.fen << " field " << c.field;
        book_close();
    }
    remove(path.c_str());
}

// Records the position cannot play are skipped silently: the engine searches instead.
TEST(BookMoves, UnplayableRecordsGiveNoMove) {
    struct unplayable_case {
        const char* fen;
        std::vector<std::pair<const char*, uint16_t>> records;  // move text, weight
        bool heaviest_only;
    };
    const unplayable_case cases[] = {
        {START_FEN, {{"e2e5", 10}}, false},
        {START_FEN, {{"e3e4", 10}}, false},  // empty origin
        {START_FEN, {{"e7e5", 10}}, false},  // the opponent's man
        {START_FEN, {{"a1a1", 10}}, false},  // an all-zero move field
        {START_FEN, {{"e1e2", 10}}, false},  // onto an own man
        {"8/4P3/8/8/8/k7/8/K7 w - - 0 1", {{"e7e8", 10}}, false},  // promotion without letter
        {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", {{"e1g1", 10}}, false},  // no castling rights
        {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", {{"e1h1", 10}}, false},
        {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", {{"e1g1", 10}}, false},  // through an attacked square
        {"4k3/8/8/8/8/8/4r3/R3K3 w Q - 0 1", {{"e1c1", 10}}, false},  // out of check
        // The heaviest record is chosen first and only then tested.
        {START_FEN, {{"e2e5", 9}, {"e2e4", 1}}, true},
    };
    std::string path = book_path("unplayable");
    for (const unplayable_case& c : cases) {
        board_state* board = position(c.fen);
        std::vector<book_record> records;
        for (const auto& r : c.records) records.push_back({board->key_position, book_move(r.first), r.second});
        open_book(path, records);
        std::string label = std::string(c.fen) + " " + c.records[0].first;
        EXPECT_EQ(move_text(book_pick_move(board, false)), "none") << label;
        if (!c.heaviest_only) {
            EXPECT_EQ(move_text(book_pick_move(board, true)), "none") << label;
        }
        book_close();
    }
    remove(path.c_str());
}

// Unsorted records, garbage bytes, and random move fields for the real position: lookups must
// stay inside the file and whatever they return must be legal.
TEST(BookDamaged, NeverReturnsAnIllegalMove) {
    const char* fens[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    };
    std::string path = book_path("damaged");
    srand(7);
    static move_list legal;
    int returned = 0;
    for (const char* fen : fens) {
        board_state* board = position(fen);
        gen_legal(&legal, board);
        for (int round = 0; round < 150; round++) {
            bool sorted = round % 2 == 1;
            int count = rand() % 40;
            std::vector<book_record> records;
            for (int i = 0; i < count; i++) {
                book_record r;
                r.key = ((uint64_t)rand() << 40) ^ ((uint64_t)rand() << 20) ^ (uint64_t)rand();
                r.move = (uint16_t)rand();
                r.weight = (uint16_t)(rand() % 4 == 0 ? 0 : rand());
                int kind = rand() % 3;
                if (kind != 0) r.key = board->key_position;
                // Some records carry a playable move so that the legality test is reached both ways.
                if (kind == 2 && legal.size > 0) {
                    int m = legal.moves[rand() % legal.size];
                    r.move = (uint16_t)((move_from64(m) << 6) | move_to64(m));
                }
                records.push_back(r);
            }
            if (sorted) {
                std::stable_sort(records.begin(), records.end(),
                                 [](const book_record& a, const book_record& b) { return a.key < b.key; });
            }
            std::vector<unsigned char> bytes = encode_records(records);
            // Random bytes in place of some records, and a torn record at the end.
            for (size_t i = 0; i < bytes.size(); i++) {
                if (rand() % 50 == 0) bytes[i] = (unsigned char)rand();
            }
            int tail = rand() % 16;
            for (int i = 0; i < tail; i++) bytes.push_back((unsigned char)rand());
            write_bytes(path, bytes);
            book_open(path.c_str());
            ASSERT_EQ(book_size, count);
            for (int draw = 0; draw < 4; draw++) {
                int move = book_pick_move(board, draw != 0);
                if (move == 0) continue;
                returned++;
                EXPECT_TRUE(in_legal_list(board, move)) << fen << " returned " << move_text(move);
            }
            book_close();
        }
    }
    EXPECT_GT(returned, 0);
    remove(path.c_str());
}

TEST(BookDamaged, EndOfFileInsideARecordIsFatal) {
    board_state* board = position(START_FEN);
    std::string path = book_path("shrunk");
    std::vector<book_record> records;
    // Larger than a stream buffer, so that the lookup's reads cannot be served from memory.
    for (int i = 0; i < 4096; i++) records.push_back({START_KEY + i, book_move("e2e4"), 1});
    write_bytes(path, encode_records(records));
    // The file shrinks after the size was taken, so the lookup reads past its end.
    EXPECT_EXIT(
        {
            book_open(path.c_str());
            if (truncate(path.c_str(), 20) != 0) _exit(2);
            book_pick_move(board, true);
        },
        ::testing::ExitedWithCode(1), "read_integer\\(\\): fgetc\\(\\): EOF reached");
    remove(path.c_str());
}

TEST(BookDamaged, AnUnseekableFileIsFatal) {
    // A pipe opens but cannot seek to its end.
    EXPECT_EXIT(
        {
            int ends[2];
            if (pipe(ends) != 0) _exit(2);
            book_open(("/dev/fd/" + std::to_string(ends[0])).c_str());
            _exit(3);
        },
        ::testing::ExitedWithCode(1), "book_open\\(\\): fseek\\(\\): Illegal seek");

}

TEST(BookDamaged, ADirectoryIsNoBook) {
    // A directory opens for reading and may report a size, but it is never read.
    board_state* board = position(START_FEN);
    book_open(::testing::TempDir().c_str());
    EXPECT_EQ(book_size, 0);
    EXPECT_EQ(book_pick_move(board, true), 0);
    book_close();
}

TEST(BookShipped, PerformanceBookAnswersTheOpening) {
    const char* file = ORLAX_SHARED_DIR "/data/performance.bin";
    FILE* probe = fopen(file, "rb");
    if (probe == nullptr) GTEST_SKIP() << file << " is absent";
    fclose(probe);

    static board_state board;
    test_board(&board, START_FEN);
    ASSERT_EQ(board.key_position, START_KEY);
    book_open(file);
    EXPECT_EQ(book_size, 92954);

    std::string heaviest = move_text(book_pick_move(&board, false));
    EXPECT_TRUE(heaviest == "e2e4" || heaviest == "d2d4" || heaviest == "c2c4") << heaviest;
    srand(99);
    for (int draw = 0; draw < 50; draw++) {
        int move = book_pick_move(&board, true);
        ASSERT_NE(move, 0);
        EXPECT_TRUE(in_legal_list(&board, move)) << move_text(move);
    }

    undo_record undo;
    board_make_move(&board, move_parse("e2e4", &board), &undo);
    board_make_move(&board, move_parse("e7e5", &board), &undo);
    int reply = book_pick_move(&board, false);
    EXPECT_NE(reply, 0);
    EXPECT_TRUE(in_legal_list(&board, reply)) << move_text(reply);
    EXPECT_NE(book_pick_move(&board, true), 0);

    // A position far from any opening is not in the book.
    test_board(&board, "8/8/3k4/8/8/3K4/8/7R w - - 0 1");
    EXPECT_EQ(book_pick_move(&board, false), 0);
    EXPECT_EQ(book_pick_move(&board, true), 0);
    book_close();
}

// With a list of allowed moves ("searchmoves"), the draw and the heaviest pick keep to it; a book
// with none of them answers nothing, so the search runs.
TEST(BookChoice, AllowedMovesOnly) {
    board_state* board = position(START_FEN);
    std::string path = book_path("allowed");
    open_book(path, {{START_KEY, book_move("e2e4"), 500},
                     {START_KEY, book_move("d2d4"), 3},
                     {START_KEY, book_move("g1f3"), 1},
                     {START_KEY, book_move("e7e5"), 900}});  // not legal here: never drawn
    auto allowed = [board](std::vector<const char*> texts) {
        move_list list;
        list.size = 0;
        for (const char* text : texts) list.moves[list.size++] = move_parse(text, board);
        return list;
    };
    const struct {
        std::vector<const char*> allowed;
        std::vector<std::string> answers;  // every possible answer, the heaviest first
    } cases[] = {
        {{"d2d4", "g1f3"}, {"d2d4", "g1f3"}},
        {{"g1f3", "a2a3"}, {"g1f3"}},
        {{"a2a3", "b2b4"}, {"none"}},
        {{"e2e4", "d2d4", "g1f3"}, {"e2e4", "d2d4", "g1f3"}},
        {{}, {"none"}},
    };
    srand(777);
    for (const auto& c : cases) {
        move_list list = allowed(c.allowed);
        std::string label = ::testing::PrintToString(c.answers);
        EXPECT_EQ(move_text(book_pick_move(board, false, &list)), c.answers[0]) << label;
        std::vector<std::string> seen;
        for (int draw = 0; draw < 300; draw++) {
            std::string text = move_text(book_pick_move(board, true, &list));
            ASSERT_NE(std::find(c.answers.begin(), c.answers.end(), text), c.answers.end()) << label << " drew " << text;
            if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(text);
        }
        // d2d4 against g1f3 is 3 to 1: both show up in 300 draws.
        if (c.answers.size() == 2) {
            EXPECT_EQ(seen.size(), 2u) << label;
        }
    }
    book_close();
    remove(path.c_str());
}
