// Syzygy tables through the fathom library (Debian's libfathom).
//
// Two things about that library shape this module. Its initialisation function has the
// same name as the Gaviota library's, which the engine also links; the dynamic linker binds
// the name to Gaviota (linked first), so fathom's own is looked up in fathom's object. And it
// maps a table file only at the first probe of that table, without a lock, printing to the
// standard streams when something is wrong: so every file is checked before the library is
// pointed at its directory, and every table is probed once while the tables are loaded,
// with the output silenced, so that the probes of the search only read.
#include "egtb/syzygy.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <tbprobe.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/options.h"
#include "base/paths.h"
#include "base/runtime.h"
#include "board/board.h"
#include "board/keys.h"
#include "egtb/syzygy_files.h"
#include "eval/eval.h"

int syzygy_max_men = 0;

std::vector<std::string> syzygy_load_report;

// Adds a line to the report of the last load.
static void notice(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void notice(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    syzygy_load_report.push_back(text);
}

typedef bool (*fathom_init_call)(const char* path);

// fathom's tb_init, found in fathom's own object (the plain name is Gaviota's).
static fathom_init_call fathom_init() {
    static fathom_init_call call = nullptr;
    if (call != nullptr) return call;
    void* library = dlopen("libfathom.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) {
        Dl_info info;
        if (dladdr((void*)&tb_probe_root_wdl, &info) != 0) library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    }
    if (library != nullptr) call = (fathom_init_call)dlsym(library, "tb_init");
    return call;
}

// Standard output and error sent to /dev/null while the library runs its set-up.
struct silenced_output {
    int saved_out;
    int saved_err;
};

static void silence_output(silenced_output* s) {
    fflush(stdout);
    fflush(stderr);
    s->saved_out = dup(1);
    s->saved_err = dup(2);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
}

static void restore_output(silenced_output* s) {
    fflush(stdout);
    fflush(stderr);
    if (s->saved_out >= 0) {
        dup2(s->saved_out, 1);
        close(s->saved_out);
    }
    if (s->saved_err >= 0) {
        dup2(s->saved_err, 2);
        close(s->saved_err);
    }
}

// The library's view of a position.
struct fathom_position {
    uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
    unsigned ep;
    bool white_to_move;
};

static void position_from_board(const board_state* board, fathom_position* p) {
    *p = fathom_position{};
    p->white = board->men_bits[WHITE];
    p->black = board->men_bits[BLACK];
    p->pawns = board->pawn_bits[WHITE] | board->pawn_bits[BLACK];
    for (int c = 0; c < 2; c++) {
        for (int j = 0; j < board->piece_list_len[c]; j++) {
            int square = board->piece_list[c][j];
            uint64_t bit = 1ULL << square_to_64[square];
            switch (piece_kind[board->cells[square]]) {
                case 1: p->knights |= bit; break;
                case 2: p->bishops |= bit; break;
                case 3: p->rooks |= bit; break;
                case 4: p->queens |= bit; break;
                case 5: p->kings |= bit; break;
                default: break;
            }
        }
    }
    p->ep = board->en_passant_square == 0 ? 0 : (unsigned)square_to_64[board->en_passant_square];
    p->white_to_move = board->side_to_move == WHITE;
}

// A position of the table's material in which no man attacks an enemy man, so that the
// library's probe goes straight to the table itself: the kings on a1 and h8, every other
// man on a file of its own, White's pieces on the first rank and pawns on the second,
// Black's on the eighth and seventh.
static void warm_position(const syzygy_material& m, fathom_position* p) {
    *p = fathom_position{};
    p->white = 1ULL << 0;
    p->black = 1ULL << 63;
    p->kings = p->white | p->black;
    uint64_t* kind_bits[5] = {&p->pawns, &p->knights, &p->bishops, &p->rooks, &p->queens};
    int file = 1;
    for (int side = 0; side < 2; side++) {
        for (int kind = 0; kind < 5; kind++) {
            int rank = side == 0 ? (kind == 0 ? 1 : 0) : (kind == 0 ? 6 : 7);
            for (int n = 0; n < m.counts[side][kind]; n++, file++) {
                uint64_t bit = 1ULL << (rank * 8 + file);
                *kind_bits[kind] |= bit;
                (side == 0 ? p->white : p->black) |= bit;
            }
        }
    }
}

static unsigned probe_wdl(const fathom_position& p) {
    return tb_probe_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, 0, 0, p.ep,
                        p.white_to_move);
}

