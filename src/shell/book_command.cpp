// "orlax book make" and "orlax book merge": books from PGN games and from other books.
#include "shell/book_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/runtime.h"
#include "board/board.h"
#include "board/fen_check.h"
#include "board/make.h"
#include "board/movegen.h"
#include "board/san.h"
#include "book/book_file.h"
#include "book/book_lookup.h"
#include "book/book_make.h"
#include "book/pgn.h"
#include "shell/engine.h"

namespace {

const char MAKE_USAGE[] =
    "usage: orlax book make OUT.bin FILE.pgn... [--max-ply N] [--min-games N] [--only white|black]\n"
    "                       [--uniform | --weights results|games|uniform] [--verify N] [--quiet]\n";
const char MERGE_USAGE[] = "usage: orlax book merge OUT.bin IN.bin...\n";
const char BOOK_USAGE[] =
    "usage: orlax book make OUT.bin FILE.pgn... [options]\n"
    "       orlax book merge OUT.bin IN.bin...\n"
    "       orlax book show BOOK.bin [FEN | MOVE...]\n";

// In half-moves: 30 plies are fifteen moves by each side.
const int DEFAULT_MAX_PLY = 30;
const int DEFAULT_MIN_GAMES = 1;

// Accepts text only when all of it is one decimal number from lowest to 1000000. "30x" fails
// because strtol stops at the x, and empty text because it does not move at all. A number too
// large for long comes back as the extreme value and fails the range test. On failure *value keeps
// what it had.
bool read_count(const char* text, int lowest, int* value) {
    char* end = nullptr;
    long number = strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < lowest || number > 1000000) return false;
    *value = (int)number;
    return true;
}

// Progress on standard error: a line rewritten in place on a terminal, else one every ten seconds.
struct progress_line {
    bool enabled;
    bool terminal;
    // Time of the last report; it starts at the creation time, so the first unforced line waits a
    // full interval.
    double last;
    // True while a terminal line stands without its newline.
    bool shown;
};

// force skips the waiting time but not the enabled flag, so --quiet silences forced reports too.
void progress_show(progress_line* progress, const char* file, long games, size_t entries, bool force) {
    if (!progress->enabled) return;
    double now = now_real();
    if (!force && now - progress->last < (progress->terminal ? 0.5 : 10.0)) return;
    progress->last = now;
    if (progress->terminal) {
        // The carriage return goes back to the line start and the escape sequence clears what a
        // longer earlier text left behind. No newline is written, which is why shown must be set
        // for progress_end.
        fprintf(stderr, "\rbook make: %s: %ld games, %zu entries\033[K", file, games, entries);
        progress->shown = true;
    } else {
        fprintf(stderr, "book make: %s: %ld games, %zu entries\n", file, games, entries);
    }
}

// Called before any other message to standard error, which would otherwise continue on the
// progress line. A second call does nothing, since shown is already false.
void progress_end(progress_line* progress) {
    if (progress->shown) fputc('\n', stderr);
    progress->shown = false;
}

// "game 12 (White - Black, Event, Date, round 3)" from the tags it has.
std::string game_label(const pgn_game* game) {
    std::string label = "game " + std::to_string(game->number);
    std::string inside;
    const char* white = pgn_tag_value(game, "White");
    const char* black = pgn_tag_value(game, "Black");
    if (white != nullptr || black != nullptr) {
        // One known player is enough for the pair; the missing one is written as "?".
        inside = pgn_text_utf8(white != nullptr ? white : "?") + " - " + pgn_text_utf8(black != nullptr ? black : "?");
    }
    const char* const OTHERS[] = {"Event", "Site", "Date", "Round"};
    for (const char* name : OTHERS) {
        const char* value = pgn_tag_value(game, name);
        // Question marks are PGN's way to write an unknown value, so such tags are left out like
        // absent ones.
        if (value == nullptr || value[0] == '\0' || strcmp(value, "?") == 0 || strcmp(value, "????.??.??") == 0) continue;
        if (!inside.empty()) inside += ", ";
        if (strcmp(name, "Round") == 0) inside += "round ";
        inside += pgn_text_utf8(value);
    }
    if (!inside.empty()) label += " (" + inside + ")";
    return label;
}

