// Checks on Syzygy table files. The probing library maps a file and then trusts the offsets
// its header gives: a file cut short, or one holding another table, makes it read outside
// the mapping or stop the process on an assertion. So every file is looked at first: its
// size, its magic number and the material its header describes.
#include "egtb/syzygy_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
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
    unsigned char bytes[5 + PAWN_FILES * (SYZYGY_MEN_LIMIT + 2)];
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return "cannot be read";
    size_t got = fread(bytes, 1, (size_t)header, file);
    fclose(file);
    if (got != (size_t)header) return "cannot be read";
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
    return "";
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