// What the library was last given.
static bool library_loaded = false;

void syzygy_load() {
    syzygy_load_report.clear();
    std::vector<std::string> directories = split_path(option_get("SyzygyPath"), PATH_COLONS);
    // Nothing is probed until a search reads the new tables' limits.
    syzygy_max_men = 0;
    if (directories.empty() && !library_loaded) return;

    std::string accepted;
    std::set<std::string> wdl, dtz;
    int max_men = 0;
    for (const std::string& d : directories) {
        syzygy_directory_scan scan;
        syzygy_scan_directory(d, &scan);
        if (!scan.exists) {
            notice("%s is not a directory", d.c_str());
            continue;
        }
        if (!scan.damaged.empty()) {
            for (const std::string& problem : scan.damaged) {
                notice("%s/%s", d.c_str(), problem.c_str());
            }
            notice("%s not used: %d damaged table file%s", d.c_str(),
                          (int)scan.damaged.size(), scan.damaged.size() == 1 ? "" : "s");
            continue;
        }
        if (!accepted.empty()) accepted += ":";
        accepted += d;
        wdl.insert(scan.wdl.begin(), scan.wdl.end());
        dtz.insert(scan.dtz.begin(), scan.dtz.end());
        if (scan.max_men > max_men) max_men = scan.max_men;
    }

    fathom_init_call init = fathom_init();
    if (init == nullptr) {
        notice("the probing library cannot be reached");
        return;
    }
    silenced_output quiet;
    silence_output(&quiet);
    // An empty path leaves the library's old table entries behind, and a probe after it
    // crashes; a path where no file can be opened clears them.
    bool ok = init(accepted.empty() ? "/dev/null" : accepted.c_str());
    library_loaded = !accepted.empty();
    if (ok && max_men > 0) {
        for (const std::string& name : wdl) {
            syzygy_material m;
            if (!syzygy_parse_name(name, &m)) continue;
            fathom_position p;
            warm_position(m, &p);
            probe_wdl(p);
            p.white_to_move = false;
            probe_wdl(p);
        }
    }
    restore_output(&quiet);
    if (!ok) {
        notice("the probing library refused the tables");
        return;
    }
    if (directories.empty()) return;
    syzygy_max_men = max_men;

    int dtz_unmatched = 0, dtz_missing = 0;
    for (const std::string& name : dtz) dtz_unmatched += wdl.count(name) == 0;
    for (const std::string& name : wdl) dtz_missing += dtz.count(name) == 0;
    if (wdl.empty()) {
        notice("no tables found%s",
                      dtz.empty() ? "" : " (distance-to-zero files without their win-draw-loss files are not used)");
        return;
    }
    notice("%d table%s of up to %d men (%d WDL, %d DTZ files)", (int)wdl.size(),
                  wdl.size() == 1 ? "" : "s", max_men, (int)wdl.size(), (int)dtz.size());
    if (dtz_missing > 0) {
        notice("no DTZ file for %d table%s: the root uses win-draw-loss there", dtz_missing,
                      dtz_missing == 1 ? "" : "s");
    }
    if (dtz_unmatched > 0) {
        notice("%d DTZ file%s without a WDL file not used", dtz_unmatched,
                      dtz_unmatched == 1 ? "" : "s");
    }
}