// "12. Nf3" or "12... Nf6" for the game's ply (counted from its first move).
std::string move_label(const pgn_game* game, int ply, const std::string& text) {
    int side = WHITE;
    long number = 1;
    const char* fen = pgn_tag_value(game, "FEN");
    if (fen != nullptr) {
        const char* field = strchr(fen, ' ');
        // The letter after the first space of a FEN is the side to move.
        if (field != nullptr && field[1] == 'b') side = BLACK;
        const char* last = strrchr(fen, ' ');
        // The last FEN field is the move number. A FEN cut short after its en passant field ends
        // in "-" or a square, which atol reads as 0, so the number stays 1.
        if (last != nullptr && atol(last + 1) > 0) number = atol(last + 1);
    }
    // Counts half-moves from White's turn in the first numbered move, which relies on WHITE being
    // 0 and BLACK 1. Without a FEN, ply 22 gives 22 steps and "12. ", ply 23 gives "12... ". If
    // Black starts at move 12, ply 0 gives 1 step and "12... ", and ply 1 gives 2 steps and "13.
    // ".
    int steps = ply + side;
    number += steps / 2;
    return std::to_string(number) + (steps % 2 == 0 ? ". " : "... ") + text;
}

// Games kept for --verify: a uniform sample of the games read (reservoir sampling, fixed seed).
struct verify_sample {
    // Number of games to keep; 0 turns sampling off.
    size_t wanted;
    // Must start nonzero: the shifts and XORs of sample_random turn zero into zero for ever.
    uint64_t state;
    std::vector<pgn_game> games;
};

// A xorshift generator: each call advances the state and returns it, so the same seed and the same
// games give the same sample.
uint64_t sample_random(verify_sample* sample) {
    sample->state ^= sample->state << 13;
    sample->state ^= sample->state >> 7;
    sample->state ^= sample->state << 17;
    return sample->state;
}

// games_seen must already include this game, which also keeps the modulo below from dividing by
// zero. The first wanted games fill the sample, and later ones may replace one of them.
void sample_offer(verify_sample* sample, const pgn_game& game, long games_seen) {
    if (sample->wanted == 0) return;
    if (sample->games.size() < sample->wanted) {
        sample->games.push_back(game);
        return;
    }
    // With wanted 10, the 40th game draws a slot from 0 to 39 and enters only below 10, a chance
    // of about one in four. The slot drawn also names the game that makes room.
    uint64_t slot = sample_random(sample) % (uint64_t)games_seen;
    if (slot < sample->wanted) sample->games[(size_t)slot] = game;
}

// Every position of the sampled games, looked up with the engine's reader in the written book:
// the records must be the computed ones (moves and weights, in order), and the engine's
// heaviest choice the move of the first record of the greatest weight. Returns the number of positions that differ.
long verify_book(const char* path, const std::vector<book_entry>& entries, const verify_sample* sample,
                 const book_make_options* options, board_state* board, long* checked) {
    book_open(path);
    long differ = 0;
    *checked = 0;
    std::vector<book_entry> read;
    for (const pgn_game& game : sample->games) {
        const char* fen = pgn_tag_value(&game, "FEN");
        if (fen != nullptr && !fen_is_acceptable(fen)) continue;
        board_from_fen(board, fen != nullptr ? fen : START_FEN);
        // The same ply limit as for counting; later positions were never meant for the book.
        size_t limit = std::min(game.moves.size(), (size_t)options->max_ply);
        for (size_t ply = 0; ply < limit; ply++) {
            san_result result;
            move_code move = move_from_san(board, game.moves[ply].c_str(), &result);
            // Without a readable move the following positions cannot be reached, so the rest of
            // the game is dropped.
            if (move == MOVE_NONE) break;
            uint64_t key = board->key_position;
            // The binary search needs entries sorted by key. All records of the position then
            // follow one another from first.
            auto first = std::lower_bound(entries.begin(), entries.end(), key,
                                          [](const book_entry& entry, uint64_t k) { return entry.key < k; });
            std::vector<book_entry> computed;
            for (auto it = first; it != entries.end() && it->key == key; ++it) computed.push_back(*it);
            book_position_records(key, &read);
            bool same = read.size() == computed.size();
            // Testing same first keeps the loop from indexing computed when the two sizes differ.
            for (size_t i = 0; same && i < read.size(); i++) {
                same = read[i].move == computed[i].move && read[i].weight == computed[i].weight;
            }
            // The first record of the greatest weight, as the engine reads it (a promotion plays nothing).
            int choice = 0;
            int best_weight = 0;
            for (const book_entry& entry : computed) {
                // The strict comparison keeps the earliest of equal weights: 5, 9, 9 chooses the
                // second record. A record of weight 0 is never chosen.
                if (entry.weight > best_weight) {
                    choice = entry.move;
                    best_weight = entry.weight;
                }
            }
            int heaviest = choice != 0 ? book_record_move_in(choice, board, false) : MOVE_NONE;
            if (book_pick_move(board, false) != heaviest) same = false;
            // A position without computed records is not counted as checked, but it is still
            // compared: the book must then give no records and no move for it.
            if (!computed.empty()) (*checked)++;
            if (!same) differ++;
            // Play only goes forward, so the undo record is never used; each game sets up the
            // board anew.
            undo_record undo;
            board_make_move(board, move, &undo);
            board_trim_history(board);
        }
    }
    book_close();
    return differ;
}

