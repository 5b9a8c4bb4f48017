// Tablebase probes from the engine's side: set-up from the options, eligibility, and scores
// checked against the Gaviota library's own answers.
#include <gtb-probe.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/options.h"
#include "egtb/egtb.h"
#include "eval/eval.h"
#include "support/engine_fixture.h"

namespace {

const char* const TABLE_DIR = "/usr/share/gaviotatb/gtb4";

bool have_tables() {
    struct stat info;
    return stat((std::string(TABLE_DIR) + "/kqk.gtb.cp4").c_str(), &info) == 0;
}

void use_path(const std::string& path) {
    test_engine_init();
    option_assign("NalimovPath", path.c_str());
    egtb_apply_path();
}

void use_cache(const char* megabytes) {
    option_assign("NalimovCache", megabytes);
    egtb_apply_cache();
}

size_t library_cache_size() {
    TB_STATS stats;
    tbstats_get(&stats);
    return stats.dtm_cachesize;
}

// Probes the position given by FEN; false when not found.
bool probe_fen(const char* fen, int* score) {
    static board_state board;
    test_board(&board, fen);
    return egtb_probe_position(&board, score);
}

class EgtbProbe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(have_tables()) << "no tables in " << TABLE_DIR << " (tools/setup.sh installs them)";
        use_path(TABLE_DIR);
    }
    void TearDown() override {
        use_cache("4");
        use_path("<empty>");
    }
};

// Squares are 0..63 (a1 = 0) in this file.
int file_of(int s) { return s & 7; }
int rank_of(int s) { return s >> 3; }

// True when the man (FEN letter) on from attacks to; blocker is the only square that can block.
bool man_attacks(char letter, int from, int to, int blocker) {
    int df = file_of(to) - file_of(from), dr = rank_of(to) - rank_of(from);
    switch (letter) {
        case 'K': case 'k': return from != to && std::abs(df) <= 1 && std::abs(dr) <= 1;
        case 'N': case 'n': return std::abs(df * dr) == 2;
        case 'P': return std::abs(df) == 1 && dr == 1;
        case 'p': return std::abs(df) == 1 && dr == -1;
        default: break;
    }
    bool straight = df == 0 || dr == 0, diagonal = std::abs(df) == std::abs(dr);
    bool moves_straight = letter == 'Q' || letter == 'q' || letter == 'R' || letter == 'r';
    bool moves_diagonal = letter == 'Q' || letter == 'q' || letter == 'B' || letter == 'b';
    if (from == to || !((straight && moves_straight) || (diagonal && moves_diagonal))) return false;
    int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
    for (int s = from + sf + 8 * sr; s != to; s += sf + 8 * sr) {
        if (s == blocker) return false;
    }
    return true;
}

struct three_men {
    int strong_king, weak_king, piece;
    char letter;  // FEN letter of the piece, upper case when White has it
    int side_to_move;
};

// Legal when the kings are apart and the side not to move is not in check.
bool legal(const three_men& p) {
    if (man_attacks('K', p.strong_king, p.weak_king, -1)) return false;
    bool strong_white = p.letter < 'a';
    bool strong_to_move = (p.side_to_move == WHITE) == strong_white;
    return !(strong_to_move && man_attacks(p.letter, p.piece, p.weak_king, p.strong_king));
}

std::string fen_of(const three_men& p) {
    bool strong_white = p.letter < 'a';
    char grid[64];
    for (char& c : grid) c = '.';
    grid[p.strong_king] = strong_white ? 'K' : 'k';
    grid[p.weak_king] = strong_white ? 'k' : 'K';
    grid[p.piece] = p.letter;
    std::string fen;
    for (int r = 7; r >= 0; r--) {
        int empty = 0;
        for (int f = 0; f < 8; f++) {
            char c = grid[r * 8 + f];
            if (c == '.') {
                empty++;
                continue;
            }
            if (empty > 0) fen += char('0' + empty);
            empty = 0;
            fen += c;
        }
        if (empty > 0) fen += char('0' + empty);
        if (r > 0) fen += '/';
    }
    return fen + (p.side_to_move == WHITE ? " w - - 0 1" : " b - - 0 1");
}

