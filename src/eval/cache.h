// The evaluation's keyed caches (pawn structure, material): one table per search thread, its
// entries indexed by the low bits of a key, allocated, emptied and released the same way.
#ifndef ORLAX_EVAL_CACHE_H
#define ORLAX_EVAL_CACHE_H

#include <cstdlib>
#include <cstring>

#include "base/runtime.h"

template <typename entry>
struct eval_table {
    entry* entries;  // null while the table is not allocated
    int size;
    int mask;
};

// Allocates an empty table of size entries, a power of two; false, with no table, when memory
// runs out.
template <typename entry>
bool eval_table_alloc(eval_table<entry>* table, int size) {
    table->entries = (entry*)malloc(sizeof(entry) * size);
    if (table->entries == nullptr) {
        table->size = table->mask = 0;
        return false;
    }
    table->size = size;
    table->mask = size - 1;
    memset(table->entries, 0, sizeof(entry) * size);
    return true;
}

// Releases the table; safe to call when there is none.
template <typename entry>
void eval_table_free(eval_table<entry>* table) {
    free(table->entries);
    table->entries = nullptr;
    table->size = 0;
    table->mask = 0;
}

// Empties every entry of the table, if it exists.
template <typename entry>
void eval_table_clear(eval_table<entry>* table) {
    if (table->entries != nullptr) memset(table->entries, 0, sizeof(entry) * table->size);
}

#endif