struct make_totals {
    // All games read, including those also counted in stopped or skipped.
    long games;
    long stopped;
    long skipped;
    long plies;
};

// Reads one PGN file into the table; false when the file could not be read.
bool make_from_file(const char* path, book_tally_table* table, const book_make_options* options, board_state* board,
                    progress_line* progress, make_totals* totals, verify_sample* sample) {
    pgn_reader reader;
    if (!pgn_open(&reader, path)) {
        progress_end(progress);
        fprintf(stderr, "orlax book make: cannot open %s: %s\n", path, strerror(errno));
        return false;
    }
    reader.move_limit = (size_t)options->max_ply;
    pgn_game game;
    book_game_report report;
    while (pgn_read_game(&reader, &game)) {
        // Fills the report that the totals and messages below use. The game count goes up before
        // sample_offer, which needs the current game included.
        book_count_game(table, &game, options, board, &report);
        totals->games++;
        totals->plies += report.plies;
        sample_offer(sample, game, totals->games);
        if (report.reason != nullptr) {
            progress_end(progress);
            // A report with a reason is one of two cases: the whole game was left out, or its
            // moves up to error_ply count and the label points to the move that ended it.
            if (report.skipped) {
                totals->skipped++;
                fprintf(stderr, "%s:%ld: %s: skipped: %s\n", path, game.first_line, game_label(&game).c_str(),
                        report.reason);
            } else {
                totals->stopped++;
                fprintf(stderr, "%s:%ld: %s: %s %s; its moves before it count, the rest not\n", path, game.first_line,
                        game_label(&game).c_str(), report.reason,
                        move_label(&game, report.error_ply, pgn_text_utf8(report.move)).c_str());
            }
        }
        // Looks at the clock only once in 256 games; progress_show then decides whether enough
        // time has passed.
        if ((totals->games & 255) == 0) progress_show(progress, path, totals->games, table->used, false);
    }
    // Both values are copied before pgn_close gets the reader, so the message reports the read
    // error itself. Games read before the error are already in the table, so the caller must give
    // up the whole run on false.
    bool failed = reader.failed;
    int error_number = reader.error_number;
    pgn_close(&reader);
    if (failed) {
        progress_end(progress);
        fprintf(stderr, "orlax book make: cannot read %s: %s\n", path, strerror(error_number));
        return false;
    }
    return true;
}

// Counts changes of key, so equal keys must stand together: keys 5, 5, 7 make two positions.
size_t count_positions(const std::vector<book_entry>& entries) {
    size_t positions = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        if (i == 0 || entries[i].key != entries[i - 1].key) positions++;
    }
    return positions;
}

