// The staged move picker: hash move, captures good and bad, killers, quiet moves, the
// evasion lists and the quiescence stages; and the killer and history tables behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/attack.h"
#include "board/board.h"
#include "board/board_checks.h"
#include "board/legal.h"
#include "board/make.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "search/picker.h"
#include "search/quiesce_picker.h"
#include "support/engine_fixture.h"
#include "support/search_fixture.h"

namespace {

// Checks the move picker, its sorts and its killer and history tables against results worked out
// separately. drain and drain_quiescence run a picker until it returns 0 and collect the moves,
// and the tests compare that sequence with the legal move list, with the ordering functions or
// with written-out moves. The tables sit in test_worker().history: picker tests write them
// directly to stage a case, while the History tests call the recording functions and read the
// entries back. Both fixtures call test_search_fresh before each test, and the expected values
// count on the start values it leaves.
std::string text(int move) {
    // Six characters hold the longest text used here, a promotion such as "a7b8n", and its
    // terminating null.
    char t[6];
    move_format(move, false, t);
    return t;
}

std::string texts(const std::vector<int>& moves) {
    std::string s;
    // The blank goes in front of each move except the first, so the result has no trailing blank
    // and can be compared with a literal such as "e4d5 c3d5".
    for (int m : moves) s += (s.empty() ? "" : " ") + text(m);
    return s;
}

// Sorted by move code, not by merit, so that it can be compared element by element with a picker's
// output after sorted().
std::vector<int> legal_moves(board_state* board) {
    move_list list;
    gen_legal(&list, board);
    std::vector<int> moves(list.moves, list.moves + list.size);
    std::sort(moves.begin(), moves.end());
    return moves;
}

// Every move the full-width picker returns, with the history rate it reported for each.
std::vector<int> drain(board_state* board, int height, int hash_move, std::vector<int>* rates = nullptr,
                       int* init_size = nullptr) {
    attack_info checks;
    // The checkers must be found for this position before picker_init, which takes them as input.
    // The record stays alive until the last picker_next call below.
    attack_find_checkers(board, &checks);
    // Being static, the picker still holds whatever the previous run left in it. picker_init has
    // to set everything the run relies on, and two drains cannot be interleaved.
    static move_picker picker;
    picker_init(&picker, &test_worker().history, board, &checks, height, hash_move);
    // Read before the first picker_next call, so it shows what picker_init alone put in the list.
    // The evasion test relies on this.
    if (init_size) *init_size = picker.list.size;
    std::vector<int> moves;
    for (int m = picker_next(&picker); m != 0; m = picker_next(&picker)) {
        moves.push_back(m);
        // The picker keeps one rate, for the move it has just returned, so it is copied before the
        // next call replaces it.
        if (rates) rates->push_back(picker.history_rate);
        // Stops a picker that would never return 0. No legal chess position has 300 moves, so a
        // correct run does not get here.
        if (moves.size() > 300) break;
    }
    EXPECT_EQ(picker_next(&picker), 0) << "an exhausted picker stays exhausted";
    return moves;
}

std::vector<int> drain_quiescence(board_state* board, bool with_checks) {
    attack_info checks;
    attack_find_checkers(board, &checks);
    static qs_picker picker;
    qs_picker_init(&picker, board, &checks, with_checks);
    std::vector<int> moves;
    for (int m = qs_picker_next(&picker); m != 0; m = qs_picker_next(&picker)) {
        moves.push_back(m);
        if (moves.size() > 300) break;
    }
    return moves;
}

// Takes the moves by value, so the caller's vector keeps the picker's order for later order
// checks.
std::vector<int> sorted(std::vector<int> moves) {
    std::sort(moves.begin(), moves.end());
    return moves;
}

// Tells whether the side to move is in check. really_checks depends on that meaning: it asks after
// the move, when the opponent is to move.
bool in_check(const board_state* board) {
    attack_info checks;
    attack_find_checkers(board, &checks);
    return checks.checker_count != 0;
}

// Whether the move leaves the opponent in check, found by playing it.
bool really_checks(board_state* board, int move) {
    undo_record undo;
    board_make_move(board, move, &undo);
    bool check = in_check(board);
    // The board is restored before returning, so callers can go on testing other moves of the same
    // position.
    board_unmake_move(board, move, &undo);
    return check;
}

// Builds a move code from squares and kind bits without looking at any board. That is what the
// tests need for moves that do not fit the position, which mv could not be relied on to parse.
move_code square_move(const char* from, const char* to, int special = 0) { return code_of(from, to, special); }

class Picker : public ::testing::Test {
protected:
    std::unique_ptr<board_state> board{new board_state};
    void SetUp() override { test_search_fresh(); }
    void set(const char* fen) { test_board(board.get(), fen); }
    // Resolves the text against the current board, so set must be called first. "e1g1" becomes a
    // castling move only because the position allows it, and a text that parses to 0 is reported
    // here.
    move_code mv(const char* t) {
        move_code m = move_parse(t, board.get());
        EXPECT_NE(m, 0) << t;
        return m;
    }
    // The picker returned every legal move exactly once.
    void expect_each_legal_once(const std::vector<int>& moves, const std::string& context) {
        // Comparing whole sorted vectors catches a missing move, an extra one and a repeated one
        // alike; comparing sets would hide the repeat.
        EXPECT_EQ(sorted(moves), legal_moves(board.get())) << context << ": " << texts(moves);
    }
};

// Gives White captures on d5 and e5, castling on both sides and many quiet moves without being in
// check, so a single position can exercise several stages.
const char* const RICH = "r3k2r/ppp2ppp/2n1bn2/3pp3/3PP3/2N1BN2/PPP2PPP/R3K2R w KQkq - 0 1";

TEST_F(Picker, LegalHashMoveComesFirstAndOnlyOnce) {
    const struct {
        const char* fen;
        const char* hash;
    } cases[] = {
        {RICH, "a2a3"},                                  // quiet
        {RICH, "d4e5"},                                  // good capture
        {RICH, "c3d5"},                                  // losing capture
        {RICH, "e1g1"},                                  // castling
        {RICH, "e1c1"},                                  // castling queen-side
        {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8n"},   // under-promotion with capture
        {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q"},   // promotion
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6"},   // en passant
        {"r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", "e8g8"},    // Black castles
    };
    for (const auto& c : cases) {
        set(c.fen);
        move_code hash = mv(c.hash);
        // Only a legal hash move has to lead, so a row whose move does not fit its position stops
        // here instead of failing later with a misleading message.
        ASSERT_TRUE(move_is_legal(board.get(), hash)) << c.hash;
        std::vector<int> moves = drain(board.get(), 2, hash);
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(moves[0], hash) << c.hash << ": " << texts(moves);
        // Each hash move also belongs to a later stage, a2a3 to the quiet moves and c3d5 to the
        // losing captures, for example. The full comparison shows that it is not returned a second
        // time there.
        expect_each_legal_once(moves, c.hash);
    }
}

// A hash move from another position that shares the key part is skipped silently, whatever
// rule it breaks.
TEST_F(Picker, UnplayableHashMovesAreSkipped) {
    // White's a2 pawn is blocked by an enemy pawn on a3, c2 by its own knight and f2 by its own
    // pawn, while f3 has already left its starting rank. One position thus covers the different
    // ways a push can fail.
    const char* const PAWNS = "4k3/8/8/8/8/p1N2P2/P1P2P2/4K3 w - - 0 1";
    const struct {
        const char* fen;
        move_code move;
        const char* why;
    } cases[] = {
        {RICH, square_move("d3", "d5"), "empty origin"},
        {RICH, square_move("e6", "d7"), "opponent's man"},
        {RICH, square_move("f3", "h2"), "own man on the target"},
        {RICH, square_move("b2", "b1"), "pawn to the back rank without promotion"},
        {RICH, square_move("a2", "b3"), "pawn diagonal to an empty square"},
        {RICH, square_move("a1", "a3"), "rook through its own pawn"},
        {RICH, square_move("e3", "a7"), "bishop through its own pawn"},
        {RICH, square_move("e3", "e5"), "bishop moving straight"},
        {RICH, square_move("c3", "c5"), "knight moving straight"},
        {RICH, square_move("e1", "g1"), "king two squares without the castling flag"},
        {RICH, square_move("d4", "e5", MOVE_EN_PASSANT), "en passant without an en-passant square"},
        {RICH, square_move("c3", "b1", 0xB000), "promotion of a knight"},
        {RICH, square_move("e8", "g8"), "the opponent's castling"},
        {"r3k2r/ppp2ppp/2n1bn2/3pp3/3PP3/2N1BN2/PPP2PPP/R3K2R w kq - 0 1", square_move("e1", "h1", MOVE_CASTLE),
         "castling without the right"},
        {PAWNS, square_move("a2", "a4"), "double push over a man"},
        {PAWNS, square_move("c2", "c4"), "double push over its own knight"},
        {PAWNS, square_move("f3", "f5"), "double push from the third rank"},
        {PAWNS, square_move("a2", "a3"), "straight push onto a man"},
        {PAWNS, square_move("c2", "d3"), "pawn diagonal to an empty square"},
        {PAWNS, square_move("f2", "f3"), "push onto its own pawn"},
        {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", square_move("e2", "c3"), "pinned knight"},
        {"4k3/8/8/8/8/4n3/8/4K3 w - - 0 1", square_move("e1", "f1"), "king into check"},
    };
    for (const auto& c : cases) {
        set(c.fen);
        // Confirms that the row really breaks a rule; otherwise the check below would expect the
        // wrong list.
        ASSERT_FALSE(move_is_legal(board.get(), c.move)) << c.why;
        // The bad move must neither appear nor cost a legal one. After e1g1 without the castling
        // flag, for instance, the real castling move must still be returned in its own stage.
        std::vector<int> moves = drain(board.get(), 2, c.move);
        expect_each_legal_once(moves, c.why);
    }
}

TEST_F(Picker, KillersComeAfterGoodCapturesAndBeforeOtherQuiets) {
    // Rook takes a pawn that another pawn defends: a losing capture.
    const char* const FEN = "4k3/8/4p3/3p4/8/8/8/3RK3 w - - 0 1";
    set(FEN);
    const int h = 3;

    // A killer that now captures is not a killer: it waits with the losing captures.
    test_worker().history.killers[h][0] = mv("d1d5");
    test_worker().history.killers[h][1] = mv("e1f2");
    std::vector<int> moves = drain(board.get(), h, 0);
    ASSERT_FALSE(moves.empty());
    // There is no hash move and the only capture loses material, so the first move returned is the
    // first killer the picker accepts. Slot 0 holds the capture d1d5 and is passed over, which
    // leaves e1f2 from slot 1.
    EXPECT_EQ(moves.front(), mv("e1f2")) << texts(moves);
    EXPECT_EQ(moves.back(), mv("d1d5")) << texts(moves);
    expect_each_legal_once(moves, "capturing killer");

    // A killer that cannot be played here is skipped; the second still comes first.
    test_worker().history.killers[h][0] = square_move("a1", "a5");
    test_worker().history.killers[h][1] = mv("d1d3");
    moves = drain(board.get(), h, 0);
    EXPECT_EQ(moves.front(), mv("d1d3")) << texts(moves);
    expect_each_legal_once(moves, "unplayable killer");

    // Both killers in their order; the hash move is not repeated as a killer.
    test_worker().history.killers[h][0] = mv("e1f2");
    test_worker().history.killers[h][1] = mv("d1d2");
    moves = drain(board.get(), h, mv("e1f2"));
    // The size is asserted before indexing, because EXPECT checks would carry on and read past a
    // short list.
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves[0], mv("e1f2"));
    EXPECT_EQ(moves[1], mv("d1d2"));
    expect_each_legal_once(moves, "killer equal to the hash move");
    test_worker().history.killers[h][0] = mv("d1d4");
    test_worker().history.killers[h][1] = mv("e1e2");
    moves = drain(board.get(), h, 0);
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves[0], mv("d1d4"));
    EXPECT_EQ(moves[1], mv("e1e2"));

    // Killers belong to their height.
    std::vector<int> next_height = drain(board.get(), h + 1, 0);
    test_worker().history.killers[h][0] = test_worker().history.killers[h][1] = 0;
    EXPECT_EQ(texts(next_height), texts(drain(board.get(), h, 0)));

    // A castling killer is tested as castling; a promotion killer is never a killer.
    set("4k3/P7/8/8/8/8/8/4K2R w K - 0 1");
    // Slot 0 must not make the promotion appear twice: it comes from the capture stage and the
    // killer stage passes it over. Slot 1 then follows, as f1 and g1 are empty and not attacked.
    test_worker().history.killers[h][0] = mv("a7a8q");
    test_worker().history.killers[h][1] = mv("e1g1");
    moves = drain(board.get(), h, 0);
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves[0], mv("a7a8q"));  // as the good capture it is
    EXPECT_EQ(moves[1], mv("e1g1"));
    expect_each_legal_once(moves, "special killers");
}

// Under-promotions and captures that lose material come after every quiet move; a queen
// promotion is good when it captures or when the square is safe.
TEST_F(Picker, LosingCapturesAndUnderPromotionsComeLast) {
    // In the second row c7b8q wins a rook and comes first, but c7c8q lands on a square the b8 rook
    // attacks, so it is deferred along with the under-promotions.
    const struct {
        const char* fen;
        std::vector<const char*> first;  // the good tactical moves, in order
        std::set<std::string> last;      // the deferred ones
    } cases[] = {
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", {"b7b8q"}, {"b7b8n", "b7b8b", "b7b8r"}},
        {"1r2k3/2P5/8/8/8/8/8/4K3 w - - 0 1", {"c7b8q"}, {"c7b8n", "c7b8b", "c7b8r", "c7c8q", "c7c8n", "c7c8b", "c7c8r"}},
        {"4k3/8/4p3/3p4/8/8/8/3RK3 w - - 0 1", {}, {"d1d5"}},
    };
    for (const auto& c : cases) {
        set(c.fen);
        std::vector<int> moves = drain(board.get(), 0, 0);
        expect_each_legal_once(moves, c.fen);
        // Also guards the subtraction below: the sizes are unsigned, so a list shorter than the
        // tail would wrap to a huge index.
        ASSERT_GE(moves.size(), c.first.size() + c.last.size());
        for (size_t i = 0; i < c.first.size(); i++) EXPECT_EQ(text(moves[i]), c.first[i]) << c.fen << ": " << texts(moves);
        size_t tail = moves.size() - c.last.size();
        std::set<std::string> deferred;
        for (size_t i = tail; i < moves.size(); i++) {
            deferred.insert(text(moves[i]));
            // Deferred in the order of the capture stage: by capture order value.
            if (i > tail) {
                EXPECT_LE(capture_order_value(moves[i], board.get()), capture_order_value(moves[i - 1], board.get()));
            }
        }
        EXPECT_EQ(deferred, c.last) << c.fen << ": " << texts(moves);
        // Everything between the good tactical moves and the deferred tail must be quiet. Together
        // with the two checks above this fixes the stage of each move in the list.
        for (size_t i = c.first.size(); i < tail; i++) {
            EXPECT_FALSE(move_is_tactical(moves[i], board.get())) << text(moves[i]);
        }
    }
}

TEST_F(Picker, CaptureOrderValueAndGoodCaptures) {
    const struct {
        const char* fen;
        const char* move;
        // The listed capture values fit 6 x victim + 5 - attacker, counting pawn 0, knight 1,
        // bishop 2, rook 3, queen 4 and king 5. Pawn takes queen is 24 + 5 - 0 = 29 and knight
        // takes rook is 18 + 5 - 1 = 22. Promotions without a capture are negative, from -1 for
        // the queen to -4 for the knight.
        int order;
        // Independent of the order value. Queen takes d6 scores 1 in both rows but is good only
        // when no pawn on e7 defends, and the rook promotion with capture scores 23 yet is not
        // good.
        bool good;
    } cases[] = {
        {"4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", 29, true},     // pawn takes queen
        {"4k3/8/8/4p3/3Q4/8/8/4K3 b - - 0 1", "e5d4", 29, true},     // the same for Black
        {"4k3/4p3/3p4/8/8/8/8/3QK3 w - - 0 1", "d1d6", 1, false},    // queen takes defended pawn
        {"4k3/8/3p4/8/8/8/8/3QK3 w - - 0 1", "d1d6", 1, true},       // queen takes loose pawn
        {"4k3/8/4p3/3p4/8/8/8/3RK3 w - - 0 1", "d1d5", 2, false},    // rook takes defended pawn
        {"4k3/8/8/3r4/8/4N3/8/4K3 w - - 0 1", "e3d5", 22, true},     // knight takes rook
        {"4k3/8/4p3/3n4/8/1B6/8/4K3 w - - 0 1", "b3d5", 9, true},    // bishop takes defended knight
        {"4k3/8/2p5/3b4/8/4N3/8/4K3 w - - 0 1", "e3d5", 16, true},   // knight takes defended bishop
        {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", "e1d2", 0, true},        // king takes pawn
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 5, true},      // en passant
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "d4e3", 5, true},      // en passant for Black
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", -1, true},      // safe queen promotion
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", -4, false},     // knight promotion
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8r", -2, false},     // rook promotion
        {"1r2k3/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7c8q", -1, false},   // queen promotion en prise
        {"1r2k3/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7b8q", 23, true},    // queen promotion with capture
        {"1r2k3/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7b8r", 23, false},   // rook promotion with capture
    };
    for (const auto& c : cases) {
        set(c.fen);
        move_code m = mv(c.move);
        ASSERT_TRUE(move_is_legal(board.get(), m)) << c.move;
        EXPECT_TRUE(move_is_tactical(m, board.get())) << c.move;
        EXPECT_EQ(capture_order_value(m, board.get()), c.order) << c.fen << " " << c.move;
        EXPECT_EQ(capture_is_good(m, board.get()), c.good) << c.fen << " " << c.move;
        // The order value only ranks moves inside their group; the added base puts the good
        // captures and the losing ones in separate groups.
        int expected = c.good ? c.order + ORDER_GOOD_CAPTURE : c.order + ORDER_BAD_CAPTURE;
        EXPECT_EQ(move_order_score(&test_worker().history, m, board.get(), 0, 0, 0), expected) << c.move;
        // The same move passed as the hash move gets the fixed hash score, whatever its value as a
        // capture.
        EXPECT_EQ(move_order_score(&test_worker().history, m, board.get(), m, 0, 0), ORDER_HASH_MOVE) << c.move;
    }
}