// The library's answer for the real position turned into a score for the side to move.
bool library_score(const three_men& p, const board_state* board, int* score) {
    bool strong_white = p.letter < 'a';
    const char* kinds = "pnbrq";
    unsigned char piece = (unsigned char)(tb_PAWN + (strchr(kinds, tolower(p.letter)) - kinds));
    unsigned strong_sq[] = {(unsigned)p.strong_king, (unsigned)p.piece, tb_NOSQUARE};
    unsigned char strong_pc[] = {tb_KING, piece, tb_NOPIECE};
    unsigned weak_sq[] = {(unsigned)p.weak_king, tb_NOSQUARE};
    unsigned char weak_pc[] = {tb_KING, tb_NOPIECE};
    unsigned info = 0, plies = 0;
    int ok = strong_white ? tb_probe_hard(p.side_to_move, tb_NOSQUARE, tb_NOCASTLE, strong_sq, weak_sq, strong_pc,
                                          weak_pc, &info, &plies)
                          : tb_probe_hard(p.side_to_move, tb_NOSQUARE, tb_NOCASTLE, weak_sq, strong_sq, weak_pc,
                                          strong_pc, &info, &plies);
    if (!ok) return false;
    if (info == tb_DRAW) {
        *score = eval_draw_value(board);
        return true;
    }
    if (info != tb_WMATE && info != tb_BMATE) return false;
    bool mover_wins = (info == tb_WMATE) == (p.side_to_move == WHITE);
    *score = mover_wins ? SCORE_MATE - (int)plies : (int)plies - SCORE_MATE;
    return true;
}

}  // namespace

TEST_F(EgtbProbe, AgreesWithTheLibraryOnRandomThreeManPositions) {
    EXPECT_EQ(egtb_max_men, 3);
    static board_state board;
    std::mt19937 random(20240611);
    for (char kind : std::string("QRBNP")) {
        int wins = 0, losses = 0;
        for (int colour = 0; colour < 2; colour++) {
            char letter = colour == WHITE ? kind : (char)tolower(kind);
            for (int side = 0; side < 2; side++) {
                for (int n = 0; n < 1500;) {
                    three_men p;
                    p.strong_king = (int)(random() % 64);
                    p.weak_king = (int)(random() % 64);
                    p.piece = kind == 'P' ? 8 + (int)(random() % 48) : (int)(random() % 64);
                    p.letter = letter;
                    p.side_to_move = side;
                    if (p.strong_king == p.weak_king || p.piece == p.strong_king || p.piece == p.weak_king) continue;
                    if (!legal(p)) continue;
                    n++;
                    std::string fen = fen_of(p);
                    test_board(&board, fen.c_str());
                    int expected = 0, score = 0;
                    ASSERT_TRUE(library_score(p, &board, &expected)) << fen;
                    ASSERT_TRUE(egtb_probe_position(&board, &score)) << fen;
                    ASSERT_EQ(score, expected) << fen;
                    wins += score > SCORE_MATE_THRESHOLD;
                    losses += score < -SCORE_MATE_THRESHOLD;
                }
            }
        }
        // A lone minor piece never wins; the others win and lose for both colours.
        bool minor = kind == 'B' || kind == 'N';
        EXPECT_EQ(wins > 0, !minor) << kind;
        EXPECT_EQ(losses > 0, !minor) << kind;
    }
}

