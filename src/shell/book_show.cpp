// "orlax book show": a position's book moves as the engine reads them, or a summary of a book.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/board.h"
#include "board/fen_check.h"
#include "board/fen_text.h"
#include "board/make.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/san.h"
#include "book/book.h"
#include "book/book_file.h"
#include "book/book_lookup.h"
#include "shell/book_command.h"
#include "shell/engine.h"

namespace {

// argv[1] and argv[2] hold "book" and "show", so the book is argv[3] and a FEN or the first move
// is argv[4].
const char SHOW_USAGE[] = "usage: orlax book show BOOK.bin [FEN | MOVE...]\n";

// Sets the board from the arguments after the book: a FEN, or moves (coordinate or SAN) from
// the start. False with a message when they do not make a position.
bool position_from_arguments(board_state* board, int argc, char** argv) {
    // Seven slashes separate the eight ranks of a FEN and occur in no move, so their count in the
    // first argument tells the two forms apart.
    if (argc > 4 && std::count(argv[4], argv[4] + strlen(argv[4]), '/') == 7) {
        std::string fen;
        // The FEN's fields are joined again with single spaces, so it may be given as one quoted
        // argument or as several.
        for (int i = 4; i < argc; i++) fen += std::string(i > 4 ? " " : "") + argv[i];
        if (!fen_is_acceptable(fen.c_str())) {
            fprintf(stderr, "orlax book show: not a legal position: %s\n", fen.c_str());
            return false;
        }
        board_from_fen(board, fen.c_str());
        return true;
    }
    board_from_fen(board, START_FEN);
    for (int i = 4; i < argc; i++) {
        move_code move = move_parse(argv[i], board);
        // Coordinate notation is tried first and must also be legal here. Everything else goes to
        // the SAN reader, whose MOVE_NONE is the only failure reported.
        if (move == MOVE_NONE || !move_is_legal(board, move)) {
            san_result result;
            move = move_from_san(board, argv[i], &result);
        }
        if (move == MOVE_NONE) {
            fprintf(stderr, "orlax book show: %s is not a legal move here\n", argv[i]);
            return false;
        }
        undo_record undo;
        // Each move is read against the board left by the moves before it, so the order of the
        // arguments matters. The undo record is dropped because nothing is taken back.
        board_make_move(board, move, &undo);
    }
    return true;
}

// Takes the records for the board's key from the open book, so command_book_show calls this
// between book_open and book_close. The board is only read to turn the records into moves.
void show_position(board_state* board) {
    char fen[FEN_TEXT_SIZE];
    board_to_fen(board, fen);
    std::vector<book_entry> records;
    book_position_records(board->key_position, &records);
    printf("position %s\nkey %016" PRIX64 "\n", fen, board->key_position);
    // The sum is 64 bits wide and serves as the base of the percentages: weights 30 and 10 give
    // 75.0% and 25.0%.
    uint64_t total = 0;
    for (const book_entry& record : records) total += record.weight;
    if (records.empty()) {
        printf("no book moves\n");
        return;
    }
    printf("%zu book move%s, weights adding up to %" PRIu64 "\n", records.size(), records.size() == 1 ? "" : "s",
           total);
    for (const book_entry& record : records) {
        // The record is resolved twice, with promotions allowed and without. A move found only the
        // first time is a promotion, and the note below says so.
        int move = book_record_move_in(record.move, board, true);
        int played = book_record_move_in(record.move, board, false);
        char san[SAN_TEXT_SIZE] = "?";
        char uci[6] = "";
        if (move != MOVE_NONE) {
            move_to_san(board, move, san);
            move_format(move, false, uci);
        } else {
            // With no legal move the squares are shown as stored, three bits each from the bottom:
            // target file, target rank, source file, source rank. For example, 796 = 4 + 3*8 +
            // 4*64 + 1*512 gives e2e4.
            snprintf(uci, sizeof uci, "%c%c%c%c", 'a' + ((record.move >> 6) & 7), '1' + ((record.move >> 9) & 7),
                     'a' + (record.move & 7), '1' + ((record.move >> 3) & 7));
        }
        // When every weight is 0 there is nothing to divide by, and each share prints as 0.0%.
        double share = total > 0 ? 100.0 * record.weight / (double)total : 0.0;
        const char* note = move == MOVE_NONE ? "  (no legal move here)"
                           : played == MOVE_NONE ? "  (a promotion: the engine does not play it from the book)"
                                                 : "";
        printf("  %-8s %-6s weight %5u  %5.1f%%%s\n", san, uci, record.weight, share, note);
    }
}

// Book moves followed from the start: the longest line that repeats no position.
struct line_search {
    const std::vector<book_entry>* entries;
    std::unordered_map<uint64_t, int> depth;  // plies of the longest line from the key; -1 while it is walked
    int limit;
};

// Finds the first entry with the key by binary search and copies the run of equal keys behind it.
// The entries must be sorted by key. A key that is absent leaves the list empty.
void records_of(const std::vector<book_entry>& entries, uint64_t key, std::vector<book_entry>* out) {
    out->clear();
    auto first = std::lower_bound(entries.begin(), entries.end(), key,
                                  [](const book_entry& entry, uint64_t k) { return entry.key < k; });
    for (auto it = first; it != entries.end() && it->key == key; ++it) out->push_back(*it);
}

// Depth-first walk with a memo per position key. It returns the plies that can still be played
// from the board and hands the board back unchanged.
int longest_from(line_search* search, board_state* board, int height) {
    auto known = search->depth.find(board->key_position);
    // A finished position returns its stored length. One still being walked holds -1 and counts as
    // 0, which stops a line that comes back to itself from recursing without end.
    if (known != search->depth.end()) return std::max(known->second, 0);
    if (height >= search->limit) return 0;
    search->depth[board->key_position] = -1;
    // Each level needs a list of its own, since the recursion below runs while this one is being
    // iterated.
    std::vector<book_entry> records;
    records_of(*search->entries, board->key_position, &records);
    int best = 0;
    for (const book_entry& record : records) {
        // Promotions are left out here, as they are when the engine plays from the book.
        int move = book_record_move_in(record.move, board, false);
        if (move == MOVE_NONE) continue;
        undo_record undo;
        board_make_move(board, move, &undo);
        best = std::max(best, 1 + longest_from(search, board, height + 1));
        board_unmake_move(board, move, &undo);
    }
    // The moves are all taken back by now, so the key is the one marked -1 above. It is looked up
    // again because insertions deeper down may have rehashed the map and made an iterator invalid.
    search->depth[board->key_position] = best;
    return best;
}

// First measures the line with longest_from, then walks it again from the start, using the stored
// depths to pick the moves.
std::string deepest_line(const std::vector<book_entry>& entries, int* plies) {
    board_state* board = new board_state;
    board_from_fen(board, START_FEN);
    line_search search{&entries, {}, HEIGHT_LIMIT - 1};
    *plies = longest_from(&search, board, 0);
    std::string line;
    std::vector<book_entry> records;
    for (int ply = 0; ply < *plies; ply++) {
        records_of(entries, board->key_position, &records);
        // Plies that must remain after this move: for a line of 3 plies the wanted values are 2, 1
        // and 0.
        int want = *plies - ply - 1;
        int chosen = MOVE_NONE;
        for (const book_entry& record : records) {
            int move = book_record_move_in(record.move, board, false);
            if (move == MOVE_NONE) continue;
            undo_record undo;
            board_make_move(board, move, &undo);
            auto next = search.depth.find(board->key_position);
            // The first record whose position has enough depth left is taken, so among equally
            // long lines the order of the records decides.
            bool fits = next != search.depth.end() && next->second >= want;
            board_unmake_move(board, move, &undo);
            if (fits) {
                chosen = move;
                break;
            }
        }
        if (chosen == MOVE_NONE) break;
        char san[SAN_TEXT_SIZE];
        move_to_san(board, chosen, san);
        // White's plies are the even ones and carry the move number: ply 0 gives "1. ", ply 2
        // gives "2. ".
        if (ply % 2 == 0) line += std::to_string(ply / 2 + 1) + ". ";
        line += std::string(san) + " ";
        undo_record undo;
        board_make_move(board, chosen, &undo);
    }
    delete board;
    // Each move was added with a space behind it, and the last one goes.
    if (!line.empty()) line.pop_back();
    return line;
}

bool show_summary(const char* path) {
    std::vector<book_entry> entries;
    long trailing = 0;
    std::string error;
    if (!book_file_load(path, &entries, &trailing, &error)) {
        fprintf(stderr, "orlax book show: %s\n", error.c_str());
        return false;
    }
    size_t positions = 0, zero = 0;
    bool sorted = true;
    for (size_t i = 0; i < entries.size(); i++) {
        // A position is counted wherever the key differs from the entry before: keys 5, 5, 9 make
        // two positions.
        if (i == 0 || entries[i].key != entries[i - 1].key) positions++;
        if (i > 0 && entries[i].key < entries[i - 1].key) sorted = false;
        if (entries[i].weight == 0) zero++;
    }
    printf("book %s\n%zu entries, %zu positions", path, entries.size(), positions);
    if (zero > 0) printf(", %zu entries of weight 0", zero);
    printf("\n");
    if (trailing != 0) printf("the last %ld bytes make no whole record and are not read\n", trailing);
    if (!sorted) {
        printf("not sorted by key: the engine finds only some of its positions\n");
        // deepest_line looks entries up by binary search, so they are put in order first. Only
        // this copy in memory changes, not the file.
        std::sort(entries.begin(), entries.end(),
                  [](const book_entry& a, const book_entry& b) { return a.key < b.key; });
    }
    int plies = 0;
    std::string line = deepest_line(entries, &plies);
    printf("deepest line from the start: %d plies%s%s\n", plies, plies > 0 ? ": " : "", line.c_str());
    return true;
}

}  // namespace

int command_book_show(int argc, char** argv) {
    if (argc < 4) {
        fputs(SHOW_USAGE, stderr);
        return 2;
    }
    const char* path = argv[3];
    // The book is opened once just to report the system's reason for a failure before the engine
    // is set up.
    FILE* probe = fopen(path, "rb");
    if (probe == nullptr) {
        fprintf(stderr, "orlax book show: cannot open %s: %s\n", path, strerror(errno));
        return 1;
    }
    fclose(probe);
    // Comes before the first board is set up or a move is read.
    engine_modules_init();
    board_state* board = new board_state;
    if (!position_from_arguments(board, argc, argv)) {
        delete board;
        return 2;
    }
    // The summary is shown only when no position was asked for. The start position's moves follow
    // it in that case.
    if (argc == 4 && !show_summary(path)) {
        delete board;
        return 1;
    }
    book_open(path);
    if (!book_is_open()) {
        fprintf(stderr, "orlax book show: cannot read %s\n", path);
        delete board;
        return 1;
    }
    show_position(board);
    book_close();
    delete board;
    return 0;
}
