// The tablebase probing layer over the Gaviota library.
//
// Tables: every material signature of three to five men has a fixed number, 1..145, whatever
// files are installed. A table is named as the library names its file: "k", the first side's
// pieces in the order q r b n p, "k", the second side's pieces. The first side is the one with
// more men, or with equally many the one whose strongest differing piece is stronger (kqkr,
// kbkn, kqkp); a signature seen the other way round is the same table with the colours
// exchanged. One file holds both sides to move.
//
// Positions cross this layer as a packed index: the squares of the table's men in a fixed
// order, 6 bits each (at most 30 bits), and the en-passant square in bits 32..38, all in the
// table's own orientation (ranks mirrored when the colours were exchanged). Each table has
// its own index calculation because the index itself does not say which men it holds.
//
// The library probes only with its cache in place, keeps cached results across a change of
// directories and does not recover from a cache it refused, so every initialisation tears the
// library down completely and the cache is always installed before the first probe.
#include "egtb/gaviota.h"

#include <dirent.h>
#include <gtb-probe.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/paths.h"

// Kind numbers of the square arrays: pawn 1 .. queen 5, king 6; slot kind * 4 + n.
static const int KIT_KING = 6;
// Material-count order within a side: pawns, knights, bishops, rooks, queens.
static const int KIT_KINDS = 5;
static const int KIT_SIDE_SETS = 56;  // piece sets of at most three men on one side
static const int KIT_SCHEMES = 5;

struct kit_table {
    int count[2][KIT_KINDS];  // first side, second side
    int men;
    int name_length;
    char name[8];
};

struct kit_catalogue {
    kit_table tables[GAVIOTA_TABLE_COUNT + 1];
    int side_count[KIT_SIDE_SETS][KIT_KINDS];
    int side_size[KIT_SIDE_SETS];
    // Per-side code p + 4n + 16b + 64r + 256q to its piece set, -1 beyond three men.
    int side_set[1024];
    // Signed table number of (White's set, Black's set).
    int number[KIT_SIDE_SETS][KIT_SIDE_SETS];
    int table_count;
};

// True when set a is at least as strong as set b of the same size: compared piece by piece
// from the strongest down.
static constexpr bool side_not_weaker(const kit_catalogue& c, int a, int b) {
    int ia = KIT_KINDS - 1, ib = KIT_KINDS - 1;
    int na = c.side_count[a][ia], nb = c.side_count[b][ib];
    for (int step = 0; step < c.side_size[a]; step++) {
        while (na == 0) na = c.side_count[a][--ia];
        while (nb == 0) nb = c.side_count[b][--ib];
        if (ia != ib) return ia > ib;
        na--;
        nb--;
    }
    return true;
}

// Every piece set, every table with its name and the lookup from material to table number.
static constexpr kit_catalogue build_catalogue() {
    kit_catalogue c{};
    for (int code = 0; code < 1024; code++) c.side_set[code] = -1;
    int sets = 0;
    for (int size = 0; size <= 3; size++) {
        for (int q = size; q >= 0; q--) {
            for (int r = size - q; r >= 0; r--) {
                for (int b = size - q - r; b >= 0; b--) {
                    for (int n = size - q - r - b; n >= 0; n--) {
                        int p = size - q - r - b - n;
                        int counts[KIT_KINDS] = {p, n, b, r, q};
                        int code = 0;
                        for (int k = 0; k < KIT_KINDS; k++) {
                            c.side_count[sets][k] = counts[k];
                            code += counts[k] << (2 * k);
                        }
                        c.side_size[sets] = size;
                        c.side_set[code] = sets;
                        sets++;
                    }
                }
            }
        }
    }
    const char letters[KIT_KINDS] = {'p', 'n', 'b', 'r', 'q'};
    int tables = 0;
    for (int total = 1; total <= 3; total++) {
        for (int a = 0; a < sets; a++) {
            for (int b = 0; b < sets; b++) {
                if (c.side_size[a] + c.side_size[b] != total) continue;
                if (c.side_size[a] < c.side_size[b]) continue;
                if (c.side_size[a] == c.side_size[b] && !side_not_weaker(c, a, b)) continue;
                tables++;
                c.number[a][b] = tables;
                if (a != b) c.number[b][a] = -tables;
                kit_table& t = c.tables[tables];
                t.men = 2 + total;
                int length = 0;
                for (int s = 0; s < 2; s++) {
                    int set = s == 0 ? a : b;
                    t.name[length++] = 'k';
                    for (int k = KIT_KINDS - 1; k >= 0; k--) {
                        t.count[s][k] = c.side_count[set][k];
                        for (int i = 0; i < t.count[s][k]; i++) t.name[length++] = letters[k];
                    }
                }
                t.name[length] = '\0';
                t.name_length = length;
            }
        }
    }
    c.table_count = tables;
    return c;
}

