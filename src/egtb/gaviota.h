// The tablebase probing layer: distance-to-mate tables read through the Gaviota probing
// library. It numbers every material signature of up to five men, finds the table files in
// the directories it is given, and answers probes on the engine's result scale.
#ifndef ORLAX_GAVIOTA_H
#define ORLAX_GAVIOTA_H

#include <cstddef>
#include <cstdint>

// Table numbers run from 1 to GAVIOTA_TABLE_COUNT; 0 means no table.
const int GAVIOTA_TABLE_COUNT = 145;
// Probe result when the library could not answer (never a valid stored result).
const int GAVIOTA_UNKNOWN = -32768;

// Index calculation of one table: (first side's squares, second side's squares, en-passant
// square 0..63 or 64, colours-exchanged flag) to the position's 64-bit index.
typedef uint64_t (*egtb_index_calc)(const int* first, const int* second, int ep, bool exchanged);

// Forgets all earlier tables and registers those found in the directory list (see gaviota.cpp
// for the list syntax); returns the largest number of men among them, 0 when none.
int gaviota_init(const char* path);
// Gives the library a cache of size bytes (it allocates the memory itself, so buffer is
// not used and may be null); non-zero when the cache is in place.
int FTbSetCacheSize(void* buffer, size_t size);
// The signed table number for the ten material counts (White P N B R Q, Black P N B R Q):
// 0 none, positive as given, negative when the table has the colours exchanged.
int gaviota_find_table(const int* counts);
// True only when the file of the table was found (one file serves both sides to move).
bool gaviota_table_present(int table, int side);
// The index calculation of the table (valid for any table number 1..GAVIOTA_TABLE_COUNT).
egtb_index_calc gaviota_index(int table, int side);
// The stored result for the side to move: mate in p plies 32767 - (p + 1) / 2, mated in
// p plies -32766 + p / 2, draw 0; GAVIOTA_UNKNOWN when the library has no answer.
int gaviota_probe(int table, int side, uint64_t index);
// The number of tables the last initialisation registered.
int gaviota_table_count();
// The table's file name without extension, such as "kqkr" ("" for a number out of range).
const char* gaviota_table_name(int table);

#endif
