// Checks on Syzygy table files. The probing library maps a file and then trusts the offsets
// its header gives: a file cut short, or one holding another table, makes it read outside
// the mapping or stop the process on an assertion. So every file is looked at first: its
// size, its magic number, the material its header describes, and the size the header's
// layout needs (the headers are walked the way the tables are laid out: per sub-table a
// compressed-data header, then all sparse indexes, all block-length lists and the data
// blocks, each aligned to 64 bytes).
#include "egtb/syzygy_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

static const char PIECE_LETTERS[] = "PNBRQ";
static const unsigned char MAGIC[2][4] = {{0x71, 0xE8, 0x23, 0x5D}, {0xD7, 0x66, 0x0C, 0xA5}};
static const char* const SUFFIXES[2] = {".rtbw", ".rtbz"};

// Header flags byte: bit 0 the file holds a table for each side to move, bit 1 pawns.
static const int FLAG_SPLIT = 1;
static const int FLAG_PAWNS = 2;
// Tables with pawns hold one sub-table per pawn file a..d, each with its own piece order.
static const int PAWN_FILES = 4;
// Every complete file is padded to 64 bytes and ends with a 16-byte checksum.
static const long FILE_ALIGN = 64;
static const long FILE_TAIL = 16;

bool syzygy_parse_name(const std::string& name, syzygy_material* material) {
    memset(material, 0, sizeof *material);
    size_t v = name.find('v');
    if (v == std::string::npos) return false;
    for (int side = 0; side < 2; side++) {
        std::string part = side == 0 ? name.substr(0, v) : name.substr(v + 1);
        if (part.empty() || part[0] != 'K') return false;
        int previous = 5;
        for (size_t i = 1; i < part.size(); i++) {
            const char* at = strchr(PIECE_LETTERS, part[i]);
            if (at == nullptr) return false;
            int kind = (int)(at - PIECE_LETTERS);
            // The library names pieces strongest first; another order is no file it opens.
            if (kind > previous) return false;
            previous = kind;
            material->counts[side][kind]++;
            material->men++;
        }
        material->men++;
    }
    material->pawns = material->counts[0][0] + material->counts[1][0] > 0;
    return material->men >= 3 && material->men <= SYZYGY_MEN_LIMIT;
}