bool syzygy_probe_node(const syzygy_search_record* tables, const board_state* board, int* score) {
    fathom_position p;
    position_from_board(board, &p);
    unsigned r = probe_wdl(p);
    if (r == TB_RESULT_FAILED) return false;
    bool rule50 = tables->rule50;
    if (r == TB_WIN || (r == TB_CURSED_WIN && !rule50)) {
        *score = SCORE_TB_WIN;
    } else if (r == TB_LOSS || (r == TB_BLESSED_LOSS && !rule50)) {
        *score = -SCORE_TB_WIN;
    } else {
        *score = eval_draw_value(board);
    }
    return true;
}

// The library's code of a move: to in bits 0-5, from in 6-11, promotion (queen 1 .. knight
// 4) in 12-14.
static unsigned fathom_move(int move) {
    static const unsigned PROMOTES[4] = {TB_PROMOTES_KNIGHT, TB_PROMOTES_BISHOP, TB_PROMOTES_ROOK, TB_PROMOTES_QUEEN};
    unsigned code = (unsigned)(move & 0x0FFF);
    int kind = (move >> 12) & 0xF;  // 8..11: promotion to knight, bishop, rook, queen
    if (kind >= 8 && kind <= 11) code |= PROMOTES[kind - 8] << 12;
    return code;
}

void syzygy_root_filter(syzygy_search_record* tables, board_state* board, move_list* moves) {
    int limit = option_get_clamped("SyzygyProbeLimit");
    tables->probe_men = syzygy_max_men < limit ? syzygy_max_men : limit;
    tables->probe_depth = option_get_clamped("SyzygyProbeDepth");
    tables->rule50 = option_get_flag("Syzygy50MoveRule");
    tables->root_verdict = SYZYGY_NONE;
    tables->root_draw = eval_draw_value(board);
    if (tables->probe_men == 0 || moves->size == 0 || board->castle_rights != 0 ||
        syzygy_men(board) > tables->probe_men) {
        return;
    }

    fathom_position p;
    position_from_board(board, &p);
    static TbRootMoves ranked;
    unsigned rule50 = (unsigned)board->halfmove_clock;
    bool found = tb_probe_root_dtz(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns,
                                   rule50, 0, p.ep, p.white_to_move, board_repeated(board), tables->rule50,
                                   &ranked) != 0;
    if (!found) {
        found = tb_probe_root_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, rule50,
                                  0, p.ep, p.white_to_move, tables->rule50, &ranked) != 0;
    }
    if (!found) return;

    // Every move of the list must be known to the tables, or the filter is not trusted.
    int rank[MOVE_LIST_CAPACITY];
    int best = -1000000;
    for (int i = 0; i < moves->size; i++) {
        unsigned code = fathom_move(moves->moves[i]);
        unsigned j = 0;
        while (j < ranked.size && ranked.moves[j].move != code) j++;
        if (j == ranked.size) return;
        rank[i] = ranked.moves[j].tbRank;
        if (rank[i] > best) best = rank[i];
    }
    int kept = 0;
    for (int i = 0; i < moves->size; i++) {
        if (rank[i] == best) moves->moves[kept++] = moves->moves[i];
    }
    moves->size = kept;
    // Ranks: 1000 a win within the fifty-move rule, 1000 - plies beyond it; losses alike.
    int bound = tables->rule50 ? 900 : 1;
    tables->root_verdict = best >= bound ? SYZYGY_WIN : best <= -bound ? SYZYGY_LOSS : SYZYGY_DRAW;
}

void syzygy_root_score(const syzygy_search_record* tables, int* value, int* bound) {
    int v = *value;
    switch (tables->root_verdict) {
        case SYZYGY_WIN:
            if (v > SCORE_TB_THRESHOLD) return;
            *value = SCORE_TB_WIN - 1;
            break;
        case SYZYGY_LOSS:
            if (v < -SCORE_TB_THRESHOLD) return;
            *value = -(SCORE_TB_WIN - 1);
            break;
        case SYZYGY_DRAW:
            *value = tables->root_draw;
            break;
        default:
            return;
    }
    *bound = BOUND_EXACT;
}