// Returns 0 on success, 1 when a file fails or verification finds a difference, and 2 for a wrong
// command line.
int command_make(int argc, char** argv) {
    book_make_options options = {DEFAULT_MAX_PLY, DEFAULT_MIN_GAMES, -1, BOOK_WEIGHT_RESULTS};
    bool quiet = false;
    int verify = 0;
    std::vector<const char*> files;
    for (int i = 3; i < argc; i++) {
        const char* arg = argv[i];
        // An option that needs a value but comes last matches none of its branches and ends in the
        // "unknown or incomplete" message.
        bool has_value = i + 1 < argc;
        if (strcmp(arg, "--max-ply") == 0 && has_value) {
            // The index moves on before the check, so argv[i] in the message is the rejected
            // value, not the option.
            if (!read_count(argv[++i], 0, &options.max_ply)) {
                fprintf(stderr, "orlax book make: --max-ply wants a number of plies, not %s\n", argv[i]);
                return 2;
            }
        } else if (strcmp(arg, "--min-games") == 0 && has_value) {
            if (!read_count(argv[++i], 1, &options.min_games)) {
                fprintf(stderr, "orlax book make: --min-games wants a number from 1, not %s\n", argv[i]);
                return 2;
            }
        } else if (strcmp(arg, "--only") == 0 && has_value) {
            const char* side = argv[++i];
            if (strcmp(side, "white") == 0) {
                options.only = WHITE;
            } else if (strcmp(side, "black") == 0) {
                options.only = BLACK;
            } else {
                fprintf(stderr, "orlax book make: --only wants white or black, not %s\n", side);
                return 2;
            }
        } else if (strcmp(arg, "--uniform") == 0) {
            options.weighting = BOOK_WEIGHT_UNIFORM;
        } else if (strcmp(arg, "--weights") == 0 && has_value) {
            const char* kind = argv[++i];
            if (strcmp(kind, "results") == 0) {
                options.weighting = BOOK_WEIGHT_RESULTS;
            } else if (strcmp(kind, "games") == 0) {
                options.weighting = BOOK_WEIGHT_GAMES;
            } else if (strcmp(kind, "uniform") == 0) {
                options.weighting = BOOK_WEIGHT_UNIFORM;
            } else {
                fprintf(stderr, "orlax book make: --weights wants results, games or uniform, not %s\n", kind);
                return 2;
            }
        } else if (strcmp(arg, "--verify") == 0 && has_value) {
            if (!read_count(argv[++i], 1, &verify)) {
                fprintf(stderr, "orlax book make: --verify wants a number of games, not %s\n", argv[i]);
                return 2;
            }
        } else if (strcmp(arg, "--quiet") == 0) {
            quiet = true;
        } else if (arg[0] == '-' && arg[1] == '-') {
            fprintf(stderr, "orlax book make: unknown or incomplete option %s\n%s", arg, MAKE_USAGE);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    // Options may stand anywhere among the names; the first plain name is the output and at least
    // one input must follow.
    if (files.size() < 2) {
        fputs(MAKE_USAGE, stderr);
        return 2;
    }
    const char* out = files[0];
    // Every input must open before the work starts, and the output's place must take a file.
    for (size_t i = 1; i < files.size(); i++) {
        FILE* probe = fopen(files[i], "rb");
        if (probe == nullptr) {
            fprintf(stderr, "orlax book make: cannot open %s: %s\n", files[i], strerror(errno));
            return 1;
        }
        fclose(probe);
    }
    std::string error;
    book_output output;
    if (!book_output_begin(&output, out, &error)) {
        fprintf(stderr, "orlax book make: %s\n", error.c_str());
        return 1;
    }

    engine_modules_init();
    board_state* board = (board_state*)my_malloc(sizeof(board_state));
    book_tally_table table;
    book_tally_init(&table);
    progress_line progress = {!quiet, isatty(2) != 0, now_real(), false};
    make_totals totals = {0, 0, 0, 0};
    // The fixed seed makes a repeated run over the same files verify the same games.
    verify_sample sample = {(size_t)verify, 0x9E3779B97F4A7C15ULL, {}};
    for (size_t i = 1; i < files.size(); i++) {
        if (!make_from_file(files[i], &table, &options, board, &progress, &totals, &sample)) {
            // The output was begun before reading, so a failed input has to abandon it; no book is
            // made from part of the inputs.
            book_output_abandon(&output);
            free(board);
            return 1;
        }
        progress_show(&progress, files[i], totals.games, table.used, true);
    }
    progress_end(&progress);
    // Taken before book_tally_finish receives the table, so the summary gives the distinct moves
    // counted, which can differ from the entries written.
    size_t distinct = table.used;
    std::vector<book_entry> entries;
    book_tally_finish(&table, &options, &entries);
    if (!book_output_finish(&output, entries, &error)) {
        fprintf(stderr, "orlax book make: %s\n", error.c_str());
        free(board);
        return 1;
    }
    long differ = 0;
    if (verify > 0) {
        long checked = 0;
        // Runs after book_output_finish because it reads the finished file back through its path.
        differ = verify_book(out, entries, &sample, &options, board, &checked);
        fprintf(stderr, "book make: verify: %ld positions of %zu sampled games read back by the engine's reader, %ld differ\n",
                checked, sample.games.size(), differ);
    }
    free(board);
    // The written book stays in place when positions differ; only the exit status and the verify
    // line tell of it.
    if (differ > 0) return 1;
    if (!quiet) {
        fprintf(stderr,
                "book make: %ld games read, %ld stopped at a bad move, %ld skipped; %ld positions counted, "
                "%zu distinct moves; %zu entries of %zu positions written to %s\n",
                totals.games, totals.stopped, totals.skipped, totals.plies, distinct, entries.size(),
                count_positions(entries), out);
    }
    return 0;
}

int command_merge(int argc, char** argv) {
    // The output name is argv[3] and the inputs start at argv[4], so five arguments are the least.
    if (argc < 5) {
        fputs(MERGE_USAGE, stderr);
        return 2;
    }
    const char* out = argv[3];
    std::vector<book_tally> sums;
    std::vector<book_entry> records;
    size_t read = 0;
    for (int i = 4; i < argc; i++) {
        std::string error;
        long trailing = 0;
        if (!book_file_load(argv[i], &records, &trailing, &error)) {
            fprintf(stderr, "orlax book merge: %s\n", error.c_str());
            return 1;
        }
        if (trailing != 0) {
            fprintf(stderr, "orlax book merge: %s: the last %ld bytes make no whole record and are left out\n",
                    argv[i], trailing);
        }
        read += records.size();
        // Each record becomes a tally of one game with its weight as the points, which lets books
        // be summed like counted games.
        for (const book_entry& record : records) sums.push_back(book_tally{record.key, record.weight, 1, record.move});
    }
    // Swapping with an empty vector gives back the memory of the last book, which clear would
    // keep, before the sort and the new entries need room.
    std::vector<book_entry>().swap(records);
    // The same (position, move) of several books: one tally with the weights added.
    std::sort(sums.begin(), sums.end(), [](const book_tally& a, const book_tally& b) {
        return a.key != b.key ? a.key < b.key : a.move < b.move;
    });
    size_t kept = 0;
    for (size_t i = 0; i < sums.size(); i++) {
        // Sorting has put equal pairs side by side, so comparing with the last kept tally is
        // enough. Weights 10 and 30 for one move become a single tally of 40. kept never passes i,
        // so compacting in place overwrites no tally still to be read.
        if (kept > 0 && sums[kept - 1].key == sums[i].key && sums[kept - 1].move == sums[i].move) {
            sums[kept - 1].points += sums[i].points;
        } else {
            sums[kept++] = sums[i];
        }
    }
    sums.resize(kept);
    std::vector<book_entry> entries;
    book_tally_sums_to_entries(&sums, true, &entries);
    std::string error;
    book_output output;
    // The output is begun only after every input has loaded, so a bad input leaves it untouched.
    // The second call runs only if the first succeeded.
    if (!book_output_begin(&output, out, &error) || !book_output_finish(&output, entries, &error)) {
        fprintf(stderr, "orlax book merge: %s\n", error.c_str());
        return 1;
    }
    fprintf(stderr, "book merge: %zu records of %d books; %zu entries of %zu positions written to %s\n", read,
            argc - 4, entries.size(), count_positions(entries), out);
    return 0;
}

}  // namespace

int command_book(int argc, char** argv) {
    // The argument count is tested before argv[2] is read; a missing or unknown subcommand falls
    // through to the usage text and status 2.
    if (argc >= 3 && strcmp(argv[2], "make") == 0) return command_make(argc, argv);
    if (argc >= 3 && strcmp(argv[2], "merge") == 0) return command_merge(argc, argv);
    if (argc >= 3 && strcmp(argv[2], "show") == 0) return command_book_show(argc, argv);
    fputs(BOOK_USAGE, stderr);
    return 2;
}