TEST_F(EgtbProbe, KnownPositionsGiveExactMateScores) {
    struct known {
        const char* fen;
        int score;
    };
    const known cases[] = {
        {"k7/7Q/1K6/8/8/8/8/8 w - - 0 1", 29999},    // Qb7 mates at once
        {"k7/7Q/1K6/8/8/8/8/8 b - - 0 1", -29998},   // Kb8, then mate
        {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", -30000},  // already mated
        {"8/8/8/8/8/1k6/7q/K7 b - - 0 1", 29999},    // the same with Black's queen
        {"8/8/8/8/8/1k6/7q/K7 w - - 0 1", -29998},
        {"4k3/8/8/8/8/8/r7/4K3 b - - 0 1", 29981},   // Black's rook mates in 19 plies
        {"4k3/8/8/8/8/8/r7/4K3 w - - 0 1", -29978},  // White is mated in 22 plies
        {"8/8/4k3/8/8/8/R7/4K3 w - - 0 1", 29973},
    };
    for (const known& c : cases) {
        int score = 0;
        EXPECT_TRUE(probe_fen(c.fen, &score)) << c.fen;
        EXPECT_EQ(score, c.score) << c.fen;
    }
}

TEST_F(EgtbProbe, DrawsGiveTheDrawValue) {
    const char* const draws[] = {
        "k7/8/8/8/8/8/P7/K7 w - - 0 1",      // rook pawn, defender in the corner
        "8/4k3/8/8/8/8/4P3/4K3 b - - 0 1",   // defender in front of the pawn
        "8/8/8/8/8/2k5/2p5/2K5 w - - 0 1",   // stalemate, Black's pawn
        "8/8/3k4/8/8/3B4/8/3K4 w - - 0 1",
    };
    static board_state board;
    for (const char* fen : draws) {
        int score = 1;
        test_board(&board, fen);
        EXPECT_TRUE(egtb_probe_position(&board, &score)) << fen;
        EXPECT_EQ(score, 0) << fen;
        EXPECT_EQ(score, eval_draw_value(&board)) << fen;
    }
}

TEST_F(EgtbProbe, PositionsOutsideTheTablesAreNotFound) {
    const char* const outside[] = {
        "4k3/8/8/8/8/8/8/R2QK3 w - - 0 1",   // four men, only three-man tables
        "4k3/8/8/8/8/8/8/4K3 w - - 0 1",     // bare kings have no table
        "4k3/8/8/8/8/8/PPPP4/4K3 w - - 0 1", // five men on one side
    };
    int saved = egtb_max_men;
    // Even if larger tables were installed, five men on one side are never probed.
    egtb_max_men = 6;
    for (const char* fen : outside) {
        int score = 12345;
        EXPECT_FALSE(probe_fen(fen, &score)) << fen;
        EXPECT_EQ(score, 12345) << fen;
    }
    egtb_max_men = saved;
}

TEST_F(EgtbProbe, CacheSizeIsReplacedAndHeldToOneToThousandTwentyFourMegabytes) {
    const struct {
        const char* option;
        size_t megabytes;
    } cases[] = {{"16", 16}, {"0", 1}, {"-5", 1}, {"junk", 1}, {"1024", 1024}, {"2048", 1024}, {"99999999999", 1024}};
    // White Ke1 and Q somewhere on the second rank against Kc5: a new position for each cache.
    const int queen_squares[] = {8, 9, 11, 12, 14, 15, 11};
    static board_state board;
    // The path was set with the default "NalimovCache" of 4.
    EXPECT_EQ(library_cache_size(), (size_t)4 << 20);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        use_cache(cases[i].option);
        EXPECT_EQ(library_cache_size(), cases[i].megabytes << 20) << cases[i].option;
        three_men p = {4, 34, queen_squares[i], 'Q', WHITE};
        std::string fen = fen_of(p);
        test_board(&board, fen.c_str());
        int expected = 0, score = 0;
        ASSERT_TRUE(library_score(p, &board, &expected)) << fen;
        EXPECT_TRUE(egtb_probe_position(&board, &score)) << fen;
        EXPECT_EQ(score, expected) << fen;
        EXPECT_GT(score, SCORE_MATE_THRESHOLD) << fen;
    }
}