// The piece codes of the header (white pawn 1 .. king 6, black 9 .. 14; the first side of
// the name is White), sorted.
static std::vector<int> expected_codes(const syzygy_material& material) {
    std::vector<int> codes;
    for (int side = 0; side < 2; side++) {
        codes.push_back(6 + 8 * side);
        for (int kind = 0; kind < 5; kind++) {
            for (int n = 0; n < material.counts[side][kind]; n++) codes.push_back(kind + 1 + 8 * side);
        }
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

// True when the n piece bytes hold the expected codes in one nibble (shift 0 or 4).
static bool pieces_match(const unsigned char* bytes, int n, int shift, const std::vector<int>& expected) {
    std::vector<int> codes;
    for (int i = 0; i < n; i++) codes.push_back((bytes[i] >> shift) & 0x0F);
    std::sort(codes.begin(), codes.end());
    return codes == expected;
}

// The file's bytes from its start, read as far as the layout walk needs them.
struct table_reader {
    int fd;
    uint64_t size;
    std::vector<unsigned char> bytes;
};

// True when bytes [0, end) are in the buffer (false beyond the end of the file).
static bool reader_need(table_reader* r, uint64_t end) {
    if (end > r->size) return false;
    if (end <= r->bytes.size()) return true;
    uint64_t want = std::max<uint64_t>(end, std::min<uint64_t>(r->size, 2 * r->bytes.size() + 4096));
    size_t have = r->bytes.size();
    r->bytes.resize((size_t)want);
    while (have < want) {
        ssize_t got = pread(r->fd, r->bytes.data() + have, (size_t)(want - have), (off_t)have);
        if (got <= 0) return false;
        have += (size_t)got;
    }
    return true;
}

static uint64_t binomial(uint64_t n, int k) {
    if (k < 0 || (uint64_t)k > n) return 0;
    uint64_t result = 1;
    for (int i = 1; i <= k; i++) result = result * (n - (uint64_t)i + 1) / (uint64_t)i;
    return result;
}

// The squares (a1 = 0) of ranks 2..7 of the files a..d, and the number each square has in
// the tables' ordering of leading-pawn squares.
static const int FILE_SQUARES[24] = {8, 16, 24, 32, 40, 48, 9, 17, 25, 33, 41, 49,
                                     10, 18, 26, 34, 42, 50, 11, 19, 27, 35, 43, 51};
static const int PAWN_TWIST[64] = {0,  0,  0,  0,  0,  0,  0,  0,  47, 35, 23, 11, 10, 22, 34, 46, 45, 33, 21, 9, 8,  20,
                                   32, 44, 43, 31, 19, 7,  6,  18, 30, 42, 41, 29, 17, 5,  4,  16, 28, 40, 39, 27, 15, 3,
                                   2,  14, 26, 38, 37, 25, 13, 1,  0,  12, 24, 36, 0,  0,  0,  0,  0,  0,  0,  0};

// The placements of the leading pawns (the side with fewer pawns) when the first of them
// stands on the given file.
static uint64_t leading_pawn_factor(int pawns, int file) {
    uint64_t sum = 0;
    for (int j = 6 * file; j < 6 * file + 6; j++) sum += pawns == 1 ? 1 : binomial((uint64_t)PAWN_TWIST[FILE_SQUARES[j]], pawns - 1);
    return sum;
}

// Group sizes of the men in the header's order: the first group is the kings (and a third
// unique man when there is one) or the pawns, then runs of equal men.
static void group_sizes(const int* pieces, int n, int first, int second, int* norm) {
    for (int i = 0; i < n; i++) norm[i] = 0;
    norm[0] = first;
    if (second > 0) norm[first] = second;
    for (int i = first + second; i < n; i += norm[i]) {
        for (int j = i; j < n && pieces[j] == pieces[i]; j++) norm[i]++;
    }
}

// The number of positions a sub-table indexes.
static uint64_t index_size(const int* pieces, int n, int order, int order2, bool pawns, int file) {
    int norm[SYZYGY_MEN_LIMIT];
    if (!pawns) {
        int unique = 0;
        for (int i = 0; i < n; i++) {
            int same = 0;
            for (int j = 0; j < n; j++) same += pieces[j] == pieces[i];
            unique += same == 1;
        }
        bool three_unique = unique >= 3;
        group_sizes(pieces, n, three_unique ? 3 : 2, 0, norm);
        uint64_t f = 1;
        int free_squares = 64 - norm[0];
        for (int i = norm[0], k = 0; i < n || k == order; k++) {
            if (k == order) {
                f *= three_unique ? 31332 : 462;
            } else {
                f *= binomial((uint64_t)free_squares, norm[i]);
                free_squares -= norm[i];
                i += norm[i];
            }
            if (k > SYZYGY_MEN_LIMIT) return 0;
        }
        return f;
    }
    int leading = 0, other = 0;
    for (int i = 0; i < n; i++) {
        leading += pieces[i] == pieces[0];
        other += (pieces[i] & 7) == 1 && pieces[i] != pieces[0];
    }
    group_sizes(pieces, n, leading, other, norm);
    int i = norm[0] + (order2 < 0x0F ? norm[norm[0]] : 0);
    int free_squares = 64 - i;
    uint64_t f = 1;
    for (int k = 0; i < n || k == order || k == order2; k++) {
        if (k == order) {
            f *= leading_pawn_factor(norm[0], file);
        } else if (k == order2) {
            f *= binomial((uint64_t)(48 - norm[0]), norm[norm[0]]);
        } else {
            f *= binomial((uint64_t)free_squares, norm[i]);
            free_squares -= norm[i];
            i += norm[i];
        }
        if (k > SYZYGY_MEN_LIMIT) return 0;
    }
    return f;
}

struct sub_table_sizes {
    uint64_t index, lengths, data;
    int flags;
};

// One compressed sub-table header at *at: what follows it in the file.
static bool read_pairs_header(table_reader* r, uint64_t* at, uint64_t positions, sub_table_sizes* out) {
    uint64_t p = *at;
    if (!reader_need(r, p + 2)) return false;
    const unsigned char* d = r->bytes.data() + p;
    out->flags = d[0];
    out->index = out->lengths = out->data = 0;
    if (d[0] & 0x80) {  // a single value, no data
        *at = p + 2;
        return true;
    }
    if (!reader_need(r, p + 10)) return false;
    d = r->bytes.data() + p;
    int block_bits = d[1], index_bits = d[2];
    uint64_t real_blocks = (uint64_t)d[4] | (uint64_t)d[5] << 8 | (uint64_t)d[6] << 16 | (uint64_t)d[7] << 24;
    uint64_t blocks = real_blocks + d[3];
    int lengths = d[8] - d[9] + 1;
    // Beyond these no table is laid out (and the sizes below would overflow).
    if (block_bits > 24 || index_bits > 48 || lengths <= 0) return false;
    if (!reader_need(r, p + 12 + 2 * (uint64_t)lengths)) return false;
    d = r->bytes.data() + p;
    uint64_t symbols = (uint64_t)d[10 + 2 * lengths] | (uint64_t)d[11 + 2 * lengths] << 8;
    *at = p + 12 + 2 * (uint64_t)lengths + 3 * symbols + (symbols & 1);
    out->index = 6 * ((positions + (1ULL << index_bits) - 1) >> index_bits);
    out->lengths = 2 * blocks;
    out->data = real_blocks << block_bits;
    return true;
}

// The size a complete file with this header has (0 when the header itself does not fit):
// the headers, the distance maps of DTZ files, the sparse indexes, the block lengths, each
// sub-table's data aligned to 64 bytes, padding to 64 and the 16-byte checksum.
static uint64_t complete_size(table_reader* r, const syzygy_material& m, int kind) {
    int n = m.men;
    int files = m.pawns ? PAWN_FILES : 1;
    int orders = m.counts[0][0] > 0 && m.counts[1][0] > 0 ? 2 : 1;
    const unsigned char* d = r->bytes.data();
    bool split = kind == SYZYGY_WDL && (d[4] & FLAG_SPLIT) != 0;
    int sides = split ? 2 : 1;
    uint64_t positions[PAWN_FILES][2];
    uint64_t p = 5;
    for (int f = 0; f < files; f++, p += n + orders) {
        for (int s = 0; s < sides; s++) {
            int shift = 4 * s;
            int pieces[SYZYGY_MEN_LIMIT];
            for (int i = 0; i < n; i++) pieces[i] = (d[p + orders + i] >> shift) & 0x0F;
            int order = (d[p] >> shift) & 0x0F;
            int order2 = orders == 2 ? (d[p + 1] >> shift) & 0x0F : 0x0F;
            positions[f][s] = index_size(pieces, n, order, order2, m.pawns, f);
            if (positions[f][s] == 0) return 0;
        }
    }
    p += p & 1;
    sub_table_sizes sub[PAWN_FILES][2];
    for (int f = 0; f < files; f++) {
        for (int s = 0; s < sides; s++) {
            if (!read_pairs_header(r, &p, positions[f][s], &sub[f][s])) return 0;
        }
    }
    if (kind == SYZYGY_DTZ) {
        bool maps = false;
        for (int f = 0; f < files; f++) {
            int flags = sub[f][0].flags;
            if (!(flags & 2)) continue;
            maps = true;
            // Maps of 16-bit entries (the largest tables): their layout is not walked, so the
            // size found is a lower bound.
            if (flags & 16) continue;
            for (int i = 0; i < 4; i++) {
                if (!reader_need(r, p + 1)) return 0;
                p += 1 + (uint64_t)r->bytes[p];
            }
        }
        if (maps) p += p & 1;
    }
    for (int f = 0; f < files; f++) {
        for (int s = 0; s < sides; s++) p += sub[f][s].index;
    }
    for (int f = 0; f < files; f++) {
        for (int s = 0; s < sides; s++) p += sub[f][s].lengths;
    }
    for (int f = 0; f < files; f++) {
        for (int s = 0; s < sides; s++) p = (p + FILE_ALIGN - 1) / FILE_ALIGN * FILE_ALIGN + sub[f][s].data;
    }
    return (p + FILE_ALIGN - 1) / FILE_ALIGN * FILE_ALIGN + FILE_TAIL;
}

// What is wrong with the header of the open file, or "".
static std::string header_problem(table_reader* r, const syzygy_material& material, int kind, long header) {
    if (!reader_need(r, (uint64_t)header)) return "cannot be read";
    const unsigned char* bytes = r->bytes.data();
    int n = material.men;
    int tables = material.pawns ? PAWN_FILES : 1;
    int orders = material.counts[0][0] > 0 && material.counts[1][0] > 0 ? 2 : 1;
    if (memcmp(bytes, MAGIC[kind], 4) != 0) {
        return memcmp(bytes, MAGIC[1 - kind], 4) == 0 ? "holds the other kind of table" : "not a Syzygy table";
    }
    int flags = bytes[4];
    int men_written = flags >> 4;
    if (((flags & FLAG_PAWNS) != 0) != material.pawns || (men_written != 0 && men_written != n)) {
        return "header describes another table";
    }
    std::vector<int> expected = expected_codes(material);
    bool both_sides = kind == SYZYGY_WDL && (flags & FLAG_SPLIT) != 0;
    for (int t = 0; t < tables; t++) {
        const unsigned char* pieces = bytes + 5 + t * (n + orders) + orders;
        if (!pieces_match(pieces, n, 0, expected) || (both_sides && !pieces_match(pieces, n, 4, expected))) {
            return "header describes another table";
        }
    }
    uint64_t complete = complete_size(r, material, kind);
    char text[96];
    if (complete == 0) return "header runs past the end of the file";
    if (complete > r->size) {
        snprintf(text, sizeof text, "cut short: %llu bytes of %llu", (unsigned long long)r->size,
                 (unsigned long long)complete);
        return text;
    }
    return "";
}

std::string syzygy_file_problem(const std::string& path, const syzygy_material& material, int kind) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return "cannot be read";
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    long size = (long)info.st_size;
    int n = material.men;
    int tables = material.pawns ? PAWN_FILES : 1;
    // Each sub-table: its piece order (two bytes when both sides have pawns), then n pieces.
    int orders = material.counts[0][0] > 0 && material.counts[1][0] > 0 ? 2 : 1;
    long header = 5 + (long)tables * (n + orders);
    char text[96];
    if (size < header + FILE_TAIL || size % FILE_ALIGN != FILE_TAIL) {
        snprintf(text, sizeof text, "size %ld is not that of a complete table", size);
        return text;
    }
    table_reader reader{open(path.c_str(), O_RDONLY), (uint64_t)size, {}};
    if (reader.fd < 0) return "cannot be read";
    std::string problem = header_problem(&reader, material, kind, header);
    close(reader.fd);
    return problem;
}

void syzygy_scan_directory(const std::string& directory, syzygy_directory_scan* scan) {
    scan->exists = false;
    scan->wdl.clear();
    scan->dtz.clear();
    scan->damaged.clear();
    scan->max_men = 0;
    struct stat info;
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return;
    scan->exists = true;
    while (const dirent* entry = readdir(dir)) {
        std::string file = entry->d_name;
        for (int kind = 0; kind < 2; kind++) {
            size_t length = strlen(SUFFIXES[kind]);
            if (file.size() <= length || file.compare(file.size() - length, length, SUFFIXES[kind]) != 0) continue;
            std::string name = file.substr(0, file.size() - length);
            syzygy_material material;
            if (!syzygy_parse_name(name, &material)) continue;
            std::string problem = syzygy_file_problem(directory + "/" + file, material, kind);
            if (!problem.empty()) {
                scan->damaged.push_back(file + ": " + problem);
            } else if (kind == SYZYGY_WDL) {
                scan->wdl.push_back(name);
                scan->max_men = std::max(scan->max_men, material.men);
            } else {
                scan->dtz.push_back(name);
            }
        }
    }
    closedir(dir);
    std::sort(scan->wdl.begin(), scan->wdl.end());
    std::sort(scan->dtz.begin(), scan->dtz.end());
    std::sort(scan->damaged.begin(), scan->damaged.end());
}