static constexpr kit_catalogue CATALOGUE = build_catalogue();
static_assert(CATALOGUE.table_count == GAVIOTA_TABLE_COUNT, "tables of three to five men");

// The packed index of the position seen in the table's orientation.
static uint64_t pack_position(const kit_table& table, const int* first, const int* second, int ep, bool exchanged) {
    int flip = exchanged ? 56 : 0;
    uint64_t index = 0;
    int shift = 0;
    for (int s = 0; s < 2; s++) {
        const int* squares = s == 0 ? first : second;
        index |= (uint64_t)(squares[KIT_KING * 4] ^ flip) << shift;
        shift += 6;
        for (int k = KIT_KINDS - 1; k >= 0; k--) {
            for (int n = 0; n < table.count[s][k]; n++) {
                index |= (uint64_t)(squares[(k + 1) * 4 + n] ^ flip) << shift;
                shift += 6;
            }
        }
    }
    if (ep != 64) ep ^= flip;
    return index | (uint64_t)ep << 32;
}

// The index calculation of table T.
template <int T>
static uint64_t index_of_table(const int* first, const int* second, int ep, bool exchanged) {
    return pack_position(CATALOGUE.tables[T], first, second, ep, exchanged);
}

// One calculation per table number, 0 included so that the array is indexed by the number.
template <int... T>
static constexpr std::array<egtb_index_calc, sizeof...(T)> make_index_calcs(std::integer_sequence<int, T...>) {
    return {{&index_of_table<T>...}};
}

static constexpr std::array<egtb_index_calc, GAVIOTA_TABLE_COUNT + 1> INDEX_CALCS =
    make_index_calcs(std::make_integer_sequence<int, GAVIOTA_TABLE_COUNT + 1>());

// File extensions by the library's compression scheme number.
static const char* const SCHEME_EXTENSIONS[KIT_SCHEMES] = {".gtb", ".gtb.cp1", ".gtb.cp2", ".gtb.cp3", ".gtb.cp4"};
// Which scheme wins a tie in the number of tables found: the library's recommended one first.
static const int SCHEME_PREFERENCE[KIT_SCHEMES] = {4, 3, 2, 1, 0};

struct kit_state {
    bool library_on;
    bool cache_on;
    const char** library_paths;
    std::vector<std::string> directories;  // the texts behind library_paths, kept while it lives
    bool present[GAVIOTA_TABLE_COUNT + 1];
};

static kit_state kit;

// Releases everything the library holds; afterwards no table is known.
static void kit_shutdown() {
    if (kit.cache_on) tbcache_done();
    if (kit.library_on) tb_done();
    if (kit.library_paths != nullptr) tbpaths_done(kit.library_paths);
    kit.cache_on = false;
    kit.library_on = false;
    kit.library_paths = nullptr;
    kit.directories.clear();
    for (bool& p : kit.present) p = false;
}

// Marks found[scheme][table] for every table file in the directory; a directory that cannot
// be read holds nothing.
static void scan_directory(const std::string& name, bool found[KIT_SCHEMES][GAVIOTA_TABLE_COUNT + 1]) {
    DIR* dir = opendir(name.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        const char* file = entry->d_name;
        const char* dot = strchr(file, '.');
        if (dot == nullptr || file[0] != 'k') continue;
        size_t length = (size_t)(dot - file);
        for (int t = 1; t <= GAVIOTA_TABLE_COUNT; t++) {
            const kit_table& table = CATALOGUE.tables[t];
            if ((size_t)table.name_length != length || strncmp(file, table.name, length) != 0) continue;
            for (int s = 0; s < KIT_SCHEMES; s++) {
                if (strcmp(dot, SCHEME_EXTENSIONS[s]) == 0) found[s][t] = true;
            }
            break;
        }
    }
    closedir(dir);
}

int gaviota_init(const char* path) {
    kit_shutdown();
    std::vector<std::string> directories = split_path(path, PATH_SEMICOLONS_OR_COLONS);
    if (directories.empty()) return 0;

    static bool found[KIT_SCHEMES][GAVIOTA_TABLE_COUNT + 1];
    memset(found, 0, sizeof found);
    for (const std::string& d : directories) scan_directory(d, found);
    // The library reads one compression scheme at a time: take the one with the most tables.
    int scheme = -1, best = 0;
    for (int s : SCHEME_PREFERENCE) {
        int count = 0;
        for (int t = 1; t <= GAVIOTA_TABLE_COUNT; t++) count += found[s][t];
        if (count > best) {
            best = count;
            scheme = s;
        }
    }
    if (scheme < 0) return 0;

    kit.directories = directories;
    kit.library_paths = tbpaths_init();
    for (const std::string& d : kit.directories) kit.library_paths = tbpaths_add(kit.library_paths, d.c_str());
    // Verbosity 0: the library's report comes back as text, which is not wanted.
    tb_init(0, scheme, kit.library_paths);
    kit.library_on = true;
    int max_men = 0;
    for (int t = 1; t <= GAVIOTA_TABLE_COUNT; t++) {
        kit.present[t] = found[scheme][t];
        if (kit.present[t] && CATALOGUE.tables[t].men > max_men) max_men = CATALOGUE.tables[t].men;
    }
    return max_men;
}