// Not in the sanitizer build: the address sanitizer's reserved memory defeats the
// address-space limit.
#if !defined(__SANITIZE_ADDRESS__)
// Leaves room for the process as it is, but not for a 1024 MB cache, then asks for one.
static void ask_for_cache_beyond_memory() {
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1) exit(2);
    fclose(statm);
    rlim_t room = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + ((rlim_t)256 << 20);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = room;
    if (setrlimit(RLIMIT_AS, &limit) != 0) exit(2);
    use_cache("1024");
    exit(0);
}

TEST_F(EgtbProbe, ACacheTheLibraryCannotHaveIsFatal) {
    EXPECT_EXIT(ask_for_cache_beyond_memory(), ::testing::ExitedWithCode(1),
                "^tb_cache_alloc\\(\\): FTbSetCacheSize\\(\\) failed\n$");
}
#endif

TEST_F(EgtbProbe, DirectoryListsAcceptSemicolonsAndColons) {
    const std::string tables = TABLE_DIR;
    const std::string paths[] = {
        "/no/such/dir:" + tables,
        tables + ";/no/such/dir",
        " " + tables + " ; <empty>",
        "<empty>:" + tables + ":",
    };
    for (const std::string& path : paths) {
        use_path(path);
        EXPECT_EQ(egtb_max_men, 3) << path;
        int score = 0;
        EXPECT_TRUE(probe_fen("k7/7Q/1K6/8/8/8/8/8 w - - 0 1", &score)) << path;
        EXPECT_EQ(score, 29999) << path;
    }
}

TEST_F(EgtbProbe, OnlyTheTablesOfTheCommonestCompressionAreUsed) {
    // A directory (with a ':' in its name) holding KQK and KRK in one compression and KPK in
    // another: the library reads one compression, the one most tables have.
    char base[] = "/tmp/egtb_test_XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    std::string dir = std::string(base) + "/sets:a";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const char* const links[][2] = {{"gtb1/kqk.gtb.cp1", "kqk.gtb.cp1"},
                                    {"gtb1/krk.gtb.cp1", "krk.gtb.cp1"},
                                    {"gtb4/kpk.gtb.cp4", "kpk.gtb.cp4"}};
    for (const auto& l : links) {
        std::string target = std::string("/usr/share/gaviotatb/") + l[0];
        ASSERT_EQ(symlink(target.c_str(), (dir + "/" + l[1]).c_str()), 0);
    }
    use_path(dir);
    EXPECT_EQ(egtb_max_men, 3);
    int score = 0;
    EXPECT_TRUE(probe_fen("8/8/8/2k5/8/8/3Q4/4K3 w - - 0 1", &score));
    EXPECT_EQ(score, 29989);
    EXPECT_TRUE(probe_fen("8/8/4k3/8/8/8/R7/4K3 w - - 0 1", &score));
    EXPECT_EQ(score, 29973);
    EXPECT_FALSE(probe_fen("4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", &score));
    EXPECT_FALSE(probe_fen("8/8/3k4/8/8/3B4/8/3K4 w - - 0 1", &score));
    for (const auto& l : links) unlink((dir + "/" + l[1]).c_str());
    rmdir(dir.c_str());
    rmdir(base);
}

// Needs no tables; with tables installed it also shows that a new path forgets the old ones.
TEST(EgtbSetup, PathsWithoutTablesLeaveNothingInitialised) {
    const char* const paths[] = {"<empty>", "", "/no/such/dir", "/usr/share/gaviotatb", ";:;"};
    for (const char* path : paths) {
        if (have_tables()) {
            use_path(TABLE_DIR);
            ASSERT_EQ(egtb_max_men, 3);
        }
        use_path(path);
        EXPECT_EQ(egtb_max_men, 0) << path;
        EXPECT_FALSE(tb_is_initialized()) << path;
        EXPECT_FALSE(tbcache_is_on()) << path;
        use_cache("8");
        EXPECT_FALSE(tbcache_is_on()) << path;
        int score = 0;
        EXPECT_FALSE(probe_fen("k7/7Q/1K6/8/8/8/8/8 w - - 0 1", &score)) << path;
        use_cache("4");
    }
    use_path("<empty>");
}