TEST_F(Picker, QuietMovesAndTheirOrderScores) {
    set("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    // A castling code names the rook's square as its target, so e1g1 is stored as e1 to h1 with a
    // flag. It must not count as a capture although that square is occupied.
    const char* quiet[] = {"e1g1", "e1c1", "a1a5", "e1d2"};
    for (const char* t : quiet) EXPECT_FALSE(move_is_tactical(mv(t), board.get())) << t;
    EXPECT_TRUE(move_is_tactical(mv("a1a8"), board.get()));
    move_code k1 = mv("a1a5"), k2 = mv("e1d2"), other = mv("h1h4");
    // A distinctive value, so that the score expected for h1h4 below can only come from this
    // entry.
    test_worker().history.history_score[history_index(other, board.get())] = 77;
    EXPECT_EQ(move_order_score(&test_worker().history, k1, board.get(), 0, k1, k2), 4);
    EXPECT_EQ(move_order_score(&test_worker().history, k2, board.get(), 0, k1, k2), 3);
    EXPECT_EQ(move_order_score(&test_worker().history, other, board.get(), 0, k1, k2), 77 + ORDER_QUIET);
    // When a move is both the hash move and the first killer, the hash score wins over the killer
    // score of 4.
    EXPECT_EQ(move_order_score(&test_worker().history, k1, board.get(), k1, k1, k2), ORDER_HASH_MOVE);
}

// In check the whole list is built and sorted at once; its length is the number of legal
// moves, and the hash move leads it.
TEST_F(Picker, EvasionListHoldsExactlyTheLegalMoves) {
    const struct {
        const char* fen;
        // 0 means that no fixed count is given, and only the comparison with the legal move list
        // applies. The mated position relies on that comparison to require an empty list.
        size_t count;
        const char* hash;
    } cases[] = {
        {"3k4/8/8/8/8/8/5PP1/r6K w - - 0 1", 1, ""},             // one reply
        {"4k3/8/8/8/8/5n2/8/4K2r w - - 0 1", 2, ""},             // double check
        {"4k3/8/8/8/1b6/8/8/1R2K1N1 w - - 0 1", 0, "e1f2"},      // captures, blocks and king moves
        {"4k3/8/8/8/1b6/8/8/1R2K1N1 w - - 0 1", 0, "b1b4"},
        {"4k3/8/8/2pP4/1K6/8/8/8 w - c6 0 1", 0, "d5c6"},        // en passant removes the checker
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", 0, ""},  // mated: nothing
    };
    for (const auto& c : cases) {
        set(c.fen);
        ASSERT_TRUE(in_check(board.get())) << c.fen;
        int hash = c.hash[0] ? mv(c.hash) : 0;
        int size = -1;
        std::vector<int> moves = drain(board.get(), 1, hash, nullptr, &size);
        // The size was taken before any move was asked for, so illegal replies must already be
        // gone from the list, not skipped one at a time later.
        EXPECT_EQ((size_t)size, legal_moves(board.get()).size()) << c.fen;
        if (c.count) {
            EXPECT_EQ((size_t)size, c.count) << c.fen;
        }
        expect_each_legal_once(moves, c.fen);
        if (hash) {
            ASSERT_FALSE(moves.empty());
            EXPECT_EQ(moves[0], hash) << c.fen;
        }
    }
}

// Quiescence with checks: winning and equal captures by most valuable victim and least
// valuable attacker, then quiet checks that do not lose material; losing captures never.
TEST_F(Picker, QuiescenceOrdersCapturesThenSafeChecks) {
    set("4k3/1p6/7p/1r1q2p1/Q3P3/2N5/8/6RK w - - 0 1");
    // The h6 pawn defends g5, so the rook would be lost for a pawn. This makes sure the position
    // really offers a losing capture for both lists below to leave out.
    ASSERT_FALSE(capture_is_good(mv("g1g5"), board.get()));
    // The captures have order values 29, 28, 22 and 19: pawn and knight take the queen, then
    // knight and queen take the rook. The quiet check a4a8 follows, as nothing can take the queen
    // on a8.
    std::vector<int> with_checks = drain_quiescence(board.get(), true);
    EXPECT_EQ(texts(with_checks), "e4d5 c3d5 c3b5 a4b5 a4a8");
    std::vector<int> captures = drain_quiescence(board.get(), false);
    EXPECT_EQ(texts(captures), "e4d5 c3d5 c3b5 a4b5");

    // A quiet check onto a defended square is left out.
    set("4k3/8/8/8/8/8/8/5RK1 w - - 0 1");
    // The rook can check from e1 or f8, but on f8 the king takes it for nothing, so only f1e1
    // remains.
    EXPECT_EQ(texts(drain_quiescence(board.get(), true)), "f1e1");
    set("5k2/8/8/8/8/8/8/4K2R w K - 0 1");
    // After castling it is the rook on f1 that checks the king on f8. Looking only at where the
    // king lands would miss this. Other rook checks exist too, hence the search for one move
    // instead of a full comparison.
    std::vector<int> castle = drain_quiescence(board.get(), true);
    EXPECT_NE(std::find(castle.begin(), castle.end(), mv("e1g1")), castle.end()) << texts(castle);
}

// Over many positions reached by random play: the full-width picker returns each legal move
// once, in stage order, with the hash move first and the rates of the quiet stage; the
// quiescence picker returns exactly the evasions, the good captures, and the quiet checks
// that do not lose material.
TEST_F(Picker, RandomPositionsKeepEveryStageRule) {
    // The fixed seed makes each run build the same tables and choices, so a failure can be
    // repeated.
    test_random random = {12345};
    // One entry for each of 12 pieces on 64 squares. The tried counter is at least 1 and success
    // lies between 1 and tried, so the rate computed below has no zero divisor and cannot exceed
    // HISTORY_SCALE.
    for (int i = 0; i < 768; i++) {
        test_worker().history.history_score[i] = (uint16_t)(random_next(&random) % 2000);
        test_worker().history.history_tried[i] = (uint16_t)(1 + random_next(&random) % 400);
        test_worker().history.history_success[i] = (uint16_t)(1 + random_next(&random) % test_worker().history.history_tried[i]);
    }
    // Holds the legal moves of the position visited before. They are well-formed codes that often
    // do not fit the current board, like a stale hash move or killer.
    std::vector<int> previous;
    int positions = 0, hash_tries = 0, killer_hits = 0;
    for (int f = 0; f < WALK_FEN_COUNT; f++) {
        random_walk(WALK_FENS[f], 100 + f, 3, 40, [&](board_state* b) {
            positions++;
            std::vector<int> legal = legal_moves(b);
            std::set<int> legal_set(legal.begin(), legal.end());
            const int h = positions % 8;
            // 0 leaves the hash move empty, 1 takes a legal one, 2 takes one from the previous
            // position and 3 makes up a code.
            int choice = random_next(&random) % 4;
            int hash = 0;
            if (choice == 1 && !legal.empty()) hash = legal[random_next(&random) % legal.size()];
            if (choice == 2 && !previous.empty()) hash = previous[random_next(&random) % previous.size()];
            if (choice == 3) {
                // Any origin and target with one of the move kinds a table entry can hold.
                static const int kinds[7] = {0, MOVE_CASTLE, 0x8000, 0x9000, 0xA000, 0xB000, MOVE_EN_PASSANT};
                hash = (int)(random_next(&random) & 0x0FFF) | kinds[random_next(&random) % 7];
            }
            // Each killer slot is likewise left empty, given a legal move or given one from the
            // previous position. Both slots are rewritten every time, so nothing remains from an
            // earlier visit to this height.
            for (int k = 0; k < 2; k++) {
                int pick = random_next(&random) % 3;
                test_worker().history.killers[h][k] = 0;
                if (pick == 1 && !legal.empty()) test_worker().history.killers[h][k] = (move_code)legal[random_next(&random) % legal.size()];
                if (pick == 2 && !previous.empty()) test_worker().history.killers[h][k] = (move_code)previous[random_next(&random) % previous.size()];
            }
            // history_record_best does not shift when the move is already the first killer, so the
            // same move in both slots is not a setup to test. It would also blur the slot order
            // scored below.
            if (test_worker().history.killers[h][0] == test_worker().history.killers[h][1]) test_worker().history.killers[h][1] = 0;
            const int k1 = test_worker().history.killers[h][0], k2 = test_worker().history.killers[h][1];
            // Looked up in the legal set instead of being derived from the choice, because a stale
            // or made-up code may happen to be legal here.
            bool hash_legal = hash != 0 && legal_set.count(hash) != 0;
            hash_tries += hash_legal;

            std::vector<int> rates;
            std::vector<int> moves = drain(b, h, hash, &rates);
            // A failing ASSERT returns from this callback only, so the remaining checks for the
            // position are skipped but the test function itself goes on.
            ASSERT_EQ(sorted(moves), legal) << "position " << positions << ": " << texts(moves) << " hash " << hash
                                            << " killers " << k1 << " " << k2 << " " << text(k1) << " " << text(k2);
            if (hash_legal) {
                ASSERT_EQ(moves[0], hash);
            }
            bool check = in_check(b);
            // Start values that any first move passes: a category below 0 and a score above those
            // the moves can get.
            int last_category = -1, last_score = 1 << 30;
            for (size_t i = 0; i < moves.size(); i++) {
                int m = moves[i];
                bool tactical = move_is_tactical(m, b);
                // Numbers the stages in the order they must come: 0 hash move, 1 good captures, 2
                // killers, 3 other quiet moves, 4 deferred tactical moves. Along the list the
                // category may not fall, and within one category the score may not rise. The hash
                // move is tested first because it would also fit a later stage.
                int category, score = 0;
                // Evasions are sorted as one list, so they share a category and the complete order
                // score is what must not rise.
                if (check) {
                    category = 0;
                    score = move_order_score(&test_worker().history, m, b, hash, k1, k2);
                } else if (m == hash) {
                    category = 0;
                } else if (tactical && capture_is_good(m, b)) {
                    category = 1;
                    score = capture_order_value(m, b);
                } else if (!tactical && (m == k1 || m == k2)) {
                    category = 2;
                    // Scoring slot 0 above slot 1 turns the required killer order into the same
                    // falling-score check as the other stages.
                    score = m == k1 ? 1 : 0;
                    killer_hits++;
                } else if (!tactical) {
                    category = 3;
                    // The raw history score sets the order here; the success rate is only reported
                    // with the move. Equal scores pass, since the check below allows ties.
                    score = test_worker().history.history_score[history_index(m, b)];
                } else {
                    category = 4;
                    score = capture_order_value(m, b);
                }
                ASSERT_GE(category, last_category) << "position " << positions << ": " << texts(moves);
                if (category == last_category) {
                    ASSERT_LE(score, last_score) << "position " << positions << ": " << texts(moves);
                }
                last_category = category;
                last_score = score;
                int idx = history_index(m, b);
                // Only moves from the quiet stage carry a table rate: 100 successes in 400 tries
                // give 100 x 16384 / 400 = 4096. The hash move, evasions, captures and killers
                // must report the full scale.
                int rate = category == 3 ? test_worker().history.history_success[idx] * HISTORY_SCALE / test_worker().history.history_tried[idx] : HISTORY_SCALE;
                ASSERT_EQ(rates[i], rate) << text(m);
            }

            // Quiescence.
            std::set<int> good_captures, safe_checks;
            for (int m : legal) {
                if (move_is_tactical(m, b)) {
                    if (capture_is_good(m, b)) good_captures.insert(m);
                } else if (really_checks(b, m) && see_exchange(m, b) >= 0) {
                    safe_checks.insert(m);
                }
            }
            std::vector<int> q_checks = drain_quiescence(b, true);
            std::vector<int> q_plain = drain_quiescence(b, false);
            // In check the flag makes no difference: both runs must return every evasion,
            // including captures that lose material.
            if (check) {
                ASSERT_EQ(sorted(q_checks), legal);
                ASSERT_EQ(sorted(q_plain), legal);
                // Captures by their order value first, then the quiet evasions.
                for (size_t i = 1; i < q_plain.size(); i++) {
                    // Quiet evasions get a value far below the lowest capture order value, so the
                    // falling check also forces them behind every capture while leaving their own
                    // order open.
                    int before = move_is_tactical(q_plain[i - 1], b) ? capture_order_value(q_plain[i - 1], b) : -24000;
                    int here = move_is_tactical(q_plain[i], b) ? capture_order_value(q_plain[i], b) : -24000;
                    ASSERT_LE(here, before) << texts(q_plain);
                }
            } else {
                std::set<int> expected = good_captures;
                ASSERT_EQ(std::set<int>(q_plain.begin(), q_plain.end()), expected) << texts(q_plain);
                // A repeated move disappears when the list is turned into a set, so the length is
                // compared as well.
                ASSERT_EQ(q_plain.size(), expected.size());
                expected.insert(safe_checks.begin(), safe_checks.end());
                ASSERT_EQ(std::set<int>(q_checks.begin(), q_checks.end()), expected) << texts(q_checks);
                ASSERT_EQ(q_checks.size(), expected.size());
                for (size_t i = 0; i < q_checks.size(); i++) {
                    // The first good_captures.size() places must hold the captures and the rest
                    // the quiet checks. Only the captures have an order to verify.
                    bool capture_stage = i < good_captures.size();
                    ASSERT_EQ(good_captures.count(q_checks[i]) != 0, capture_stage) << texts(q_checks);
                    if (i > 0 && capture_stage) {
                        ASSERT_LE(capture_order_value(q_checks[i], b), capture_order_value(q_checks[i - 1], b));
                    }
                }
            }
            // Done last, since the choices above must still see the moves of the position before
            // this one.
            previous = legal;
        });
    }
    // Lower bounds on coverage. Without them the test could pass even if the walks ended early or
    // legal hash moves and killers hardly ever came up.
    EXPECT_GT(positions, 500);
    EXPECT_GT(hash_tries, 50);
    EXPECT_GT(killer_hits, 50);
}

// The capture generator scores each move as it lists it, with the capture order value.
TEST_F(Picker, GeneratedCaptureScoresAreTheOrderValues) {
    for (int f = 0; f < WALK_FEN_COUNT; f++) {
        random_walk(WALK_FENS[f], 500 + f, 4, 80, [&](board_state* b) {
            move_list list;
            list.size = 0;
            gen_tactical(&list, b);
            for (int i = 0; i < list.size; i++) {
                // Compared index by index straight after generation and before any sort, so a
                // score stored next to the wrong move shows up.
                ASSERT_EQ(list.scores[i], capture_order_value(list.moves[i], b)) << text_of(list.moves[i]) << " in " << fen_of(b);
            }
        });
    }
}

// Both sorts give the order of a stable sort by descending score: equal scores keep their
// order. The small-score sort is checked across its lane limit (8) and its score range.
TEST(MoveListSort, BothSortsAreStableAndDescending) {
    // The lists of eight and nine entries sit on and just past the lane limit, and -64 and 63 are
    // the ends of the small score range. The last row mixes ties with values that captures and
    // promotions really get.
    std::vector<std::vector<int>> cases = {
        {},
        {7},
        {3, 3},
        {-64, 63},
        {63, -64, 63, -64, 0, 0, 63, -64},
        {1, 2, 3, 4, 5, 6, 7, 8},
        {5, 5, 5, 5, 5, 5, 5, 5, 5},
        {29, -4, 5, 5, 23, -1, 29, 0, 5},
    };
    uint32_t seed = 12345;
    for (int n = 2; n <= 40; n++) {
        for (int round = 0; round < 20; round++) {
            std::vector<int> scores;
            // A spread of 4 gives scores 0 to 3 and therefore many ties, which tests stability. A
            // spread of 128 covers the whole range from -64 to 63.
            int spread = round % 2 == 0 ? 4 : 128;
            for (int i = 0; i < n; i++) {
                seed = seed * 1103515245u + 12345u;
                // The remainder is converted to int before 64 is taken away; in unsigned
                // arithmetic small remainders would wrap instead of going negative.
                scores.push_back((int)((seed >> 16) % spread) - (spread == 4 ? 0 : 64));
            }
            cases.push_back(scores);
        }
    }
    for (const std::vector<int>& scores : cases) {
        std::vector<std::pair<int, int>> expected;
        // The second number marks the original place and equals the move code given to the list
        // below, so moves with equal scores can still be told apart.
        for (size_t i = 0; i < scores.size(); i++) expected.push_back({scores[i], (int)(1000 + i)});
        std::stable_sort(expected.begin(), expected.end(), [](auto a, auto b) { return a.first > b.first; });
        for (int which = 0; which < 2; which++) {
            move_list list;
            list.size = (int)scores.size();
            for (size_t i = 0; i < scores.size(); i++) {
                list.moves[i] = (move_code)(1000 + i);
                list.scores[i] = (int16_t)scores[i];
            }
            // Stale entries past the end must not take part.
            for (size_t i = scores.size(); i < 16; i++) {
                // For a list of three, entries 3 to 15 get the extreme 16-bit scores. A sort that
                // read a full block of eight would pull them to the front or push real moves out.
                // Lists of 16 or more get no filler.
                list.moves[i] = 77;
                list.scores[i] = (int16_t)(i % 2 == 0 ? 32767 : -32768);
            }
            // Sorting happens in place, which is why the list is built afresh for each of the two
            // sorts.
            if (which == 0) move_list_sort(&list); else move_list_sort_small(&list);
            ASSERT_EQ(list.size, (int)scores.size());
            for (size_t i = 0; i < scores.size(); i++) {
                ASSERT_EQ(list.scores[i], expected[i].first) << "sort " << which << " size " << scores.size() << " at " << i;
                ASSERT_EQ(list.moves[i], expected[i].second) << "sort " << which << " size " << scores.size() << " at " << i;
            }
        }
    }
}

// A failed try at a cut node halves the quiet move's rate as the picker reports it.
TEST_F(Picker, FirstFailureAtACutNodeHalvesTheRate) {
    set(START_FEN);
    move_code tried = mv("g1f3"), cut = mv("b1c3");
    const move_code searched[] = {tried};
    history_record_cutoff(&test_worker().history, board.get(), cut, searched, 1);
    int ti = history_index(tried, board.get()), ci = history_index(cut, board.get());
    EXPECT_EQ(test_worker().history.history_tried[ti], 2);
    EXPECT_EQ(test_worker().history.history_success[ti], 1);
    EXPECT_EQ(test_worker().history.history_tried[ci], 2);
    EXPECT_EQ(test_worker().history.history_success[ci], 2);

    std::vector<int> rates;
    std::vector<int> moves = drain(board.get(), 0, 0, &rates);
    for (size_t i = 0; i < moves.size(); i++) {
        if (moves[i] == tried) {
            EXPECT_EQ(rates[i], 8192);
        }
        if (moves[i] == cut) {
            EXPECT_EQ(rates[i], 16384);
        }
    }
}

}  // namespace