int FTbSetCacheSize(void*, size_t size) {
    if (!kit.library_on) return 0;
    // All of the cache goes to the distance-to-mate results; win-draw-loss probes are not used.
    if (kit.cache_on) {
        tbcache_restart(size, 0);
    } else {
        tbcache_init(size, 0);
    }
    // The library reports success even when it could not allocate; its state tells the truth.
    kit.cache_on = tbcache_is_on() != 0;
    return kit.cache_on ? 1 : 0;
}

int gaviota_find_table(const int* counts) {
    int sets[2];
    for (int s = 0; s < 2; s++) {
        int code = 0;
        for (int k = 0; k < KIT_KINDS; k++) {
            int n = counts[s * KIT_KINDS + k];
            if (n < 0 || n > 3) return 0;
            code += n << (2 * k);
        }
        sets[s] = CATALOGUE.side_set[code];
        if (sets[s] < 0) return 0;
    }
    return CATALOGUE.number[sets[0]][sets[1]];
}

bool gaviota_table_present(int table, int side) {
    if (table < 1 || table > GAVIOTA_TABLE_COUNT || side < 0 || side > 1) return false;
    return kit.present[table];
}

egtb_index_calc gaviota_index(int table, int) {
    if (table < 1 || table > GAVIOTA_TABLE_COUNT) return nullptr;
    return INDEX_CALCS[table];
}

static std::mutex probe_lock;

int gaviota_probe(int table, int side, uint64_t index) {
    if (!gaviota_table_present(table, side) || !kit.cache_on) return GAVIOTA_UNKNOWN;
    const kit_table& t = CATALOGUE.tables[table];
    unsigned squares[2][6];
    unsigned char pieces[2][6];
    static const unsigned char LIBRARY_PIECE[KIT_KINDS] = {tb_PAWN, tb_KNIGHT, tb_BISHOP, tb_ROOK, tb_QUEEN};
    int shift = 0;
    for (int s = 0; s < 2; s++) {
        int m = 0;
        squares[s][m] = (unsigned)(index >> shift) & 63;
        pieces[s][m++] = tb_KING;
        shift += 6;
        for (int k = KIT_KINDS - 1; k >= 0; k--) {
            for (int n = 0; n < t.count[s][k]; n++) {
                squares[s][m] = (unsigned)(index >> shift) & 63;
                pieces[s][m++] = LIBRARY_PIECE[k];
                shift += 6;
            }
        }
        squares[s][m] = tb_NOSQUARE;
        pieces[s][m] = tb_NOPIECE;
    }
    unsigned ep = (unsigned)(index >> 32) & 127;
    unsigned info = tb_UNKNOWN, plies = 0;
    // The library says nothing of probes from several threads at once (its cache and file
    // handles are shared state), so search threads probe one at a time.
    probe_lock.lock();
    int found = tb_probe_hard(side == 0 ? tb_WHITE_TO_MOVE : tb_BLACK_TO_MOVE, ep >= 64 ? (unsigned)tb_NOSQUARE : ep,
                              tb_NOCASTLE, squares[0], squares[1], pieces[0], pieces[1], &info, &plies);
    probe_lock.unlock();
    if (!found) return GAVIOTA_UNKNOWN;
    // The library gives the winner and the plies to mate from this position.
    if (info == tb_DRAW) return 0;
    if (info != tb_WMATE && info != tb_BMATE) return GAVIOTA_UNKNOWN;
    bool mover_wins = (info == tb_WMATE) == (side == 0);
    if (!mover_wins) return -32766 + (int)(plies / 2);
    // The side to move cannot have mated already; such an answer would read as beyond mate.
    if (plies == 0) return GAVIOTA_UNKNOWN;
    return 32767 - (int)((plies + 1) / 2);
}

int gaviota_table_count() {
    int count = 0;
    for (int t = 1; t <= GAVIOTA_TABLE_COUNT; t++) count += kit.present[t];
    return count;
}

const char* gaviota_table_name(int table) {
    if (table < 1 || table > GAVIOTA_TABLE_COUNT) return "";
    return CATALOGUE.tables[table].name;
}
