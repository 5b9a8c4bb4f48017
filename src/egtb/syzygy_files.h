// The Syzygy table files on disk: names, and the checks a file passes before the probing
// library may map it.
#ifndef ORLAX_SYZYGY_FILES_H
#define ORLAX_SYZYGY_FILES_H

#include <string>
#include <vector>

// Largest number of men the probing library reads.
const int SYZYGY_MEN_LIMIT = 7;

// A table named by its material, such as "KQvKR": counts[side][kind] with kinds pawn 0,
// knight 1, bishop 2, rook 3, queen 4 (kings not counted); side 0 is the first one named.
struct syzygy_material {
    int counts[2][5];
    int men;
    bool pawns;
};

// Reads a table name ("KQvKR", kings included, pieces in the order Q R B N P); false when
// the text is no table name or names more men than the library reads.
bool syzygy_parse_name(const std::string& name, syzygy_material* material);

enum { SYZYGY_WDL = 0, SYZYGY_DTZ = 1 };

// Empty when the file may be handed to the library; otherwise what is wrong with it. The
// file must have the form of every complete table's size (16 more than a multiple of 64),
// the magic number of its kind, a header describing the material its name gives, and at
// least the size its header implies (sparse indexes, block lengths and data blocks).
std::string syzygy_file_problem(const std::string& path, const syzygy_material& material, int kind);

// What one directory holds.
struct syzygy_directory_scan {
    bool exists;
    std::vector<std::string> wdl;      // table names with a sound WDL file
    std::vector<std::string> dtz;      // and with a sound DTZ file
    std::vector<std::string> damaged;  // "KQvKR.rtbw: reason" for every file that failed
    int max_men;                       // largest table with a sound WDL file, 0 when none
};

void syzygy_scan_directory(const std::string& directory, syzygy_directory_scan* scan);

#endif
